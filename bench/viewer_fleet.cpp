/*
 * Starts many clients and follows all their outputs from one thread through a single epoll set.
 * The constructor only lays out the viewers; run starts them in that order as earlier ones show a
 * first picture, and hands each readable descriptor to read_from, which counts bytes, times
 * picture ends and stalls the viewers meant to stall. The epoll events carry indexes into
 * viewers_, so that vector must not change size or order once a client has started. Clients are
 * still alive when run returns, so kill_all can time their end.
 */
#include "viewer_fleet.h"

#include "process_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace bench {
namespace {

constexpr char ctrl_s_key = '\x13';
constexpr int screen_cols = 80;
constexpr int screen_rows = 25;
constexpr std::size_t read_size = 64 * 1024;
constexpr int poll_slice_ms = 5;

// Reads errno, so it has to come straight after the call that failed, before another call can
// change it.
[[noreturn]] void fail(const std::string &what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

} // namespace

Fleet::Fleet(FleetOptions options) : options_(std::move(options)) {
    epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_fd_ < 0) {
        fail("epoll_create1");
    }
    // The stalling viewers first, so that they stall while the others come in.
    for (int i = 0; i < options_.ctrl_s; ++i) {
        viewers_.emplace_back().kind = Kind::ctrl_s;
    }
    for (int i = 0; i < options_.stopped; ++i) {
        viewers_.emplace_back().kind = Kind::stopped;
    }
    for (int i = 0; i < options_.watching; ++i) {
        viewers_.emplace_back().kind = Kind::watching;
    }
}

Fleet::~Fleet() {
    for (Viewer &v : viewers_) {
        if (v.pty) {
            v.pty.reset(); // ends the client and whatever it started
        } else if (v.pid > 0) {
            ::kill(v.pid, SIGKILL);
            ::waitpid(v.pid, nullptr, 0);
        }
        for (const int fd : {v.pty ? -1 : v.fd, v.input_fd}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    ::close(epoll_fd_);
}

// Both ways leave v.pid and a non-blocking v.fd behind. The pipe way uses execv, which does not
// search PATH, so client[0] must then be a path; a failed exec shows up as an output that ends
// with exit code 127.
void Fleet::start(Viewer &v) {
    std::vector<std::string> args = options_.client;
    std::vector<char *> argv = kaflo_test::pointers_to(args);
    v.started = Clock::now();
    if (options_.client_pty) {
        kaflo_test::PtyCommand command;
        command.argv = options_.client;
        command.env = kaflo_test::own_environment();
        command.rows = screen_rows;
        command.cols = screen_cols;
        try {
            v.pty = std::make_unique<kaflo_test::PtyProcess>(std::move(command));
        } catch (const std::runtime_error &e) {
            throw std::runtime_error(std::string(e.what()) + " (the host's pseudo-terminals?)");
        }
        v.pid = v.pty->pid();
        v.fd = v.pty->master();
    } else {
        int in[2];
        int out[2];
        // Close-on-exec keeps clients started later from inheriting these ends. A stray copy of a
        // write end would hold back the end of file after its client had gone. dup2 clears the
        // flag on the child's own two copies.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            fail("pipe2");
        }
        v.pid = ::fork();
        if (v.pid < 0) {
            fail("fork");
        }
        if (v.pid == 0) {
            ::setsid();
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        v.input_fd = in[1];
        v.fd = out[0];
    }
    ::fcntl(v.fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(v.fd, F_SETFL, ::fcntl(v.fd, F_GETFL) | O_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = static_cast<std::uint64_t>(&v - viewers_.data());
    if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, v.fd, &ev) != 0) {
        fail("epoll_ctl");
    }
}

// Reads until the descriptor is empty. All pictures that end within one call get the same time,
// the one run took after epoll_wait returned.
void Fleet::read_from(Viewer &v, Clock::time_point now) {
    char buf[read_size];
    for (;;) {
        const ssize_t n = ::read(v.fd, buf, sizeof buf);
        if (n > 0) {
            v.bytes += static_cast<std::uint64_t>(n);
            v.finder.feed({buf, static_cast<std::size_t>(n)},
                          [&] { v.picture_ends.push_back(now); });
            continue;
        }
        // Stopping on EINTR loses nothing: the set is level-triggered, so unread bytes make the
        // next epoll_wait report the descriptor again.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            break;
        }
        // The end of the output (EIO from a terminal whose client has gone).
        v.output_ended = true;
        ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, v.fd, nullptr);
        break;
    }
    // Checked after the whole drain, so a viewer may stall late: with stall_after 5, a drain that
    // goes from 4 pictures to 7 stalls it at 7. The stalled flag makes this happen once.
    if (!v.stalled && v.kind != Kind::watching && v.picture_ends.size() >= options_.stall_after) {
        v.stalled = true;
        if (v.kind == Kind::ctrl_s) {
            const int to = v.input_fd >= 0 ? v.input_fd : v.fd;
            if (::write(to, &ctrl_s_key, 1) != 1) {
                fail("typing Ctrl-S");
            }
        } else {
            ::kill(v.pid, SIGSTOP);
        }
    }
}

