/*
 * Starts a program in a pseudo-terminal, feeds what it writes to an emulated screen, and gives
 * tests waits that end in a result with the reason for a failure. The constructor holds the child
 * back with pipes until the terminal's first modes are recorded. From then on output moves only
 * while a method runs: pump reads the master, take filters out a marker, and the reader gets the
 * rest. Once output_ended_ is set pump reads no more, and the exit status is there only after
 * wait_exit.
 */
#include "launcher.h"

#include "child.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#ifndef KAFLO_BINARY
#error "KAFLO_BINARY must name the built kaflo"
#endif

namespace kaflo_test {
namespace {

// The longest pause between two checks of a condition: a silent wait of 10,000 ms makes about 500
// checks.
constexpr int poll_slice_ms = 20;
constexpr std::size_t read_chunk = 64 * 1024;

using Clock = std::chrono::steady_clock;

Clock::time_point deadline() {
    return Clock::now() + std::chrono::milliseconds(Kaflo::timeout_ms);
}

// Owns both ends of a pipe. An end is -1 once closed or released, so closing it again does
// nothing; an unwanted pipe has -1 for both from the start, and the child's plan gets those values
// as they are.
struct Pipe {
    int read = -1;
    int write = -1;
    explicit Pipe(bool wanted = true) {
        if (!wanted) {
            return;
        }
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe2 failed");
        }
        read = fds[0];
        write = fds[1];
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;
    void close_read() {
        if (read >= 0) {
            ::close(read);
            read = -1;
        }
    }
    void close_write() {
        if (write >= 0) {
            ::close(write);
            write = -1;
        }
    }
    // Gives the read end away: the destructor then leaves it open, and the caller has to close it.
    int release_read() { return std::exchange(read, -1); }
};

std::vector<std::string> child_environment(const Options &options) {
    std::vector<std::string> env = terminal_environment(options.env);
    if (options.colorterm && !options.colorterm->empty()) {
        env.push_back("COLORTERM=" + *options.colorterm);
    }
    return env;
}

} // namespace

const char *kaflo_binary() {
    return KAFLO_BINARY;
}

Kaflo::Kaflo(Options options) : reader_(options.rows, options.cols, options.encoding) {
    // Everything the child needs is made before the fork.
    std::vector<std::string> args = options.command;
    if (args.empty()) {
        args.emplace_back(kaflo_binary());
        args.insert(args.end(), options.args.begin(), options.args.end());
    }

    Pipe go;
    Pipe ready;
    Pipe job(options.as_job);
    Pipe out(options.stdout_to_pipe);
    // Without stdout_to_pipe out.read is -1, so asking for a capacity alone makes fcntl fail and
    // the constructor throw.
    if (options.stdout_pipe_capacity > 0 &&
        ::fcntl(out.read, F_SETPIPE_SZ, options.stdout_pipe_capacity) < 0) {
        throw std::runtime_error("cannot size the output pipe");
    }
    ChildPlan plan;
    plan.go_read = go.read;
    plan.go_write = go.write;
    plan.ready_read = ready.read;
    plan.ready_write = ready.write;
    plan.job_read = job.read;
    plan.job_write = job.write;
    plan.stdout_read = out.read;
    plan.stdout_write = out.write;
    plan.typed_before = !options.typed_before_start.empty();
    // The plan borrows these strings from options, which lives until the constructor returns, well
    // past the start of the child.
    plan.stdin_path = options.stdin_path ? options.stdin_path->c_str() : nullptr;
    plan.stdout_path = options.stdout_path ? options.stdout_path->c_str() : nullptr;
    plan.stdout_nonblocking = options.stdout_nonblocking;
    plan.ignore_hangup = options.ignore_hangup;
    plan.as_job = options.as_job;
    if (options.user) {
        plan.drop_user = true;
        plan.uid = options.user->uid;
        plan.gid = options.user->gid;
    }
    plan.timeout_ms = timeout_ms;

    PtyCommand command;
    command.argv = std::move(args);
    command.env = child_environment(options);
    command.rows = options.rows;
    command.cols = options.cols;
    pty_ = std::make_unique<PtyProcess>(std::move(command),
                                        [&plan](char *const *argv, char *const *envp) {
                                            plan.binary = argv[0];
                                            plan.argv = argv;
                                            plan.envp = envp;
                                            run_child(plan);
                                        });
    // The parent drops its copies of the ends that the child uses. A pipe reports its end only
    // when no write end is left open, so a copy kept here would hide the child's death from the
    // reads below and from a test reading output_pipe_.
    go.close_read();
    ready.close_write();
    job.close_write();
    out.close_write();
    output_pipe_ = out.release_read();
    player_ = pty_->pid();
    if (options.as_job) {
        pid_t pid = -1;
        // The session leader is what the pty started; the job's own id comes through this pipe. If
        // none arrives in time, player_ stays the leader's id.
        if (wait_readable(job.read, timeout_ms) &&
            ::read(job.read, &pid, sizeof pid) == sizeof pid) {
            player_ = pid;
        }
    }
    // The child waits for the go, so these are the modes the program finds.
    ::tcgetattr(master(), &modes_before_);
    write_all(go.write, "g");
    // Keys typed in advance go in between the go byte and the closing of the go pipe, and only
    // after the child has answered on the ready pipe.
    if (plan.typed_before && wait_readable(ready.read, timeout_ms)) {
        write_all(master(), options.typed_before_start);
    }
    go.close_write();
}

Kaflo::~Kaflo() {
    // The processes are ended while the terminal is still open; only then are the master and the
    // output pipe closed.
    pty_->end();
    close_terminal();
    if (output_pipe_ >= 0) {
        ::close(output_pipe_);
    }
}

void Kaflo::type(std::string_view keys) {
    write_all(master(), keys);
}

testing::AssertionResult Kaflo::wait_typed_arrived() {
    // The count of waiting input is asked of the slave side, the one programs read from. O_NOCTTY
    // keeps it from becoming the test's own controlling terminal.
    const int terminal = ::open(::ptsname(master()), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) {
        return testing::AssertionFailure()
               << "the terminal cannot be opened: " << std::strerror(errno);
    }
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int waiting = 0;
    // pump(1) is both the pause between two looks and what keeps the output flowing meanwhile.
    while ((::ioctl(terminal, FIONREAD, &waiting) != 0 || waiting == 0) &&
           std::chrono::steady_clock::now() < give_up) {
        pump(1);
    }
    ::close(terminal);
    if (waiting == 0) {
        return testing::AssertionFailure() << "no key reached the terminal's input";
    }
    return testing::AssertionSuccess();
}

void Kaflo::send_signal(int sig) {
    // A job that its session leader has reaped has left its id free for
    // any process: the job is signalled only while it is the leader's.
    const bool ours = player_ == pty_->pid() || parent_of(player_) == pty_->pid();
    if (!pty_->reaped() && ours) {
        ::kill(player_, sig);
    }
}

void Kaflo::resize(int rows, int cols) {
    // The emulated screen changes first, so whatever the program draws in answer to the new size
    // meets a screen that already has it.
    reader_.screen().resize(rows, cols);
    claim_size(rows, cols);
}

void Kaflo::claim_size(int rows, int cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ::ioctl(master(), TIOCSWINSZ, &ws);
}

void Kaflo::close_terminal() {
    pty_->close_master();
    // Stops pump from touching the closed master. wait_until tells this end from the program's own
    // by master(), and goes on checking its condition.
    output_ended_ = true;
}

// Waits up to wait_ms for the first bytes only, then goes on reading for as long as more is ready
// at once.
void Kaflo::pump(int wait_ms) {
    if (output_ended_) {
        return;
    }
    if (!wait_readable(master(), wait_ms)) {
        return;
    }
    std::string buf(read_chunk, '\0');
    for (;;) {
        const ssize_t n = ::read(master(), buf.data(), buf.size());
        if (n > 0) {
            take(std::string_view(buf.data(), static_cast<std::size_t>(n)));
            if (!wait_readable(master(), 0)) {
                return;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // EIO: every process has closed the terminal.
        output_ended_ = true;
        // No more bytes can complete a marker, so what was held back is ordinary output and has to
        // reach the reader before it is told of the end.
        reader_.take(held_);
        held_.clear();
        reader_.end();
        return;
    }
}

// A marker may be split over several reads, so the last marker_.size() - 1 bytes are held until
// more arrive. The first marker is 21 bytes long: of 100 bytes without it, 80 go on and 20 stay; a
// piece of 5 bytes stays whole. Once the marker is found, the text on both sides of it goes on and
// the filter is off again.
void Kaflo::take(std::string_view piece) {
    if (marker_.empty()) {
        reader_.take(piece);
        return;
    }
    held_ += piece;
    if (const std::size_t at = held_.find(marker_); at != std::string::npos) {
        reader_.take(std::string_view(held_).substr(0, at));
        reader_.take(std::string_view(held_).substr(at + marker_.size()));
        held_.clear();
        marker_.clear();
        marker_seen_ = true;
        return;
    }
    const std::size_t keep = std::min(held_.size(), marker_.size() - 1);
    reader_.take(std::string_view(held_).substr(0, held_.size() - keep));
    held_.erase(0, held_.size() - keep);
}

testing::AssertionResult Kaflo::take_all_written() {
    const char *name = master() < 0 ? nullptr : ::ptsname(master());
    // Non-blocking, because the test itself is what empties this terminal: a write that blocked on
    // a full one would wait for a read that cannot come.
    const int fd =
        name == nullptr ? -1 : ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return testing::AssertionFailure() << "cannot open the terminal to mark its output";
    }
    // An application program command, which a terminal ignores; no byte
    // that output processing changes.
    marker_ = "\x1b_kaflo-test-mark-" + std::to_string(++markers_sent_) + "\x1b\\";
    // An earlier call has left this true, which would end the wait below at once.
    marker_seen_ = false;
    const bool written = write_all(fd, marker_);
    ::close(fd);
    if (!written) {
        marker_.clear();
        return testing::AssertionFailure() << "cannot write the marker to the terminal";
    }
    testing::AssertionResult r = wait_until([](const Kaflo &k) { return k.marker_seen_; },
                                            "the marker after the output so far");
    // After a failed wait the held bytes are handed on and the filter is switched off, so no
    // output is lost and later pieces pass straight through.
    if (!r) {
        reader_.take(held_);
        held_.clear();
        marker_.clear();
    }
    return r;
}

std::string Kaflo::state() const {
    std::ostringstream s;
    s << pictures().size() << " picture(s) shown; the screen now:\n" << screen().grid().dump();
    return s.str();
}

testing::AssertionResult Kaflo::wait_until(const std::function<bool(const Kaflo &)> &done,
                                           std::string_view what) {
    const auto end = deadline();
    for (;;) {
        // The condition comes before the clock and the end of the output, so one made true by the
        // very last bytes still counts as met.
        if (done(*this)) {
            return testing::AssertionSuccess();
        }
        // An end counts as a failure only while the master is open. After close_terminal there is
        // nothing to read, and the loop sleeps between checks, which still serves conditions on
        // the process itself.
        const bool ended = output_ended_ && master() >= 0;
        if (Clock::now() > end || ended) {
            return testing::AssertionFailure() << (ended ? "the output ended" : "timed out")
                                               << " waiting for " << what << "; " << state();
        }
        if (master() >= 0) {
            pump(poll_slice_ms);
        } else {
            ::usleep(poll_slice_ms * 1000);
        }
    }
}

testing::AssertionResult Kaflo::wait_pictures(std::size_t n) {
    std::ostringstream what;
    what << n << " picture(s)";
    return wait_until([n](const Kaflo &k) { return k.pictures().size() >= n; }, what.str());
}

testing::AssertionResult Kaflo::wait_key_wait() {
    testing::AssertionResult r =
        wait_until([](const Kaflo &k) { return waits_for_key(k.pid()); }, "the wait for a key");
    if (!r) {
        r << "\n" << describe_syscall(player_) << "; a key wait has a null timeout";
        return r;
    }
    return take_all_written();
}

testing::AssertionResult Kaflo::wait_stopped() {
    testing::AssertionResult r =
        wait_until([](const Kaflo &k) { return is_stopped(k.pid()); }, "the stop");
    // The order matters: a stopped program writes nothing more, so the marker lands after all of
    // its output.
    return r ? take_all_written() : r;
}

// The output is read to its end before the program is reaped, since a program blocked on a full
// terminal would never exit. Both loops share one deadline.
testing::AssertionResult Kaflo::wait_exit() {
    const auto end = deadline();
    while (!output_ended_) {
        if (Clock::now() > end) {
            return testing::AssertionFailure() << "timed out waiting for the end; " << state();
        }
        pump(poll_slice_ms);
    }
    for (;;) {
        if (const std::optional<int> status = pty_->reap(false)) {
            if (WIFEXITED(*status)) {
                exit_status_ = WEXITSTATUS(*status);
            } else if (WIFSIGNALED(*status)) {
                end_signal_ = WTERMSIG(*status);
            }
            break;
        }
        if (Clock::now() > end) {
            return testing::AssertionFailure()
                   << "the output ended but the program did not; " << state();
        }
        ::usleep(poll_slice_ms * 1000);
    }
    // These two statuses come from the child's code before the program runs, so they are reported
    // as a failed launch. After a death by signal exit_status_ is empty, equals neither, and the
    // wait succeeds.
    if (exit_status_ == child_setup_failed || exit_status_ == child_exec_failed) {
        return testing::AssertionFailure() << "the launcher could not "
                                           << (exit_status_ == child_exec_failed ? "run" : "set up")
                                           << " the program (status " << *exit_status_ << ")";
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult Kaflo::wait_exit_typing_keys() {
    const auto end = deadline();
    bool typed = false; // in this wait, which lasts until the key is read
    while (!output_ended_) {
        if (Clock::now() > end) {
            return testing::AssertionFailure() << "timed out waiting for the end; " << state();
        }
        // One key for each wait that is seen: a second space sent during the same wait would stay
        // in the input and answer a later one.
        if (!waits_for_key(player_)) {
            typed = false;
        } else if (!typed) {
            type(" ");
            typed = true;
        }
        pump(poll_slice_ms);
    }
    return wait_exit();
}

std::optional<termios> Kaflo::modes_now() const {
    termios t{};
    if (master() < 0 || ::tcgetattr(master(), &t) != 0) {
        return std::nullopt;
    }
    return t;
}

// Reading takes the bytes out of the queue, so a second call finds only what has been typed since.
std::string Kaflo::unread_input() const {
    if (master() < 0) {
        return "";
    }
    const char *name = ::ptsname(master());
    const int fd = name == nullptr ? -1 : ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error("cannot open the terminal's slave side");
    }
    termios before{};
    ::tcgetattr(fd, &before);
    // Out of canonical mode, an unfinished line is there to read too.
    termios raw = before;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    // With both at 0 a read returns at once even when the queue is empty, which ends the loop
    // below. TCSANOW changes the modes without discarding the input, as TCSAFLUSH would.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &raw);
    std::string got;
    char buf[256];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            got.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        break;
    }
    ::tcsetattr(fd, TCSANOW, &before);
    ::close(fd);
    return got;
}

// With no reader on the FIFO this open fails at once instead of blocking, so it can be the
// condition itself and is tried again at each check. The descriptor is the caller's to close.
testing::AssertionResult open_fifo_writer(Kaflo &k, const std::string &fifo, int &fd) {
    return k.wait_until(
        [&](const Kaflo &) {
            fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return fd >= 0;
        },
        "the player to open the FIFO");
}

// The ASSERT lines return from this function only, so the calling test goes on after such a
// failure. The modes are read after the exit, when the program can no longer change them.
void expect_key_ends_with_banner(Kaflo &k) {
    k.type("q");
    ASSERT_TRUE(k.wait_exit());
    EXPECT_EQ(k.exit_status(), success_status);
    EXPECT_TRUE(shows_banner(k.screen().grid())) << k.screen().grid().dump();
    EXPECT_TRUE(k.screen().cursor_visible());
    const std::optional<termios> modes = k.modes_now();
    ASSERT_TRUE(modes.has_value());
    EXPECT_TRUE(same_modes(*modes, k.modes_before()))
        << describe_modes(*modes) << " instead of " << describe_modes(k.modes_before());
}

std::vector<Grid> playback_pictures(const Kaflo &k) {
    std::vector<Grid> out;
    for (const Grid &g : k.pictures()) {
        if (is_playback(g)) {
            out.push_back(g);
        }
    }
    return out;
}

bool same_modes(const termios &a, const termios &b) {
    // Compared field by field, since a memcmp of the whole struct would also count padding and
    // fields left out here.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

std::string describe_modes(const termios &t) {
    std::ostringstream s;
    // The flags are in hex, one digit for four bits. VMIN and VTIME are character types and would
    // print as raw characters without the casts.
    s << std::hex << "iflag " << t.c_iflag << " oflag " << t.c_oflag << " cflag " << t.c_cflag
      << " lflag " << t.c_lflag << std::dec << " VMIN " << static_cast<int>(t.c_cc[VMIN])
      << " VTIME " << static_cast<int>(t.c_cc[VTIME]);
    return s.str();
}

} // namespace kaflo_test
