/*
 * Collects an output's bytes in a buffer and writes them to a descriptor chosen at construction: a
 * temporary file's, or one that leads into what the path already names. write() fills the buffer
 * and flush() empties it, calling begin_writing() first so that a file written in place is
 * truncated once, before its first bytes. commit() comes last: it flushes, then puts the temporary
 * file in place or closes the descriptor opened here. System errors on the way become an
 * OutputError with the output's name.
 */
#include "output_file.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pc {
namespace {

constexpr int standard_output_fd = 1;

std::string folder_of(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string name_of(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A Unix socket is written into through a connection, as `nc -U` would.
Descriptor connect_socket(const std::string &path) {
    sockaddr_un address{};
    // The closing null must fit too, so a path as long as sun_path is refused: of 108 bytes on
    // Linux, 107 are left for the path.
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return {};
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.valid() &&
        ::connect(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        // Descriptor closes the socket here but keeps errno, so open_into still reports connect's
        // error.
        return {};
    }
    return fd;
}

} // namespace

OutputFile::OutputFile(std::string path, const std::vector<std::string> &inputs,
                       Temporary temporary)
    : path_(std::move(path)), target_(find_target(path_, inputs)) {
    if (target_.way == OutputTarget::Way::replace) {
        temp_.emplace(folder_of(target_.file), name_of(target_.file), temporary, path_);
        fd_ = temp_->fd();
    } else {
        open_into(target_);
    }
    buffer_.reserve(buffer_size);
}

OutputFile::OutputFile(StandardOutput, const std::vector<std::string> &inputs)
    : path_("standard output"), fd_(standard_output_fd) {
    target_.way = OutputTarget::Way::into;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        throw failed("cannot be written", errno);
    }
    refuse_inputs(st, path_, inputs);
    buffer_.reserve(buffer_size);
}

void OutputFile::open_into(const OutputTarget &target) {
    const mode_t mode = target.existing ? target.existing->st_mode : 0;
    int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
    // A regular file is written "into" only under a descriptor's name, such as /dev/stdout.
    // Opening it anew may start at offset 0, so appending keeps what it already holds.
    if (target.way == OutputTarget::Way::into && S_ISREG(mode)) {
        flags |= O_APPEND;
    }
    own_ = S_ISSOCK(mode) ? connect_socket(path_) : Descriptor(::open(path_.c_str(), flags));
    if (!own_.valid()) {
        throw failed("cannot be written", errno);
    }
    fd_ = own_.get();
    truncate_first_ = target.way == OutputTarget::Way::rewrite;
}

OutputError OutputFile::failed(const char *what, int error) const {
    return OutputError(about_errno(path_, what, error));
}

void OutputFile::write(std::span<const std::uint8_t> bytes) {
    // What is held goes out first, which keeps the order: 65000 bytes held and 1000 more would
    // pass 65536, so the 65000 are written before the 1000 are buffered.
    if (buffer_.size() + bytes.size() > buffer_size) {
        flush();
    }
    if (bytes.size() >= buffer_size) {
        buffer_.assign(bytes.begin(), bytes.end());
        flush();
        return;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void OutputFile::write(std::string_view text) {
    write(std::span(reinterpret_cast<const std::uint8_t *>(text.data()), text.size()));
}

// Truncated only when the first bytes go out: a run that fails before it
// has any leaves the file as it was.
void OutputFile::begin_writing() {
    if (truncate_first_) {
        if (::ftruncate(fd_, 0) != 0) {
            throw failed("write error", errno);
        }
        truncate_first_ = false;
    }
}

void OutputFile::flush() {
    if (buffer_.empty()) {
        return;
    }
    begin_writing();
    std::size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write that takes nothing sets no errno, so it is reported as a full disk; a short one
        // goes round again from done.
        if (n <= 0) {
            throw failed("write error", n < 0 ? errno : ENOSPC);
        }
        done += static_cast<std::size_t>(n);
    }
    buffer_.clear();
}

int OutputFile::descriptor() {
    flush();
    // flush() returns early on an empty buffer, so the truncation is asked for here as well,
    // before another writer uses the descriptor.
    begin_writing();
    return fd_;
}

void OutputFile::commit() {
    flush();
    begin_writing(); // an empty output empties the file too
    if (temp_) {
        // The mode is set before the file gets its name, so it never appears there with the
        // temporary file's mode.
        const bool moded = target_.existing ? keep_mode_and_owner(fd_, *target_.existing)
                                            : give_new_file_mode(fd_);
        if (!moded) {
            throw failed("write error", errno);
        }
        temp_->put_in_place(target_.file);
        temp_.reset();
    } else if (own_.valid() && !own_.close()) {
        throw failed("write error", errno);
    }
    fd_ = -1;
}

} // namespace pc
