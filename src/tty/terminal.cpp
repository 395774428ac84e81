#include "terminal.h"

#include "job_control.h"
#include "sequences.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

namespace tty::terminal {
namespace {

constexpr Size default_size{80, 25};

// Everything here is read by signal handlers, so it is plain data.
int tty_fd = -1;
termios saved_modes{};
volatile sig_atomic_t modes_changed = 0;
volatile sig_atomic_t cursor_hidden = 0;
volatile sig_atomic_t output_ok = 1;
volatile sig_atomic_t got_winch = 0;
volatile sig_atomic_t got_cont = 0;
volatile sig_atomic_t got_tstp = 0;
// Set by SIGIO when the keyboard has had input since the last look at it
// (or may have: it starts set). While it is clear, no key can be waiting,
// and a look costs no system call.
volatile sig_atomic_t input_may_wait = 1;
bool input_signalled = false; // SIGIO comes for the keyboard's input
// Where the cursor goes when the terminal is given back (set_park): two
// buffers, so that the one a handler may read is never the one being
// written; park_current names the one to read.
constexpr std::size_t park_capacity = 64;
char park_bytes[2][park_capacity];
volatile sig_atomic_t park_sizes[2] = {0, 0};
volatile sig_atomic_t park_current = 0;
bool out_is_tty = false;
bool out_draws = false;
terminfo::Capabilities term_capabilities;

// Signals that only record what happened; they are blocked except while
// the program waits, so that a wait never misses one.
constexpr int recorded_signals[] = {SIGWINCH, SIGCONT, SIGTSTP};
constexpr int fatal_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
sigset_t wait_mask; // the mask while waiting: the recorded signals let in

void raw_write(const char *s, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(STDOUT_FILENO, s, n);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            return;
        }
        s += w;
        n -= static_cast<std::size_t>(w);
    }
}

bool in_foreground() {
    return job_control::in_foreground(tty_fd >= 0 ? tty_fd : STDOUT_FILENO);
}

// Whether a background process may write to the terminal without being
// stopped (TOSTOP off): the user let background jobs write.
bool background_may_write() {
    termios t{};
    return ::tcgetattr(STDOUT_FILENO, &t) == 0 && (t.c_lflag & TOSTOP) == 0;
}

// Shows the cursor and turns autowrap on again from the background (a
// kill after a SIGSTOP from elsewhere, which no handler saw): the modes
// and the screen are the shell's by now, so only what the shell's own
// programs need is written, and only where background writes are let
// through.
void give_back_screen_from_background() {
    if (cursor_hidden != 0 && output_ok != 0 && background_may_write()) {
        cursor_hidden = 0;
        raw_write(seq::give_back_interrupted.data(), seq::give_back_interrupted.size());
    }
}

void give_back_modes(bool discard_input) {
    const int saved_errno = errno;
    // In the background the terminal is the shell's, in the shell's modes:
    // nothing of ours is on it to put back, and touching it would only stop
    // the program with SIGTTOU (kill of a stopped job).
    if (!in_foreground()) {
        give_back_screen_from_background();
        errno = saved_errno;
        return;
    }
    // Should the foreground go between the test and the calls, the calls
    // still must not stop the program.
    sigset_t ttou;
    sigset_t before;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &ttou, &before);
    if (cursor_hidden != 0) {
        cursor_hidden = 0;
        if (output_ok != 0) {
            const int park = park_current;
            raw_write(park_bytes[park], static_cast<std::size_t>(park_sizes[park]));
            raw_write(seq::give_back_interrupted.data(), seq::give_back_interrupted.size());
        }
    }
    if (modes_changed != 0) {
        modes_changed = 0;
        ::tcsetattr(tty_fd, TCSANOW, &saved_modes);
    }
    if (discard_input && tty_fd >= 0) {
        ::tcflush(tty_fd, TCIFLUSH);
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = saved_errno;
}

bool take_modes() {
    // Saved again unless the modes are still ours (after a SIGSTOP): what
    // is put back at the end is what the shell last gave the program.
    if (modes_changed == 0 && ::tcgetattr(tty_fd, &saved_modes) != 0) {
        return false;
    }
    termios raw = saved_modes;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
    // The output is written as the terminal must get it, CR LF included;
    // the kernel's output processing would only add to it.
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSANOW keeps what was typed before: such a key is a key like any other.
    if (::tcsetattr(tty_fd, TCSANOW, &raw) != 0) {
        return false;
    }
    modes_changed = 1;
    return true;
}

