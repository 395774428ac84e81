#include "temp_file.h"

#include "output_error.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>

namespace pc {
namespace {

constexpr std::string_view mark = ".kaflo-";
constexpr std::size_t suffix_size = 6;
constexpr int name_tries = 100;
constexpr mode_t private_mode = 0600;
// linkat(2) gives an unnamed file a name through its /proc link for any
// user; AT_EMPTY_PATH only with CAP_DAC_READ_SEARCH.
constexpr const char *proc_fds = "/proc/self/fd";

std::string prefix_of(const std::string &name) {
    return "." + name + std::string(mark);
}

// --- The named file a signal handler removes -------------------------------

// A plain buffer: the handler may use nothing that allocates.
char pending_temp[PATH_MAX] = {};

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
        return; // no such name could have been made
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

// --- Names -----------------------------------------------------------------

std::string random_suffix() {
    static constexpr std::string_view letters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::array<unsigned char, suffix_size> bytes{};
    if (::getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK) !=
        static_cast<ssize_t>(bytes.size())) {
        // No entropy yet: a name is retried when taken anyway.
        unsigned long seed = static_cast<unsigned long>(::getpid()) ^
                             static_cast<unsigned long>(std::clock()) ^
                             static_cast<unsigned long>(std::time(nullptr));
        for (unsigned char &b : bytes) {
            seed = seed * 6364136223846793005UL + 1442695040888963407UL;
            b = static_cast<unsigned char>(seed >> 56U);
        }
    }
    std::string suffix;
    for (const unsigned char b : bytes) {
        suffix += letters[b % letters.size()];
    }
    return suffix;
}

bool same_file(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether fd still has the name path (a writer that cleans up after a dead
// one may have removed it between its creation and its lock).
bool still_named(int fd, const std::string &path) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && same_file(held, named);
}

void remove_if_abandoned(const std::string &path) {
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        return;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && still_named(fd.get(), path)) {
        ::unlink(path.c_str());
    }
}

// Links the unnamed file fd as name; false with errno set when it cannot.
bool give_name(int fd, const std::string &name) {
    const std::string fd_link = std::string(proc_fds) + "/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, fd_link.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    const int error = errno;
    if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) {
        return true;
    }
    errno = error;
    return false;
}

} // namespace

void remove_abandoned_temps(const std::string &dir, const std::string &name) {
    const std::unique_ptr<DIR, int (*)(DIR *)> folder(::opendir(dir.empty() ? "." : dir.c_str()),
                                                      ::closedir);
    if (!folder) {
        return;
    }
    const std::string prefix = prefix_of(name);
    while (const dirent *entry = ::readdir(folder.get())) {
        const std::string_view entry_name = entry->d_name;
        if (entry_name.size() == prefix.size() + suffix_size && entry_name.starts_with(prefix)) {
            remove_if_abandoned(dir + std::string(entry_name));
        }
    }
}

TempFile::TempFile(std::string dir, const std::string &name, Kind kind, std::string shown)
    : dir_(std::move(dir)), prefix_(prefix_of(name)), shown_(std::move(shown)) {
    remove_abandoned_temps(dir_, name);
    if (kind == Kind::unnamed_where_possible && open_unnamed()) {
        return;
    }
    open_named();
}

TempFile::~TempFile() {
    if (!name_.empty()) {
        ::unlink(name_.c_str());
        forget_on_signals();
    }
}

std::string TempFile::fresh_name() const {
    return dir_ + prefix_ + random_suffix();
}

bool TempFile::open_unnamed() {
    if (::access(proc_fds, X_OK) != 0) {
        return false; // it could be given no name
    }
    // Any failure (a file system without O_TMPFILE, a missing folder) is
    // left to the named file, which tells it.
    fd_ = Descriptor(
        ::open(dir_.empty() ? "." : dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, private_mode));
    // Locked too, for the moment it has a name on its way into place.
    return fd_.valid() && ::flock(fd_.get(), LOCK_EX) == 0;
}

void TempFile::open_named() {
    for (int tries = 0; tries < name_tries; ++tries) {
        std::string name = fresh_name();
        fd_ =
            Descriptor(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, private_mode));
        if (!fd_.valid() && errno == EEXIST) {
            continue;
        }
        if (!fd_.valid()) {
            throw OutputError(about_errno(shown_, "cannot be written", errno));
        }
        if (::flock(fd_.get(), LOCK_EX) == 0 && still_named(fd_.get(), name)) {
            name_ = std::move(name);
            on_signals_remove(name_);
            return;
        }
    }
    throw OutputError(about_errno(shown_, "cannot be written", EEXIST));
}

void TempFile::link_unnamed() {
    for (int tries = 0; tries < name_tries; ++tries) {
        std::string name = fresh_name();
        on_signals_remove(name); // from the moment it may have it
        if (give_name(fd_.get(), name)) {
            name_ = std::move(name);
            return;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    const int error = errno;
    forget_on_signals();
    throw OutputError(about_errno(shown_, "cannot be written", error));
}

void TempFile::put_in_place(const std::string &target) {
    if (name_.empty()) {
        link_unnamed();
    }
    if (::rename(name_.c_str(), target.c_str()) != 0) {
        throw OutputError(about_errno(shown_, "cannot be written", errno));
    }
    name_.clear();
    forget_on_signals();
    // Closed only now: the lock kept its name from being taken for a dead
    // writer's until the rename.
    if (!fd_.close()) {
        throw OutputError(about_errno(shown_, "write error", errno));
    }
}

} // namespace pc
