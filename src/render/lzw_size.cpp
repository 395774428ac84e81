#include "lzw_size.h"

#include <algorithm>

namespace render {

LzwSize::LzwSize(int min_code_size)
    : min_code_size_(min_code_size), colours_(1U << min_code_size),
      children_(static_cast<std::size_t>(max_codes) * colours_) {}

void LzwSize::reset() {
    // The roots lose their children; other strings get theirs cleared when
    // they are made.
    std::fill_n(children_.begin(), colours_ * colours_, std::uint16_t{0});
    next_code_ = colours_ + 2; // past the clear and end codes
    code_bits_ = min_code_size_ + 1;
}

std::uint64_t LzwSize::bits(std::span<const std::uint8_t> pixels, std::uint64_t limit) {
    reset();
    auto total = static_cast<std::uint64_t>(code_bits_); // the first clear code
    if (pixels.empty()) {
        return total + static_cast<std::uint64_t>(code_bits_);
    }
    std::uint32_t prefix = pixels[0];
    for (std::size_t i = 1; i < pixels.size(); ++i) {
        const std::uint8_t p = pixels[i];
        std::uint16_t &next = child(prefix, p);
        if (next != 0) {
            prefix = next;
            continue;
        }
        total += static_cast<std::uint64_t>(code_bits_);
        if (total > limit) {
            return total;
        }
        if (next_code_ < max_codes) {
            next = static_cast<std::uint16_t>(next_code_);
            std::fill_n(children_.begin() + static_cast<std::ptrdiff_t>(next_code_ * colours_),
                        colours_, std::uint16_t{0});
            ++next_code_;
            if (next_code_ > (1U << code_bits_) && code_bits_ < max_code_bits) {
                ++code_bits_;
            }
        } else {
            total += static_cast<std::uint64_t>(code_bits_); // a clear code
            reset();
        }
        prefix = p;
    }
    return total + 2 * static_cast<std::uint64_t>(code_bits_); // the last code, the end code
}

} // namespace render
