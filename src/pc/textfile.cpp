#include "textfile.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pc {
namespace {

// The first byte from p that needs a decision: the line end that bounds the
// stretch, or a CR or a Ctrl-Z that cuts it short; stop when none does.
const char *decision_at(const char *p, const char *stop) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i eof = _mm_set1_epi8(TextReader::end_of_file_mark);
    while (stop - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const int hits = _mm_movemask_epi8(_mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)), _mm_cmpeq_epi8(v, eof)));
        if (hits != 0) {
            return p + std::countr_zero(static_cast<unsigned>(hits));
        }
        p += 16;
    }
#endif
    while (p < stop && *p != '\n' && *p != '\r' && *p != TextReader::end_of_file_mark) {
        ++p;
    }
    return p;
}

} // namespace

ReadStep read_step(std::span<const char> bytes, char *out, std::size_t room) {
    ReadStep step;
    for (;;) {
        // Copy up to the next byte that needs a decision.
        const char *from = bytes.data() + step.used;
        const std::size_t avail = std::min(bytes.size() - step.used, room - step.copied);
        const char *stop = decision_at(from, from + avail);
        const auto plain = static_cast<std::size_t>(stop - from);
        std::memcpy(out + step.copied, from, plain);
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
        if (c == '\n') {
            out[step.copied++] = c;
            step.cut = ReadCut::line;
            return step;
        }
        // A CR: dropped.
    }
}

TextReader::TextReader(int fd, Waiter wait)
    : fd_(fd), wait_(wait), storage_(std::make_unique<char[]>(buffer_size)) {
    data_ = storage_.get();
}

TextReader::TextReader(std::unique_ptr<Source> source)
    : source_(std::move(source)), storage_(std::make_unique<char[]>(buffer_size)) {
    data_ = storage_.get();
}

TextReader::TextReader(std::string_view bytes)
    : data_(bytes.data()), len_(bytes.size()), ended_(false) {}

TextReader::~TextReader() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool TextReader::refill() {
    if (source_ && !ended_) {
        const long n = source_->read({storage_.get(), buffer_size});
        if (n > 0) {
            pos_ = 0;
            len_ = static_cast<std::size_t>(n);
            return true;
        }
        // As with a descriptor: an error is not the end of the file.
        if (n < 0) {
            error_ = true;
        } else {
            ended_ = true;
        }
        return false;
    }
    if (ended_ || fd_ < 0) {
        ended_ = true;
        return false;
    }
    for (;;) {
        const ssize_t n = ::read(fd_, storage_.get(), buffer_size);
        if (n > 0) {
            pos_ = 0;
            len_ = static_cast<std::size_t>(n);
            return true;
        }
        if (n == 0) {
            ended_ = true;
            return false;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (wait_ != nullptr) {
                wait_(fd_);
            } else {
                pollfd p{fd_, POLLIN, 0};
                ::poll(&p, 1, -1);
            }
            continue;
        }
        error_ = true;
        return false;
    }
}

char *TextReader::gets(char *s, int n) {
    if (n < 1) {
        return nullptr;
    }
    const auto limit = static_cast<std::size_t>(n - 1);
    std::size_t count = 0;
    bool failed = false;
    while (count < limit) {
        if (pos_ == len_ && !refill()) {
            failed = true;
            break;
        }
        const ReadStep step = read_step({data_ + pos_, len_ - pos_}, s + count, limit - count);
        pos_ += step.used;
        count += step.copied;
        if (step.cut == ReadCut::mark) {
            // Nothing after the mark is part of the file.
            pos_ = len_;
            ended_ = true;
            failed = true;
            break;
        }
        if (step.cut == ReadCut::line) {
            break;
        }
    }
    if (failed && ended_) {
        eof_ = true;
    }
    if (count == 0 && failed) {
        return nullptr;
    }
    s[count] = '\0';
    return s;
}

// A read of no character would take no byte, and never get past one.
ReadCutter::ReadCutter(int n)
    : scratch_(std::make_unique<char[]>(static_cast<std::size_t>(std::max(n, 2)))),
      room_(static_cast<std::size_t>(std::max(n, 2) - 1)) {}

} // namespace pc
