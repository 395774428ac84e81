// How many bits GIF's LZW makes of some pixels, without making them: what a
// frame's pixels cost, to choose between ways of writing the same change.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace render {

class LzwSize {
  public:
    // min_code_size: the bits of a pixel (4 for 16 colours); pixels must be
    // below 1 << min_code_size.
    explicit LzwSize(int min_code_size);

    // The bits of the codes for pixels, clear and end codes included; it
    // stops counting past limit, and then gives more than limit.
    [[nodiscard]] std::uint64_t bits(std::span<const std::uint8_t> pixels,
                                     std::uint64_t limit = UINT64_MAX);

  private:
    static constexpr int max_code_bits = 12;
    static constexpr std::uint32_t max_codes = 1U << max_code_bits;

    void reset();
    // The code of string `code` followed by pixel p, or 0 when there is none
    // yet (no string's code is 0 but that of the first pixel value).
    std::uint16_t &child(std::uint32_t code, std::uint8_t p) {
        return children_[code * colours_ + p];
    }

    int min_code_size_;
    std::uint32_t colours_;
    std::vector<std::uint16_t> children_; // max_codes x colours
    std::uint32_t next_code_ = 0;
    int code_bits_ = 0;
};

} // namespace render
