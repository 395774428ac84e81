// What /proc tells of processes: who they are, their CPU time and memory.
#pragma once

#include "files.h"

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace bench::procfs {

struct Process {
    pid_t pid = -1;
    pid_t ppid = -1;
    double cpu_seconds = 0; // user and system time so far
    double age_seconds = 0; // since it started
    long rss_kib = 0;       // resident now
    long peak_rss_kib = 0;  // VmHWM: the most it has been resident
    long pss_kib = 0;       // its share of the pages it shares
    long syscall = -1;      // the system call it is blocked in, -1 if none
};

using kaflo_test::all_pids; // the tests' (files.h)
// The program a process runs (its /proc/PID/exe), "" when it has gone.
std::string exe_of(pid_t pid);
using kaflo_test::parent_of;
std::optional<Process> sample(pid_t pid);

// The processes running this program.
std::vector<pid_t> running(const std::string &exe);
// The descendants of a process (not the process itself).
std::vector<pid_t> descendants(pid_t root);

// MemAvailable from /proc/meminfo, in KiB.
long mem_available_kib();
// Pseudo-terminals in use (/proc/sys/kernel/pty/nr) and the limit.
long ptys_in_use();
long ptys_max();

} // namespace bench::procfs
