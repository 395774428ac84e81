#include "textfile.h"

#include "descriptor.h"
#include "simd.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace pc {
namespace {

// The bytes a read stops at: a line end, a CR, the mark, a NUL.
constexpr std::array<bool, 256> deciding = [] {
    std::array<bool, 256> t{};
    for (const unsigned char b : {'\n', '\r', '\0'}) {
        t[b] = true;
    }
    t[TextReader::end_of_file_mark] = true;
    return t;
}();

bool needs_decision(char c) {
    return deciding[static_cast<unsigned char>(c)];
}

#if KAFLO_SSE2
// The first of the bytes at p whose bits are set in candidates that needs a
// decision, from p; none when no such byte does.
constexpr std::size_t none = ~std::size_t{0};
std::size_t first_decision(const char *p, unsigned candidates) {
    for (; candidates != 0; candidates &= candidates - 1) {
        const auto k = static_cast<std::size_t>(std::countr_zero(candidates));
        if (needs_decision(p[k])) {
            return k;
        }
    }
    return none;
}

// The bytes of the sixteen in v below 0x1B, where every byte that needs a
// decision is, as bits; text has few.
unsigned low16(__m128i v) {
    const __m128i low = _mm_set1_epi8(TextReader::end_of_file_mark + 1);
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, low), v))) ^
           0xFFFFU;
}

// Fewer than sixteen bytes, in fixed-size moves that overlap rather than
// a call.
void copy_short(char *out, const char *from, std::size_t n) {
    if (n >= 8) {
        std::memcpy(out, from, 8);
        std::memcpy(out + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(out, from, 4);
        std::memcpy(out + n - 4, from + n - 4, 4);
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = from[i];
        }
    }
}

__m128i load16(const char *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// Whether any of the bytes of v is below 0x1B.
bool any_low(__m128i v) {
    return low16(v) != 0;
}

// The first n < 32 bytes of the 32 at from (a the first sixteen) into out.
void copy_first(char *out, const char *from, __m128i a, std::size_t n) {
    if (n >= 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), a);
        std::memcpy(out + n - 16, from + n - 16, 16);
    } else {
        copy_short(out, from, n);
    }
}

// copy_plain sixteen at a time, for at least sixteen bytes: each block
// looked at and copied in the same pass, two at once while they last.
[[gnu::always_inline]] inline std::size_t wide_copy_plain(const char *from, std::size_t n,
                                                          char *out) {
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m128i a = load16(from + i);
        const __m128i b = load16(from + i + 16);
        if (any_low(_mm_min_epu8(a, b))) {
            const std::size_t k = first_decision(from + i, low16(a) | low16(b) << 16U);
            if (k != none) {
                copy_first(out + i, from + i, a, k);
                return i + k;
            }
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), a);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 16), b);
    }
    if (i + 16 <= n) {
        const __m128i v = load16(from + i);
        if (const std::size_t k = first_decision(from + i, low16(v)); k != none) {
            copy_short(out + i, from + i, k);
            return i + k;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), v);
        i += 16;
    }
    if (i == n) {
        return n;
    }
    // The last few, in the block that ends at n, less those looked at.
    const std::size_t last = n - 16;
    const auto seen = static_cast<unsigned>(i - last);
    const __m128i v = load16(from + last);
    const std::size_t k = first_decision(from + last, low16(v) >> seen << seen);
    if (k == none) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + last), v);
        return n;
    }
    copy_short(out + i, from + i, last + k - i);
    return last + k;
}
#endif

// Copies the bytes from `from` (at most n) into out up to the first that
// needs a decision: the line end that bounds the stretch, a CR or a Ctrl-Z
// that cuts it short, or a NUL, where the string the read makes ends.
// Returns how many it copied.
[[gnu::always_inline]] inline std::size_t copy_plain(const char *from, std::size_t n, char *out) {
#if KAFLO_SSE2
    if (n >= 16) {
        return wide_copy_plain(from, n, out);
    }
#endif
    std::size_t i = 0;
    for (; i < n && !needs_decision(from[i]); ++i) {
        out[i] = from[i];
    }
    return i;
}

// A descriptor's bytes. While a non-blocking one has none yet, waits with
// the reader's waiter, or in poll.
class DescriptorSource final : public ByteSource {
  public:
    DescriptorSource(int fd, TextReader::Waiter wait) : fd_(fd), wait_(wait) {}

    long read(std::span<char> into) override {
        for (;;) {
            const ssize_t n = ::read(fd_.get(), into.data(), into.size());
            if (n >= 0) {
                return n;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                wait();
            } else if (errno != EINTR) {
                return -1;
            }
        }
    }

  private:
    void wait() const {
        if (wait_ != nullptr) {
            wait_(fd_.get());
            return;
        }
        pollfd p{fd_.get(), POLLIN, 0};
        ::poll(&p, 1, -1);
    }

