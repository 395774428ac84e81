#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace pc {
namespace {

// The temporary file a signal handler removes, as a plain buffer: the
// handler may use nothing that allocates.
char pending_temp[PATH_MAX] = {};

// What open(2) gives a new file, before the umask.
constexpr mode_t new_file_mode = 0666;

constexpr int cleanup_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE};

extern "C" void remove_temp_and_die(int sig) {
    if (pending_temp[0] != '\0') {
        ::unlink(pending_temp);
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void on_signals_remove(const std::string &temp) {
    if (temp.size() >= sizeof pending_temp) {
        return; // mkstemp could not have made it anyway
    }
    std::memcpy(pending_temp, temp.c_str(), temp.size() + 1);
    for (const int sig : cleanup_signals) {
        struct sigaction old {};
        ::sigaction(sig, nullptr, &old);
        if (old.sa_handler != SIG_IGN) { // nohup's SIGHUP stays ignored
            std::signal(sig, remove_temp_and_die);
        }
    }
}

void forget_on_signals() {
    for (const int sig : cleanup_signals) {
        struct sigaction old {};
        ::sigaction(sig, nullptr, &old);
        if (old.sa_handler == remove_temp_and_die) {
            std::signal(sig, SIG_DFL);
        }
    }
    pending_temp[0] = '\0';
}

// ".NAME.XXXXXX" in the directory of path.
std::string temp_beside(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return dir + "." + name + ".XXXXXX";
}

} // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        throw OutputError(about(path_, std::strerror(EISDIR)));
    }
    if (path_.empty() || path_.back() == '/') {
        throw OutputError(about(path_, "not a file name"));
    }
    temp_ = temp_beside(path_);
    fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        throw OutputError(about(path_, std::string("cannot be written: ") + std::strerror(errno)));
    }
    on_signals_remove(temp_);
    buffer_.reserve(buffer_size);
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (!committed_) {
        ::unlink(temp_.c_str());
        forget_on_signals();
    }
}

void OutputFile::write(std::span<const std::uint8_t> bytes) {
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

void OutputFile::flush() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw OutputError(
                about(path_, std::string("write error: ") + std::strerror(n < 0 ? errno : ENOSPC)));
        }
        done += static_cast<std::size_t>(n);
    }
    buffer_.clear();
}

void OutputFile::commit() {
    flush();
    // mkstemp made it private; the output gets the permissions of a new file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd_, new_file_mode & ~mask) != 0 || ::close(fd_) != 0) {
        fd_ = -1;
        throw OutputError(about(path_, std::string("write error: ") + std::strerror(errno)));
    }
    fd_ = -1;
    if (::rename(temp_.c_str(), path_.c_str()) != 0) {
        throw OutputError(about(path_, std::string("cannot be written: ") + std::strerror(errno)));
    }
    committed_ = true;
    forget_on_signals();
}

} // namespace pc
