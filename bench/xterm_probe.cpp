// Runs inside a terminal emulator: starts a program in a pseudo-terminal of
// its own, passes everything it shows on to the emulator, and once the
// update holding the last picture's mark has gone through, asks the emulator
// where its cursor is. The emulator answers only once it has worked through
// every byte before the question, so the time of the answer is the time the
// emulator took to show the whole animation.
//
//   kaflo_bench_xterm_probe --out FILE [--modes HEX] -- PROGRAM [ARG]...
//
// FILE gets one line: seconds to the answer, the program's CPU seconds
// (user + system), the emulator's CPU seconds from the start to the answer
// (its parent's, from /proc), bytes passed on.

#include "animation.h"
#include "files.h"
#include "programs.h"
#include "pty_run.h"
#include "tty/sequences.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <getopt.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr std::string_view cursor_query = tty::seq::cursor_report; // answered by CSI row ; col R
constexpr int answer_limit_ms = 60'000;

constexpr const char *usage =
    "Usage: kaflo_bench_xterm_probe --out FILE [--modes HEX] -- PROGRAM [ARG]...\n"
    "Runs PROGRAM in a pty, passes its output to this terminal and times the\n"
    "terminal's answer to a cursor query sent after the last picture.\n"
    "\n"
    "  -o, --out FILE    where the figures go\n"
    "  -m, --modes HEX   the modes of PROGRAM's pty (default: the kernel's)\n"
    "  -h, --help        show this help and exit\n"
    "  -V, --version     show the version and exit\n";

// The emulator's terminal passes bytes untouched both ways.
void raw_terminal() {
    termios t{};
    if (::tcgetattr(STDIN_FILENO, &t) != 0) {
        throw std::runtime_error("standard input is not a terminal");
    }
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &t) != 0) {
        throw std::runtime_error("cannot set the terminal's modes");
    }
}

// Asks where the cursor is and waits for the whole answer.
void ask_and_wait() {
    if (::write(STDOUT_FILENO, cursor_query.data(), cursor_query.size()) !=
        static_cast<ssize_t>(cursor_query.size())) {
        throw std::runtime_error("cannot ask the terminal");
    }
    for (;;) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (::poll(&p, 1, answer_limit_ms) <= 0) {
            throw std::runtime_error("the terminal did not answer");
        }
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw std::runtime_error("the terminal has gone");
        }
        if (c == 'R') {
            return;
        }
    }
}

// The time a process has run on a CPU, in seconds; exact while it sleeps,
// which the emulator does at both ends of the measurement (waiting for
// output to show).
double cpu_seconds_of(pid_t pid) {
    const std::string text = kaflo_test::proc_file(pid, "schedstat");
    return text.empty() ? -1 : std::atof(text.c_str()) / 1e9;
}

} // namespace

int main(int argc, char **argv) {
    static const option long_options[] = {
        {"out", required_argument, nullptr, 'o'},
        {"modes", required_argument, nullptr, 'm'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    std::string out;
    std::optional<termios> modes;
    try {
        for (int c; (c = ::getopt_long(argc, argv, "+o:m:hV", long_options, nullptr)) != -1;) {
            switch (c) {
            case 'o':
                out = optarg;
                break;
            case 'm':
                modes = bench::modes_from_hex(optarg);
                break;
            case 'h':
                std::fputs(usage, stdout);
                return 0;
            case 'V':
                std::printf("kaflo_bench_xterm_probe %s\n", KAFLO_VERSION);
                return 0;
            default:
                std::fputs("Try 'kaflo_bench_xterm_probe --help'.\n", stderr);
                return 2;
            }
        }
        if (out.empty() || optind >= argc) {
            std::fputs(usage, stderr);
            return 2;
        }
        raw_terminal();
        winsize ws{};
        ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws);
        bench::PtyRun run;
        run.argv.assign(argv + optind, argv + argc);
        run.cols = ws.ws_col;
        run.rows = ws.ws_row;
        run.modes = modes;
        run.mark = bench::last_picture_mark;
        run.end_after_mark = tty::seq::end_update;
        run.key_after_mark = bench::any_key;
        run.relay_fd = STDOUT_FILENO;
        const pid_t emulator = ::getppid();
        double emulator_cpu = cpu_seconds_of(emulator);
        run.at_mark = [&] {
            ask_and_wait();
            emulator_cpu = cpu_seconds_of(emulator) - emulator_cpu;
        };
        run.unset = {"COLORTERM", "NO_COLOR"}; // as in the pty figures

        const bench::PtyResult r = bench::run_in_pty(run);
        if (r.seconds_to_mark < 0) {
            throw std::runtime_error(run.argv[0] + " did not show its last picture");
        }
        std::ofstream result(out, std::ios::trunc);
        result << r.seconds_to_mark << ' ' << r.cpu_seconds() << ' ' << emulator_cpu << ' '
               << r.bytes_read << '\n';
        if (!result.flush()) {
            throw std::runtime_error("cannot write " + out);
        }
    } catch (const std::exception &e) {
        // Where the driver finds it: the emulator's window is gone by then.
        std::ofstream(out, std::ios::trunc) << "error: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