    Descriptor fd_;
    TextReader::Waiter wait_;
};

} // namespace

namespace {

// read_step's rules, put inside the reader's loop too.
[[gnu::always_inline]] inline ReadStep step_of(std::span<const char> bytes, char *out,
                                               std::size_t room) {
    ReadStep step;
    for (;;) {
        // Copy up to the next byte that needs a decision.
        const std::size_t avail = std::min(bytes.size() - step.used, room - step.copied);
        const std::size_t plain = copy_plain(bytes.data() + step.used, avail, out + step.copied);
        step.copied += plain;
        step.used += plain;
        if (plain == avail) {
            step.cut = step.copied == room ? ReadCut::full : ReadCut::more;
            return step;
        }
        const char c = bytes[step.used++];
        if (c == TextReader::end_of_file_mark) {
            step.cut = ReadCut::mark;
            return step;
        }
        if (c == '\r') {
            continue; // dropped
        }
        if (c == '\0') {
            step.nul = std::min(step.nul, step.copied);
        }
        out[step.copied++] = c;
        if (c == '\n') {
            step.cut = ReadCut::line;
            return step;
        }
    }
}

} // namespace

ReadStep read_step(std::span<const char> bytes, char *out, std::size_t room) {
    return step_of(bytes, out, room);
}

// A read in progress: how many characters it has, and how many before its
// first NUL (ReadStep::no_nul while none).
struct TextReader::Line {
    std::size_t count = 0;
    std::size_t nul = ReadStep::no_nul;
    bool no_more = false; // the file ended, or an error came, before it was complete
};

TextReader::TextReader(int fd, Waiter wait)
    : TextReader(std::make_unique<DescriptorSource>(fd, wait)) {}

TextReader::TextReader(std::unique_ptr<ByteSource> source)
    : source_(std::move(source)), storage_(std::make_unique<char[]>(buffer_size)) {
    data_ = storage_.get();
}

TextReader::TextReader(std::string_view bytes) : data_(bytes.data()), len_(bytes.size()) {}

TextReader::~TextReader() = default;

bool TextReader::refill() {
    if (ended_ || !source_) {
        ended_ = true;
        return false;
    }
    const long n = source_->read({storage_.get(), buffer_size});
    if (n > 0) {
        pos_ = 0;
        len_ = static_cast<std::size_t>(n);
        return true;
    }
    // An error is not the end of the file: a later read may try again.
    if (n < 0) {
        error_ = true;
    } else {
        ended_ = true;
    }
    return false;
}

TextReader::Line TextReader::take_line(char *s, std::size_t limit, std::size_t count) {
    Line line{count};
    while (line.count < limit) {
        if (pos_ == len_ && !refill()) {
            line.no_more = true;
            return line;
        }
        const ReadStep step =
            step_of({data_ + pos_, len_ - pos_}, s + line.count, limit - line.count);
        pos_ += step.used;
        if (line.nul == ReadStep::no_nul && step.nul != ReadStep::no_nul) {
            line.nul = line.count + step.nul;
        }
        line.count += step.copied;
        if (step.cut == ReadCut::mark) {
            // Nothing after the mark is part of the file.
            pos_ = len_;
            ended_ = true;
            line.no_more = true;
            return line;
        }
        if (step.cut == ReadCut::line) {
            return line;
        }
    }
    return line;
}

char *TextReader::gets_rest(char *s, std::size_t limit, std::size_t count) {
    const Line line = take_line(s, limit, count);
    if (line.no_more && ended_) {
        eof_ = true;
    }
    if (line.count == 0 && line.no_more) {
        return nullptr;
    }
    s[line.count] = '\0';
    string_length_ = std::min(line.count, line.nul);
    return s;
}

char *TextReader::gets(char *s, int n) {
    if (n < 1) {
        return nullptr;
    }
    const auto limit = static_cast<std::size_t>(n - 1);
    std::size_t count = 0;
    const std::size_t pos = pos_;
    if (len_ - pos > limit) {
        // The read ends within the bytes held, as most do: at its line end or
        // at its last character, unless a CR, a NUL or the mark comes first.
        const char *const from = data_ + pos;
        count = copy_plain(from, limit, s);
        if (count == limit || from[count] == '\n') {
            if (count < limit) {
                s[count++] = '\n';
            }
            s[count] = '\0';
            pos_ = pos + count;
            string_length_ = count;
            return s;
        }
        pos_ = pos + count;
    }
    return gets_rest(s, limit, count);
}

// A read of no character would take no byte, and never get past one.
ReadCutter::ReadCutter(int n)
    : scratch_(std::make_unique<char[]>(static_cast<std::size_t>(std::max(n, 2)))),
      room_(static_cast<std::size_t>(std::max(n, 2) - 1)) {}

} // namespace pc