// Stalling viewers never hold the run up. With expected at 0 a watching viewer counts as done as
// soon as it is started.
bool Fleet::done() const {
    return std::all_of(viewers_.begin(), viewers_.end(), [&](const Viewer &v) {
        return v.kind != Kind::watching || v.output_ended ||
               v.picture_ends.size() >= options_.expected;
    });
}

bool Fleet::run() {
    first_start_ = Clock::now();
    const auto deadline = first_start_ + options_.deadline;
    std::size_t next = 0;
    // One more than the viewers, because epoll_wait refuses a maximum of 0, which an empty fleet
    // would give.
    std::vector<epoll_event> events(viewers_.size() + 1);
    for (;;) {
        // Keep ramp viewers logging in: started, no picture yet.
        const auto logging_in = std::count_if(
            viewers_.begin(), viewers_.begin() + static_cast<std::ptrdiff_t>(next),
            [](const Viewer &v) { return v.picture_ends.empty() && !v.output_ended; });
        // With a ramp of 20 and 17 clients still without a picture, 3 more start in this pass. A
        // client whose output ended early gives its place back.
        for (auto n = logging_in; n < options_.ramp && next < viewers_.size(); ++n) {
            start(viewers_[next++]);
        }
        // A default time point means not yet set. If a viewer's output ends without a picture, it
        // stays that way.
        if (next == viewers_.size() && all_logged_in_ == Clock::time_point{} &&
            std::all_of(viewers_.begin(), viewers_.end(),
                        [](const Viewer &v) { return !v.picture_ends.empty(); })) {
            all_logged_in_ = Clock::now();
        }
        if (next == viewers_.size() && done()) {
            return true;
        }
        if (Clock::now() > deadline) {
            return false;
        }
        // The short timeout brings the loop round to the deadline check even when no client
        // writes. After EINTR n is -1 and the loop below handles nothing.
        const int n =
            ::epoll_wait(epoll_fd_, events.data(), static_cast<int>(events.size()), poll_slice_ms);
        if (n < 0 && errno != EINTR) {
            fail("epoll_wait");
        }
        const auto now = Clock::now();
        for (int i = 0; i < n; ++i) {
            read_from(viewers_[events[static_cast<std::size_t>(i)].data.u64], now);
        }
    }
}

Clock::time_point Fleet::kill_all() {
    for (Viewer &v : viewers_) {
        if (v.pid > 0) {
            ::kill(v.pid, SIGKILL);
        }
    }
    // Taken before any waiting, so the time spent reaping is not in it. Signalling all clients
    // first also lets them die side by side; SIGKILL ends the stopped ones too.
    const auto sent = Clock::now();
    for (Viewer &v : viewers_) {
        if (v.pty) {
            v.pty->reap(true);
        } else if (v.pid > 0) {
            ::waitpid(v.pid, nullptr, 0);
        }
        // Keeps a later kill_all or the destructor from signalling a process number the kernel may
        // have given to another process.
        v.pid = -1;
    }
    return sent;
}

} // namespace bench
