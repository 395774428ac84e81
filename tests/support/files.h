// The one reader of whole files for the tests and the benchmarks, /proc's
// among them. Always read(2): a stream of the C++ library throws when a
// read fails, as one of /proc/<pid>/ does once its process has gone, and
// that must read as "nothing there", never abort a test or a benchmark.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kaflo_test {

// The whole content of a file; empty when it cannot be opened or a read
// fails (a file of /proc whose process goes in the middle of the read).
std::string read_file(const std::filesystem::path &path);

// The text of /proc/<pid>/<name>, by the same rule.
std::string proc_file(pid_t pid, const char *name);

// Every process there is now, from the folders of /proc.
std::vector<pid_t> all_pids();
// The parent of a process, -1 when it has gone.
pid_t parent_of(pid_t pid);

} // namespace kaflo_test
