#include "textfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace pc {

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
        // Copy up to the next byte that needs a decision.
        const char *from = data_ + pos_;
        const std::size_t avail = std::min(len_ - pos_, limit - count);
        // The line end bounds the stretch; a CR or a Ctrl-Z may cut it short.
        const char *stop = from + avail;
        for (const char c : {'\n', '\r', end_of_file_mark}) {
            if (const void *at = std::memchr(from, c, static_cast<std::size_t>(stop - from))) {
                stop = static_cast<const char *>(at);
            }
        }
        const auto plain = static_cast<std::size_t>(stop - from);
        std::memcpy(s + count, from, plain);
        count += plain;
        pos_ += plain;
        if (plain == avail) {
            continue;
        }
        const char c = data_[pos_++];
        if (c == '\r') {
            continue;
        }
        if (c == end_of_file_mark) {
            // Nothing after the mark is part of the file.
            pos_ = len_;
            ended_ = true;
            failed = true;
            break;
        }
        s[count++] = c;
        if (c == '\n') {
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

} // namespace pc
