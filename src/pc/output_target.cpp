/*
 * Decides how an output path is to be written, and gives a file that replaces another, or a new
 * one, its mode. find_target tests the path in a fixed order: missing, a directory, one of the
 * inputs, something to write into, a file with several links, and last a file to replace. The stat
 * it hands back is what keep_mode_and_owner needs later; a new file has none.
 */
#include "output_target.h"

#include "output_error.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace pc {
namespace {

// What open(2) gives a new file, before the umask.
constexpr mode_t new_file_mode = 0666;
constexpr mode_t permission_bits = 07777;

// Names of a descriptor another process opened (the shell's redirection):
// writing into one goes where the descriptor does.
bool names_a_descriptor(std::string_view path) {
    return path.starts_with("/dev/std") || path.starts_with("/dev/fd/") ||
           path.starts_with("/proc/");
}

// The file a symlink leads to, so that replacing it keeps the link.
std::string replaced_file(const std::string &path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        return path;
    }
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                           &std::free);
    return real ? std::string(real.get()) : path;
}

OutputTarget new_file(const std::string &path) {
    if (path.empty() || path.back() == '/') {
        throw OutputError(about(path, "not a file name"));
    }
    return {OutputTarget::Way::replace, path, std::nullopt};
}

} // namespace

void refuse_inputs(const struct stat &st, const std::string &shown,
                   const std::vector<std::string> &inputs) {
    // A character device, such as a terminal or /dev/null, may be input and output at once.
    if (S_ISCHR(st.st_mode)) {
        return;
    }
    for (const std::string &input : inputs) {
        struct stat in {};
        // Inode numbers are unique only within one device, so both must match. An input that
        // cannot be examined is passed over.
        if (::stat(input.c_str(), &in) == 0 && in.st_dev == st.st_dev && in.st_ino == st.st_ino) {
            throw OutputIsInput(shown, input);
        }
    }
}

OutputTarget find_target(const std::string &path, const std::vector<std::string> &inputs) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            throw OutputError(about_errno(path, "cannot be written", errno));
        }
        return new_file(path);
    }
    if (S_ISDIR(st.st_mode)) {
        throw OutputError(about_errno(path, EISDIR));
    }
    refuse_inputs(st, path, inputs);
    // /dev/stdout redirected to a file looks like a regular file to stat, so the name is tested as
    // well.
    if (!S_ISREG(st.st_mode) || names_a_descriptor(path)) {
        return {OutputTarget::Way::into, path, st};
    }
    if (st.st_nlink > 1) {
        return {OutputTarget::Way::rewrite, path, st};
    }
    return {OutputTarget::Way::replace, replaced_file(path), st};
}

bool keep_mode_and_owner(int fd, const struct stat &replaced) {
    mode_t mode = replaced.st_mode & permission_bits;
    // The owner goes first because changing it can clear the set-ID bits, which fchmod then
    // restores. A bit stays only if its owner or group was kept: 04755 becomes 0755 when the owner
    // cannot be set.
    if (::fchown(fd, replaced.st_uid, replaced.st_gid) != 0) {
        mode &= ~static_cast<mode_t>(S_ISUID);
        if (::fchown(fd, static_cast<uid_t>(-1), replaced.st_gid) != 0) {
            mode &= ~static_cast<mode_t>(S_ISGID);
        }
    }
    return ::fchmod(fd, mode) == 0;
}

bool give_new_file_mode(int fd) {
    // The umask can be read only by setting it, so it is put back at once. With 022, 0666 gives
    // 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return ::fchmod(fd, new_file_mode & ~mask) == 0;
}

} // namespace pc