void take_screen() {
    if (out_draws && output_ok != 0) {
        raw_write(seq::take_terminal.data(), seq::take_terminal.size());
        cursor_hidden = 1;
    }
}

extern "C" void on_fatal_signal(int sig) {
    give_back_modes(true);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

extern "C" void on_recorded_signal(int sig) {
    if (sig == SIGWINCH) {
        got_winch = 1;
    } else if (sig == SIGCONT) {
        got_cont = 1;
    } else if (sig == SIGTSTP) {
        got_tstp = 1;
    }
}

extern "C" void on_input(int /*sig*/) {
    input_may_wait = 1;
}

// Asks the kernel for SIGIO when a key comes. Where that cannot be had,
// every look at the keyboard is a system call.
void signal_input() {
    struct sigaction sa {};
    sa.sa_handler = on_input;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART; // nothing waits for it: the flag is enough
    if (::sigaction(SIGIO, &sa, nullptr) != 0) {
        return;
    }
    const int flags = ::fcntl(tty_fd, F_GETFL);
    input_signalled = flags >= 0 && ::fcntl(tty_fd, F_SETOWN, ::getpid()) == 0 &&
                      ::fcntl(tty_fd, F_SETFL, flags | O_ASYNC) == 0;
}

void install(int sig, void (*handler)(int)) {
    struct sigaction old {};
    ::sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) {
        return; // e.g. SIGHUP under nohup: the user asked for it
    }
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: a wait must see the signal
    ::sigaction(sig, &sa, nullptr);
}

void install_handlers() {
    sigset_t block;
    sigemptyset(&block);
    for (const int sig : recorded_signals) {
        sigaddset(&block, sig);
    }
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &block, &before);
    wait_mask = before;
    for (const int sig : recorded_signals) {
        sigdelset(&wait_mask, sig);
    }
    for (const int sig : recorded_signals) {
        install(sig, on_recorded_signal);
    }
    for (const int sig : fatal_signals) {
        install(sig, on_fatal_signal);
    }
    // A closed pipe or terminal is reported by write() and handled there.
    ::signal(SIGPIPE, SIG_IGN);
}

// Takes the modes and hides the cursor, once the program is in the
// foreground: in the background the terminal is the shell's, and the
// program waits stopped (SIGTTOU, "Stopped (tty output)") until it is given
// the foreground, as any program does that needs the terminal.
bool take_in_foreground() {
    while (!in_foreground()) {
        if (!job_control::stop(SIGTTOU)) {
            return false; // no shell is there to give it
        }
    }
    if (tty_fd >= 0 && !take_modes()) {
        return false;
    }
    input_may_wait = 1; // keys may have come while the shell had the terminal
    take_screen();
    return true;
}

} // namespace

void take() {
    out_is_tty = ::isatty(STDOUT_FILENO) != 0;
    const char *term = std::getenv("TERM");
    term_capabilities = terminfo::lookup(term != nullptr ? term : "");
    out_draws = out_is_tty && (term == nullptr || std::string_view(term) != "dumb") &&
                (!term_capabilities.found || term_capabilities.cursor_address);
    install_handlers();
    if (!out_is_tty) {
        // The terminal, if any, belongs to whoever shows the output (a
        // pager, the shell behind cat): its modes are left alone and no key
        // is read, since two programs cannot share one terminal's modes.
        return;
    }
    tty_fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (!take_in_foreground() && tty_fd >= 0) {
        ::close(tty_fd); // keys cannot be read without the modes
        tty_fd = -1;
    }
    if (tty_fd >= 0) {
        signal_input();
    }
}

void give_back(bool discard_input) {
    give_back_modes(discard_input);
}

void set_park(std::string_view bytes) {
    const int next = 1 - park_current;
    const std::size_t n = bytes.size() <= park_capacity ? bytes.size() : 0;
    std::memcpy(park_bytes[next], bytes.data(), n);
    park_sizes[next] = static_cast<sig_atomic_t>(n);
    // The bytes are in place before a handler can be told to read them.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    park_current = next;
}

