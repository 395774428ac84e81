// A file descriptor closed when it goes out of scope.
#pragma once

#include <unistd.h>

#include <cerrno>

#include <utility>

namespace pc {

class Descriptor {
  public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor &operator=(Descriptor &&other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool valid() const { return fd_ >= 0; }

    // Closes it and says whether close(2) reported no error (a write that
    // the file system only refuses at the close, as NFS may).
    bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

  private:
    // Leaves errno as it was: a failure being reported is not this one.
    void reset() {
        if (fd_ >= 0) {
            const int error = errno;
            ::close(std::exchange(fd_, -1));
            errno = error;
        }
    }

    int fd_ = -1;
};

} // namespace pc
