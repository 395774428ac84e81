/*
 * Holds the screens the tests expect, makes input texts for them and reads from /proc what a
 * process is doing. The expected rows are compared with Grid::row_text(), so they carry no
 * trailing blanks. The process queries read /proc afresh on each call and give a snapshot: the
 * process may have moved on by the time the caller acts on it.
 */
#include "facts.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <sstream>

namespace kaflo_test {

const std::vector<std::string> &banner_rows() {
    // The number of rows must stay equal to banner_height, and the empty rows at the end count.
    static const std::vector<std::string> rows = {
        std::string(16, ' ') + "- -- --- ------- --- -- -",
        "",
        std::string(24, ' ') + ".-.-. .---. .---..-.  .---.",
        std::string(24, ' ') + "| | | | . | | .-'| |  | . |",
        std::string(24, ' ') + "|  .' | ' | | `-.| |  | | |",
        std::string(24, ' ') + "|  `. | . | | .-'| |  | | |",
        std::string(24, ' ') + "| | | | | | | |  | `-.| ' |",
        std::string(24, ' ') + "`-'-' `-'-' `-'  `---'`---'",
        "",
        std::string(24, ' ') + "- -- --- MoRiBaN --- -- -",
        "",
        std::string(24, ' ') + " kaflo@moriban.org",
        "",
        "",
    };
    return rows;
}

const std::vector<std::string> &usage_rows() {
    static const std::vector<std::string> rows = {
        "  KAFLO <fichier> <hauteur> [fps]",
        "<fichier>: nom du fichier a lire.",
        "<hauteur>: hauteur d'une image en nombre de lignes",
        "[fps]:     nombre d'images par secondes.",
        std::string(30, ' ') + "(10 fps par d\u00e9faut)",
        std::string(8, ' ') + "Ex: KAFLO caribou.txt 20",
        "",
    };
    return rows;
}

bool shows_banner(const Grid &g) {
    const std::vector<std::string> &rows = banner_rows();
    // Rows below the banner are not looked at, so other text may follow it.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (g.row_text(static_cast<int>(i)) != rows[i]) {
            return false;
        }
    }
    return true;
}

bool is_playback(const Grid &g) {
    // The top-left cell alone decides, and grey counts both as palette index 7 and as RGB.
    const Colour &bg = g.cell(0, 0).bg;
    return bg == grey16 || bg == grey_rgb;
}

std::string many_pictures(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) {
        s += "picture " + std::to_string(i) + "\n";
    }
    return s;
}

std::string counted_lines(int count, std::string_view word) {
    std::string s;
    char number[16];
    for (int n = 0; n < count; ++n) {
        std::snprintf(number, sizeof number, " %04d\n", n);
        s += word;
        s += number;
    }
    return s;
}

std::optional<Syscall> current_syscall(pid_t pid) {
    std::istringstream in(proc_file(pid, "syscall"));
    Syscall s;
    if (!(in >> s.number)) {
        return std::nullopt; // gone, or "running"
    }
    // Stops at six arguments because the stack pointer and program counter follow them. A process
    // blocked outside a system call shows -1 and just those two values, so callers must check the
    // size before indexing.
    for (std::string arg; s.args.size() < 6 && in >> arg;) {
        s.args.push_back(arg);
    }
    return s;
}

std::string describe_syscall(pid_t pid) {
    std::istringstream in(proc_file(pid, "syscall"));
    std::string now;
    std::getline(in, now);
    std::ostringstream s;
    s << "/proc/" << pid << "/syscall: '" << now << "' (pselect6 is " << SYS_pselect6
      << "; its arguments: nfds, readfds, writefds, exceptfds, timeout)";
    return s.str();
}

namespace {

// Whether the process sits in pselect6 on some descriptor (or none), with a
// time limit (or none).
bool in_pselect(pid_t pid, bool on_a_descriptor, bool timed) {
    const std::optional<Syscall> s = current_syscall(pid);
    if (!s || s->number != SYS_pselect6 || s->args.size() < 5) {
        return false;
    }
    // Argument 0 is nfds and argument 4 the timeout pointer. nfds 0x1 with timeout 0x0 is a wait
    // for a key; nfds 0x0 with a non-zero pointer is a pause.
    return (s->args[0] != "0x0") == on_a_descriptor && (s->args[4] != "0x0") == timed;
}

} // namespace

bool waits_for_key(pid_t pid) {
    return in_pselect(pid, true, false);
}

bool in_pause(pid_t pid) {
    return in_pselect(pid, false, true);
}

namespace {

// The process's state letter from /proc/<pid>/stat, or 0 when it is gone.
char state_of(pid_t pid) {
    const std::string stat = proc_file(pid, "stat");
    // The state follows the name, which is in parentheses and may hold anything.
    const std::size_t after_name = stat.rfind(") ");
    return after_name != std::string::npos && after_name + 2 < stat.size() ? stat[after_name + 2]
                                                                           : '\0';
}

} // namespace

bool is_stopped(pid_t pid) {
    // A tracing stop shows as a small t and does not count.
    return state_of(pid) == 'T';
}

bool has_ended(pid_t pid) {
    const char state = state_of(pid);
    return state == '\0' || state == 'Z';
}

bool signal_pending(pid_t pid, int sig) {
    std::istringstream in(proc_file(pid, "status"));
    unsigned long long mask = 0;
    for (std::string line; std::getline(in, line);) {
        // SigPnd holds signals sent to the thread and ShdPnd those sent to the whole process, as
        // by kill(), so both masks are joined. Signal n is bit n - 1: SIGINT, 2, is mask 0x2.
        if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) {
            mask |= std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
        }
    }
    return (mask & (1ULL << (sig - 1))) != 0;
}

} // namespace kaflo_test
