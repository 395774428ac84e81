// Bytes gathered in a block of the view's own and appended to the output a
// block at a time. A render sends a few bytes at a time, hundreds of times
// a picture (a cursor move, a glyph), and growing a std::string for each
// costs more than the bytes themselves.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace view {

class ByteSink {
  public:
    // The most that room() may be asked for.
    static constexpr std::size_t block = std::size_t{8} * 1024;

    explicit ByteSink(std::string &out) : out_(&out) {}
    ByteSink(const ByteSink &) = delete;
    ByteSink &operator=(const ByteSink &) = delete;
    ByteSink(ByteSink &&) = delete;
    ByteSink &operator=(ByteSink &&) = delete;
    ~ByteSink() { flush(); }

    // Where the next n bytes (n <= block) go; advance() by what was put.
    char *room(std::size_t n) {
        if (static_cast<std::size_t>(end() - at_) < n) {
            flush();
        }
        return at_;
    }
    void advance(std::size_t n) { at_ += n; }

    void put(char c) {
        *room(1) = c;
        ++at_;
    }
    void put(std::string_view bytes) {
        if (bytes.size() > block) {
            flush();
            out_->append(bytes);
            return;
        }
        std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
        at_ += bytes.size();
    }

    // The output with everything put so far, for a writer that appends to it
    // by itself.
    std::string &string() {
        flush();
        return *out_;
    }

  private:
    [[nodiscard]] const char *end() const { return buffer_.data() + buffer_.size(); }
    void flush() {
        out_->append(buffer_.data(), at_);
        at_ = buffer_.data();
    }

    std::string *out_;
    std::array<char, block> buffer_;
    char *at_ = buffer_.data();
};

} // namespace view
