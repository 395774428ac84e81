#include "pty_run.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <stdexcept>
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

[[noreturn]] void exec_child(const PtyRun &run) {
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

PtyResult run_in_pty(const PtyRun &run) {
    PtyResult result;
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(run.cols);
    ws.ws_row = static_cast<unsigned short>(run.rows);
    int master = -1;
    const Clock::time_point start = Clock::now();
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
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
    StreamFinder timed_finder(run.timed_text);
    bool mark_seen = false;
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
        const std::string_view piece(buf.data(), static_cast<std::size_t>(n));
        if (!run.timed_text.empty() && !mark_seen) {
            const double now = since(start);
            timed_finder.feed(piece, [&] { result.timed_arrivals.push_back(now); });
        }
        if (!mark_seen) {
            mark_finder.feed(piece, [&] { mark_seen = true; });
            if (mark_seen) {
                result.seconds_to_mark = since(start);
                if (!run.key_after_mark.empty()) {
                    (void)!::write(master, run.key_after_mark.data(), run.key_after_mark.size());
                }
            }
        }
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    ::close(master);
    result.exit_status = status;
    result.max_rss_kib = usage.ru_maxrss;
    return result;
}

} // namespace bench
