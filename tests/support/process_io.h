// What the harness's launchers share to start a program in a pty and talk
// to it: the environment it gets, argv/envp for exec, and whole writes and
// bounded waits on a descriptor.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kaflo_test {

// The program of that name in PATH (/usr/bin:/bin without one), as exec
// would find it; "" when there is none.
std::string find_in_path(std::string_view name);

// This process's own environment, entry by entry.
std::vector<std::string> own_environment();

// The environment of a program on the harness's terminal: the test's own,
// but TERM=xterm-256color and LANG=C.UTF-8 in place of every variable that
// says which terminal it is, which locale and colours it has; then changes
// ("NAME=value", or "NAME" to remove one) over that.
std::vector<std::string> terminal_environment(const std::vector<std::string> &changes);

// The strings as exec takes them, ended by a null; they must outlive it.
std::vector<char *> pointers_to(std::vector<std::string> &strings);

// Writes all of bytes, through EINTR; false when an error stopped it.
bool write_all(int fd, std::string_view bytes);

// Whether fd is readable within ms milliseconds (0: now, -1: no limit).
bool wait_readable(int fd, int ms);

} // namespace kaflo_test
