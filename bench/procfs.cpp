/*
 * Turns the text files and links under /proc into numbers and paths about processes and the
 * machine. Each query reads /proc afresh and keeps nothing between calls, so two figures may come
 * from slightly different moments. A process that ends meanwhile yields an empty string, a missing
 * sample or default figures rather than an error. Both process searches start from the list of all
 * pids and filter it, by program or by chain of parents.
 */
#include "procfs.h"

#include "files.h"

#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>

namespace bench::procfs {
namespace {

using kaflo_test::read_file; // the one rule: a process gone reads as nothing

std::string proc(pid_t pid, const char *what) {
    return "/proc/" + std::to_string(pid) + "/" + what;
}

// "Name:   value kB" lines of a /proc file, the values in KiB.
std::map<std::string, long> kib_fields(const std::string &path) {
    std::map<std::string, long> out;
    std::istringstream in(read_file(path));
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        // Extraction skips the blanks and stops before the unit, so "VmRSS:   5120 kB" stores 5120
        // under "VmRSS". Lines whose value does not start with a number are left out.
        std::istringstream value(line.substr(colon + 1));
        long v = 0;
        if (value >> v) {
            out[line.substr(0, colon)] = v;
        }
    }
    return out;
}

double seconds_since_boot() {
    std::istringstream in(read_file("/proc/uptime"));
    double up = 0;
    in >> up;
    return up;
}

long read_long(const char *path) {
    std::istringstream in(read_file(path));
    // With nothing to read the extraction fails before it touches v, and the caller gets -1.
    long v = -1;
    in >> v;
    return v;
}

} // namespace

std::string exe_of(pid_t pid) {
    std::error_code ec;
    std::string exe = std::filesystem::read_symlink(proc(pid, "exe"), ec).string();
    constexpr std::string_view deleted = " (deleted)";
    // Linux adds this suffix to the link once the program's file has been unlinked, for instance
    // by a rebuild during a run. Without the cut such a process would no longer match its own
    // path.
    if (exe.ends_with(deleted)) {
        exe.resize(exe.size() - deleted.size());
    }
    return ec ? "" : exe;
}

std::optional<Process> sample(pid_t pid) {
    std::istringstream stat(read_file(proc(pid, "stat")));
    std::string text;
    if (!std::getline(stat, text)) {
        return std::nullopt;
    }
    // The fields after the command name, which may hold spaces and parentheses.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> f;
    for (std::string s; fields >> s;) {
        f.push_back(s);
    }
    // f[0] is field 3 (state): utime is field 14, stime 15, starttime 22.
    constexpr std::size_t ppid_at = 1, utime_at = 11, stime_at = 12, start_at = 19;
    if (f.size() <= start_at) {
        return std::nullopt;
    }
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    Process p;
    p.pid = pid;
    p.ppid = static_cast<pid_t>(std::stol(f[ppid_at]));
    p.cpu_seconds = static_cast<double>(std::stoull(f[utime_at]) + std::stoull(f[stime_at])) / tick;
    // The scheduler's count, in nanoseconds, where the kernel keeps it: the
    // clock ticks of stat are too coarse for a process that runs 20 µs a picture.
    std::istringstream schedstat(read_file(proc(pid, "schedstat")));
    unsigned long long on_cpu_ns = 0;
    if (schedstat >> on_cpu_ns) {
        p.cpu_seconds = static_cast<double>(on_cpu_ns) / 1e9;
    }
    // Field 22 counts ticks from boot to the start: at 100 ticks a second, 5000 ticks and an
    // uptime of 80 s give an age of 30 s.
    p.age_seconds = seconds_since_boot() - static_cast<double>(std::stoull(f[start_at])) / tick;
    const std::map<std::string, long> status = kib_fields(proc(pid, "status"));
    if (auto it = status.find("VmRSS"); it != status.end()) {
        p.rss_kib = it->second;
    }
    if (auto it = status.find("VmHWM"); it != status.end()) {
        p.peak_rss_kib = it->second;
    }
    const std::map<std::string, long> rollup = kib_fields(proc(pid, "smaps_rollup"));
    if (auto it = rollup.find("Pss"); it != rollup.end()) {
        p.pss_kib = it->second;
    }
    std::istringstream sc(read_file(proc(pid, "syscall")));
    std::string first;
    // The file starts with "running" for a process that is not blocked; then the -1 of Process
    // stays.
    if (sc >> first && first != "running") {
        p.syscall = std::stol(first);
    }
    return p;
}

// The comparison is of exact text with the link's target, so exe has to be the absolute path with
// symbolic links resolved.
std::vector<pid_t> running(const std::string &exe) {
    std::vector<pid_t> out;
    for (const pid_t p : all_pids()) {
        if (exe_of(p) == exe) {
            out.push_back(p);
        }
    }
    return out;
}

std::vector<pid_t> descendants(pid_t root) {
    std::map<pid_t, pid_t> parent;
    for (const pid_t p : all_pids()) {
        parent[p] = parent_of(p);
    }
    std::vector<pid_t> out;
    for (const auto &[p, pp] : parent) {
        // Climbs from the parent, so root itself is not matched through its own entry. With 300
        // under 200 under 100, a search for 100 takes 300 in two steps. A pid absent from the
        // snapshot ends the climb.
        for (pid_t up = pp; up > 1; up = parent.contains(up) ? parent[up] : -1) {
            if (up == root) {
                out.push_back(p);
                break;
            }
        }
    }
    return out;
}

long mem_available_kib() {
    const std::map<std::string, long> info = kib_fields("/proc/meminfo");
    const auto it = info.find("MemAvailable");
    return it == info.end() ? -1 : it->second;
}

long ptys_in_use() {
    return read_long("/proc/sys/kernel/pty/nr");
}

long ptys_max() {
    return read_long("/proc/sys/kernel/pty/max");
}

} // namespace bench::procfs
