/*
 * Starts a program in a pseudo-terminal, reads its output until the other side closes, and notes
 * when the awaited texts pass. A run moves through three stages: before the mark, between the mark
 * and the text that must follow it, and over. Reaching the last one takes the time, memory and
 * modes and sends the key, once. Reading then goes on so that the program can finish writing and
 * exit, and its status and CPU time are collected last.
 */
#include "pty_run.h"

#include "files.h"
#include "process_io.h"
#include "pty_process.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <sched.h>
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
    // The old policy is saved before the change because the destructor puts it back. When the
    // system refuses the priority, granted_ stays false, the run goes on at the normal one and
    // nothing is restored.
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
    // A copy would restore the old policy a second time, at the end of its own life.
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

long peak_rss_kib(pid_t pid) {
    const std::string status = kaflo_test::proc_file(pid, "status");
    // The leading newline ties the match to the start of a line. atol then skips the blanks and
    // stops at the unit; -1 means the field was not there, as when the process has gone.
    constexpr std::string_view field = "\nVmHWM:";
    const std::size_t at = status.find(field);
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + field.size());
}

double seconds(const timeval &t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// The benchmark's own environment, less the names in unset, plus env.
std::vector<std::string> environment_of(const PtyRun &run) {
    // Without a "=" find returns npos and the whole entry is the name, so this serves both the
    // bare names of unset and the "NAME=value" entries of env.
    const auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env = kaflo_test::own_environment();
    // Inherited entries that env sets again go too: with two entries of one name, which one counts
    // would depend on the program's lookup.
    std::erase_if(env, [&](const std::string &entry) {
        const std::string_view name = name_of(entry);
        const auto named = [&](const std::string &n) { return name_of(n) == name; };
        return std::any_of(run.unset.begin(), run.unset.end(), named) ||
               std::any_of(run.env.begin(), run.env.end(), named);
    });
    env.insert(env.end(), run.env.begin(), run.env.end());
    return env;
}

} // namespace

bool PtyResult::exited_cleanly() const {
    // A program killed by a signal has no exit code, so WIFEXITED has to be asked first.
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
        // A cleared flag gets a dash in front, as in "-opost onlcr".
        text += (modes.*f.field & f.bit) != 0 ? "" : "-";
        text += f.name;
    }
    return text;
}

PtyResult run_in_pty(const PtyRun &run) {
    PtyResult result;
    // Taken before the launch, so every time includes starting the program.
    const Clock::time_point start = Clock::now();
    kaflo_test::PtyCommand command;
    command.argv = run.argv;
    command.env = environment_of(run);
    command.rows = run.rows;
    command.cols = run.cols;
    command.modes = run.modes;
    kaflo_test::PtyProcess child(std::move(command));
    const pid_t pid = child.pid();
    const int master = child.master();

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
        // The limit applies to each wait, not to the whole run: a program that keeps writing may
        // take longer.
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
        // Passed on before the mark is looked for, so that at_mark runs when the other descriptor
        // has been given everything up to and including this piece.
        if (run.relay_fd >= 0 && !kaflo_test::write_all(run.relay_fd, piece)) {
            ::kill(pid, SIGKILL); // the run fails: killed, the mark perhaps not seen
            break;
        }
        if (!run.timed_text.empty() && stage == Stage::before_mark) {
            // One clock reading serves the whole piece: texts that arrive in the same read get the
            // same time.
            const double now = since(start);
            timed_finder.feed(piece, [&](std::size_t) { result.timed_arrivals.push_back(now); });
        }
        if (stage == Stage::before_mark) {
            std::size_t mark_end = 0;
            mark_finder.feed(piece, [&](std::size_t end) {
                // A piece may hold the mark several times; the first one counts.
                if (stage == Stage::before_mark) {
                    stage = Stage::before_end;
                    mark_end = end;
                }
            });
            // Leaves just what follows the mark for the second search. If the mark ends at offset
            // 40 of 100 bytes, 60 remain; if it has not come, nothing remains. An end of update
            // before the mark thus cannot finish the run.
            piece.remove_prefix(stage == Stage::before_end ? mark_end : piece.size());
            if (stage == Stage::before_end && run.end_after_mark.empty()) {
                stage = Stage::over;
            }
        }
        if (stage == Stage::before_end) {
            end_finder.feed(piece, [&](std::size_t) { stage = Stage::over; });
        }
        // The time is negative until this block has run, which keeps later pieces from entering it
        // again.
        if (stage == Stage::over && result.seconds_to_mark < 0) {
            if (run.at_mark) {
                run.at_mark();
            }
            result.seconds_to_mark = since(start);
            // Read before the key is sent, while the program is still there: /proc no longer has
            // its memory figures after the exit.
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
    rusage usage{};
    // Without a status -1 is kept, which WIFEXITED does not take for a normal exit, so
    // exited_cleanly is false.
    const int status = child.reap(true, &usage).value_or(-1);
    result.exit_status = status;
    result.user_seconds = seconds(usage.ru_utime);
    result.system_seconds = seconds(usage.ru_stime);
    return result;
}

} // namespace bench
