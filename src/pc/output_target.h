// What an output's name stands for, and so how it is written without losing
// anything the user did not ask to replace.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

namespace pc {

struct OutputTarget {
    enum class Way {
        // A new file, or a regular file with no other link: written beside
        // and renamed over when whole, so that a failed run leaves it as it
        // was.
        replace,
        // A regular file with other hard links: truncated at the first write
        // and written in place, so that the links stay.
        rewrite,
        // A character or block device, a fifo, a socket, or the file of an
        // open descriptor (/dev/stdout, /proc/self/fd/N): written into as it
        // stands, never replaced (such a regular file is appended to, as the
        // shell's > or >> opened it).
        into,
    };

    Way way = Way::replace;
    // What is replaced: the name given, or the file a symlink leads to, so
    // that the link stays.
    std::string file;
    // The replaced file's, which the new one keeps.
    std::optional<struct stat> existing;
};

// Throws OutputError for a directory or a name that cannot be a file, and
// OutputIsInput when the output is one of inputs by device and inode (a
// character device, read and written apart, may be both).
OutputTarget find_target(const std::string &path, const std::vector<std::string> &inputs);

// Throws OutputIsInput when the open file st is one of inputs; shown names it.
void refuse_inputs(const struct stat &st, const std::string &shown,
                   const std::vector<std::string> &inputs);

// Gives the file fd the mode of the replaced file, and its owner and group
// where the user may set them (a set-user-ID or set-group-ID bit only with
// them). False with errno set when the mode cannot be set.
bool keep_mode_and_owner(int fd, const struct stat &replaced);

// Gives the file fd the mode a new file gets: 0666 less the umask.
bool give_new_file_mode(int fd);

} // namespace pc
