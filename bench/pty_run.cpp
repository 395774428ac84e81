#include "pty_run.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {
namespace {

constexpr std::size_t read_size = 64 * 1024;
// A program that shows nothing for this long is stuck: it is killed, so that
// a broken build cannot hang the benchmarks.
constexpr int silence_limit_ms = 60'000;
constexpr int reader_priority = 10; // SCHED_FIFO, above every normal process

// Raises the calling process to a real-time priority for its lifetime,
// and puts it back after.
class PromptScheduling {
  public:
    explicit PromptScheduling(bool wanted) {
        if (!wanted) {
            return;
        }
        old_policy_ = ::sched_getscheduler(0);
        ::sched_getparam(0, &old_param_);
        sched_param p{};
        p.sched_priority = reader_priority;
        granted_ = ::sched_setscheduler(0, SCHED_FIFO, &p) == 0;
    }
    PromptScheduling(const PromptScheduling &) = delete;
    PromptScheduling &operator=(const PromptScheduling &) = delete;
    ~PromptScheduling() {
        if (granted_) {
            ::sched_setscheduler(0, old_policy_, &old_param_);
        }
    }
    [[nodiscard]] bool granted() const { return granted_; }

  private:
    int old_policy_ = SCHED_OTHER;
    sched_param old_param_{};
    bool granted_ = false;
};

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

long peak_rss_kib(pid_t pid) {
    const std::string status = read_proc_file("/proc/" + std::to_string(pid) + "/status");
    constexpr std::string_view field = "\nVmHWM:";
    const std::size_t at = status.find(field);
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + field.size());
}

double seconds(const timeval &t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

[[noreturn]] void exec_child(const PtyRun &run) {
    for (const std::string &name : run.unset) {
        ::unsetenv(name.c_str());
    }
    for (const std::string &e : run.env) {
        ::putenv(const_cast<char *>(e.c_str()));
    }
    std::vector<char *> args;
    for (const std::string &a : run.argv) {
        args.push_back(const_cast<char *>(a.c_str()));
    }
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    std::_Exit(127);
}

} // namespace

std::string read_proc_file(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::string text;
    std::array<char, 4096> buf{};
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break; // the end, or the process has gone: what was read is all there is
        }
        text.append(buf.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

bool PtyResult::exited_cleanly() const {
    return WIFEXITED(exit_status) && WEXITSTATUS(exit_status) == 0;
}

std::string describe_modes(const termios &modes) {
    struct Flag {
        const char *name;
        tcflag_t termios::*field;
        tcflag_t bit;
    };
    static constexpr Flag flags[] = {
        {"opost", &termios::c_oflag, OPOST},   {"onlcr", &termios::c_oflag, ONLCR},
        {"icanon", &termios::c_lflag, ICANON}, {"echo", &termios::c_lflag, ECHO},
        {"isig", &termios::c_lflag, ISIG},
    };
    std::string text;
    for (const Flag &f : flags) {
        if (!text.empty()) {
            text += ' ';
        }
        text += (modes.*f.field & f.bit) != 0 ? "" : "-";
        text += f.name;
    }
    return text;
}

PtyResult run_in_pty(const PtyRun &run) {
    PtyResult result;
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(run.cols);
    ws.ws_row = static_cast<unsigned short>(run.rows);
    int master = -1;
    const Clock::time_point start = Clock::now();
    termios modes = run.modes.value_or(termios{});
    const pid_t pid = ::forkpty(&master, nullptr, run.modes ? &modes : nullptr, &ws);
    if (pid < 0) {
        throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
    }
    if (pid == 0) {
        exec_child(run);
    }

    // Only the reader: the child was forked before and keeps its own policy.
    const PromptScheduling scheduling(run.prompt_reader);
    result.read_promptly = scheduling.granted();
    StreamFinder mark_finder(run.mark);
    StreamFinder end_finder(run.end_after_mark);
    StreamFinder timed_finder(run.timed_text);
    enum class Stage { before_mark, before_end, over } stage = Stage::before_mark;
    std::array<char, read_size> buf{};
    for (;;) {
        pollfd p{master, POLLIN, 0};
        const int ready = ::poll(&p, 1, silence_limit_ms);
        if (ready == 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        const ssize_t n = ::read(master, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break; // EIO: every holder of the terminal's other side has gone
        }
        result.bytes_read += static_cast<std::uint64_t>(n);
        std::string_view piece(buf.data(), static_cast<std::size_t>(n));
        if (run.capture) {
            result.output.append(piece);
        }
        if (run.relay_fd >= 0 && !write_all(run.relay_fd, piece)) {
            ::kill(pid, SIGKILL); // the run fails: killed, the mark perhaps not seen
            break;
        }
        if (!run.timed_text.empty() && stage == Stage::before_mark) {
            const double now = since(start);
            timed_finder.feed(piece, [&](std::size_t) { result.timed_arrivals.push_back(now); });
        }
        if (stage == Stage::before_mark) {
            std::size_t mark_end = 0;
            mark_finder.feed(piece, [&](std::size_t end) {
                if (stage == Stage::before_mark) {
                    stage = Stage::before_end;
                    mark_end = end;
                }
            });
            piece.remove_prefix(stage == Stage::before_end ? mark_end : piece.size());
            if (stage == Stage::before_end && run.end_after_mark.empty()) {
                stage = Stage::over;
            }
        }
        if (stage == Stage::before_end) {
            end_finder.feed(piece, [&](std::size_t) { stage = Stage::over; });
        }
        if (stage == Stage::over && result.seconds_to_mark < 0) {
            if (run.at_mark) {
                run.at_mark();
            }
            result.seconds_to_mark = since(start);
            result.peak_rss_kib = peak_rss_kib(pid);
            termios now{};
            if (::tcgetattr(master, &now) == 0) {
                result.modes_at_mark = now; // a pty's master reports its slave's modes
            }
            if (!run.key_after_mark.empty()) {
                (void)!::write(master, run.key_after_mark.data(), run.key_after_mark.size());
            }
        }
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    ::close(master);
    result.exit_status = status;
    result.user_seconds = seconds(usage.ru_utime);
    result.system_seconds = seconds(usage.ru_stime);
    return result;
}

} // namespace bench