bool output_is_terminal() {
    return out_is_tty;
}

bool output_draws() {
    return out_draws;
}

const terminfo::Capabilities &capabilities() {
    return term_capabilities;
}

bool has_keyboard() {
    return tty_fd >= 0;
}

Size size() {
    winsize ws{};
    if (out_is_tty && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 &&
        ws.ws_row > 0) {
        return {ws.ws_col, ws.ws_row};
    }
    return default_size;
}

Events take_events() {
    // A wait that returns with a key or its time up leaves a signal that
    // came meanwhile pending and blocked: let such signals in now.
    sigset_t pending;
    if (::sigpending(&pending) == 0 &&
        std::any_of(std::begin(recorded_signals), std::end(recorded_signals),
                    [&pending](int sig) { return sigismember(&pending, sig) == 1; })) {
        sigset_t before;
        ::sigprocmask(SIG_SETMASK, &wait_mask, &before);
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
    }
    if (got_cont != 0 && out_is_tty) {
        // Stopped by anyone (Ctrl-Z, SIGSTOP, SIGTTOU) and continued: the
        // shell has had the terminal and put its own modes on it.
        (void)take_in_foreground();
    }
    Events e;
    e.resized = got_winch != 0;
    e.continued = got_cont != 0;
    e.stop = got_tstp != 0;
    got_winch = 0;
    got_cont = 0;
    got_tstp = 0;
    return e;
}

void suspend() {
    give_back_modes(false);
    (void)job_control::stop(SIGTSTP);
    // Continued: the terminal is taken again by take_events, before
    // anything is drawn.
    got_cont = 1;
}

namespace {

// Waits for fd (none when -1) to be readable, for at most timeout, with the
// recorded signals let in.
Wait wait_on(int fd, const timespec *timeout) {
    fd_set fds;
    FD_ZERO(&fds);
    int nfds = 0;
    if (fd >= 0) {
        FD_SET(fd, &fds);
        nfds = fd + 1;
    }
    const int r = ::pselect(nfds, &fds, nullptr, nullptr, timeout, &wait_mask);
    if (r > 0) {
        return Wait::key;
    }
    if (r == 0) {
        return Wait::timeout;
    }
    if (errno == EINTR) {
        return Wait::signal;
    }
    // The descriptor has gone bad: let the read find out.
    return fd >= 0 ? Wait::key : Wait::timeout;
}

} // namespace

Wait wait_key(const timespec *timeout) {
    // Cleared first: a key that comes after the look sets it again.
    input_may_wait = 0;
    const Wait w = wait_on(tty_fd, timeout);
    if (w != Wait::timeout) {
        input_may_wait = 1; // the key is still there until it is read
    }
    return w;
}

bool key_may_wait() {
    return tty_fd >= 0 && (!input_signalled || input_may_wait != 0);
}

Wait wait_signal(const timespec *timeout) {
    return wait_on(-1, timeout);
}

int open_for_reading(const char *name, int flags) {
    sigset_t before;
    ::sigprocmask(SIG_SETMASK, &wait_mask, &before);
    const int fd = ::open(name, O_RDONLY | flags);
    const int saved_errno = errno;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    errno = saved_errno;
    return fd;
}

Wait wait_readable(int fd) {
    return wait_on(fd, nullptr);
}

Read read_key(unsigned char &b) {
    for (;;) {
        const ssize_t n = ::read(tty_fd, &b, 1);
        if (n == 1) {
            return Read::byte;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{tty_fd, POLLIN, 0};
            ::poll(&p, 1, -1);
            continue;
        }
        return Read::gone;
    }
}

bool write_out(std::string_view data) {
    const char *p = data.data();
    std::size_t n = data.size();
    while (n > 0 && output_ok != 0) {
        const ssize_t w = ::write(STDOUT_FILENO, p, n);
        if (w > 0) {
            p += w;
            n -= static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd pf{STDOUT_FILENO, POLLOUT, 0};
            ::poll(&pf, 1, -1);
            continue;
        }
        output_ok = 0;
    }
    return output_ok != 0;
}

} // namespace tty::terminal
