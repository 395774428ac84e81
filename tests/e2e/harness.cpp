/*
 * Runs the built kaflo on a pseudo-terminal and replays its output through a libvterm screen, so
 * that tests can compare what a user would see. The Kaflo constructor forks the program and holds
 * it at a pipe until its terminal modes have been recorded. After that, output is read only inside
 * pump, which hands it to take; take feeds the emulator and stores a copy of the screen each time
 * a synchronized update closes. The wait functions drive pump until a condition holds, the output
 * ends or a deadline passes, so nothing advances between calls. The free functions at the end
 * compare, sort and describe the results.
 */
#include "harness.h"

#include "utf8.h"

#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef KAFLO_BINARY
#error "KAFLO_BINARY must name the built kaflo"
#endif

// Declared at global scope so that it names the C library's variable; inside the namespace it
// would be a different one with no definition.
extern char **environ;

namespace kaflo_e2e {
namespace {

// These switch the terminal's synchronized output mode on and off. Both are 8 bytes long, and take
// relies on that when it cuts after either one.
constexpr std::string_view picture_begin = "\x1b[?2026h";
constexpr std::string_view picture_end = "\x1b[?2026l";
// Longest quiet wait before a waiting loop looks at its condition and its deadline again.
constexpr int poll_slice_ms = 20;
constexpr std::size_t read_chunk = 64 * 1024;

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time neither shortens nor stretches a wait.
Clock::time_point deadline() {
    return Clock::now() + std::chrono::milliseconds(Kaflo::timeout_ms);
}

// The default flags are tested first because libvterm also gives a default colour a concrete index
// or RGB value; the later tests would report that value and hide that the program left the default
// in place.
Colour to_colour(const VTermColor &c) {
    if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) {
        return Colour::terminal_default();
    }
    if (VTERM_COLOR_IS_INDEXED(&c)) {
        return Colour::indexed(c.indexed.idx);
    }
    return {Colour::Kind::rgb, -1, c.rgb.red, c.rgb.green, c.rgb.blue};
}

Cell to_cell(const VTermScreenCell &c) {
    Cell cell;
    // The characters are a base and its combining marks, ended by a zero unless the array is full.
    for (const std::uint32_t ch : c.chars) {
        if (ch == 0) {
            break;
        }
        kaflo_test::append_utf8(cell.text, ch);
    }
    // A cell never written to holds no characters. Turning it into a space makes an erased cell
    // and a printed blank compare equal.
    if (cell.text.empty()) {
        cell.text = " ";
    }
    cell.fg = to_colour(c.fg);
    cell.bg = to_colour(c.bg);
    return cell;
}

std::string rstrip(std::string s) {
    while (!s.empty() && s.back() == ' ') {
        s.pop_back();
    }
    return s;
}

// Of the bytes at the end of s, how many could begin picture_begin or
// picture_end (which differ in their last byte only).
std::size_t partial_marker(std::string_view s) {
    // Tries the longest tail first, at most 7 bytes, since a complete marker has already been cut
    // out by take. If s ends in ESC [ ? 2 0, the tries for 7 and 6 fail and 5 is returned.
    // Comparing with picture_end alone is enough, because those first 7 bytes are common to both
    // markers.
    for (std::size_t n = std::min(s.size(), picture_end.size() - 1); n > 0; --n) {
        if (s.substr(s.size() - n) == picture_end.substr(0, n)) {
            return n;
        }
    }
    return 0;
}

} // namespace

std::string Colour::describe() const {
    std::ostringstream s;
    switch (kind) {
    case Kind::terminal_default:
        return "default";
    case Kind::indexed:
        s << "index " << index;
        return s.str();
    case Kind::rgb:
        // The value is printed without leading zeros: red 8, green 8, blue 8 gives "rgb 80808".
        s << "rgb " << std::hex
          << (static_cast<unsigned>(r) << 16 | static_cast<unsigned>(g) << 8 |
              static_cast<unsigned>(b));
        return s.str();
    }
    return "?";
}

// Trailing blanks are dropped, so a caller can compare with plain text whatever the width of the
// screen. Leading blanks stay.
std::string Grid::row_text(int row) const {
    std::string s;
    for (int c = 0; c < cols; ++c) {
        s += cell(row, c).text;
    }
    return rstrip(s);
}

// Both colours must match even though a blank shows only its background. A grid without cells
// passes.
bool Grid::blank_in(const Colour &fg, const Colour &bg) const {
    for (const Cell &c : cells) {
        if (c.text != " " || c.fg != fg || c.bg != bg) {
            return false;
        }
    }
    return true;
}

bool Grid::all_in(const Colour &fg, const Colour &bg) const {
    for (const Cell &c : cells) {
        if (c.fg != fg || c.bg != bg) {
            return false;
        }
    }
    return true;
}

// The closing bar marks where the text of a row ends, not the edge of the screen, because row_text
// strips the padding. The grid needs at least one cell for the colour line.
std::string Grid::dump() const {
    std::string s;
    for (int r = 0; r < rows; ++r) {
        s += '|';
        s += row_text(r);
        s += "|\n";
    }
    s += "colours at the top-left: " + cell(0, 0).fg.describe() + " on " +
         cell(0, 0).bg.describe() + "\n";
    return s;
}

// Returns an empty string when the grids match. The sizes are compared first so that one pair of
// indexes is valid in both grids. Positions are reported from 1: r = 0, c = 4 reads "row 1 column
// 5". Cursor visibility is not part of the comparison.
std::string first_difference(const Grid &got, const Grid &want) {
    if (got.rows != want.rows || got.cols != want.cols) {
        return "different sizes";
    }
    for (int r = 0; r < got.rows; ++r) {
        for (int c = 0; c < got.cols; ++c) {
            const Cell &g = got.cell(r, c);
            const Cell &w = want.cell(r, c);
            if (g != w) {
                std::ostringstream s;
                s << "cell row " << r + 1 << " column " << c + 1 << ": got '" << g.text << "' "
                  << g.fg.describe() << " on " << g.bg.describe() << ", want '" << w.text << "' "
                  << w.fg.describe() << " on " << w.bg.describe() << "\ngot:\n"
                  << got.dump() << "want:\n"
                  << want.dump();
                return s.str();
            }
        }
    }
    return "";
}

// ---------------------------------------------------------------- Emulator

void Emulator::Free::operator()(VTerm *vt) const {
    // This also releases the screen and the state obtained from the terminal, so screen_ and
    // state_ are borrowed pointers that must not be freed.
    vterm_free(vt);
}

// Title and icon name share one counter, so a sequence that sets both counts more than once. The
// counter suits a test for no change better than an exact count.
int Emulator::on_settermprop(int prop, void *val, void *user) {
    auto *self = static_cast<Emulator *>(user);
    const auto *v = static_cast<const VTermValue *>(val);
    if (prop == VTERM_PROP_CURSORVISIBLE) {
        self->cursor_visible_ = v->boolean != 0;
    } else if (prop == VTERM_PROP_TITLE || prop == VTERM_PROP_ICONNAME) {
        ++self->title_changes_;
    }
    return 1;
}

// libvterm calls this for a row that leaves the top of the screen. The cells are turned into text
// at once because the buffer belongs to libvterm; colours are not kept. The oldest row comes first
// in scrollback_.
int Emulator::on_pushline(int cols, const void *cells, void *user) {
    auto *self = static_cast<Emulator *>(user);
    const auto *c = static_cast<const VTermScreenCell *>(cells);
    std::string line;
    for (int i = 0; i < cols; ++i) {
        line += to_cell(c[i]).text;
    }
    self->scrollback_.push_back(rstrip(line));
    return 1;
}

Emulator::Emulator(int rows, int cols) : vt_(vterm_new(rows, cols)), rows_(rows), cols_(cols) {
    vterm_set_utf8(vt_.get(), 1);
    screen_ = vterm_obtain_screen(vt_.get());
    state_ = vterm_obtain_state(vt_.get());
    // libvterm keeps the pointer to this table rather than a copy, so the table has to outlive the
    // constructor. Callbacks left null by the value initialisation are skipped.
    static const VTermScreenCallbacks callbacks = [] {
        VTermScreenCallbacks cb{};
        cb.settermprop = [](VTermProp prop, VTermValue *val, void *user) {
            return on_settermprop(prop, val, user);
        };
        cb.sb_pushline = [](int cols, const VTermScreenCell *cells, void *user) {
            return on_pushline(cols, cells, user);
        };
        return cb;
    }();
    // The object's own address becomes the user pointer of the callbacks, so an Emulator must stay
    // where it was built.
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    // The screen has to be reset once before its cells are used.
    vterm_screen_reset(screen_, 1);
    cursor_visible_ = true;
}

Emulator::~Emulator() = default;

// The parser keeps its state between calls, so an escape sequence or a UTF-8 character may be
// split over two feeds. The test for zero stops the loop if nothing is consumed.
void Emulator::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t n = vterm_input_write(vt_.get(), bytes.data(), bytes.size());
        if (n == 0) {
            break;
        }
        bytes.remove_prefix(n);
    }
}

// The stored size must change together with libvterm's, because grid takes its loop bounds from
// it.
void Emulator::resize(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
    vterm_set_size(vt_.get(), rows, cols);
}

// Builds an independent copy that later output does not alter. Cells are appended row by row, so
// with 80 columns row 2, column 5 (from 0) lands at 2 * 80 + 5 = 165.
Grid Emulator::grid() const {
    Grid g;
    g.rows = rows_;
    g.cols = cols_;
    g.cursor_visible = cursor_visible_;
    g.cells.reserve(static_cast<std::size_t>(rows_ * cols_));
    for (int r = 0; r < rows_; ++r) {
        for (int c = 0; c < cols_; ++c) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
            g.cells.push_back(to_cell(cell));
        }
    }
    return g;
}

// The pen is the colour the next printed character would get. It can differ from the colours of
// all cells on the screen, which is how colours left set at exit can be noticed.
Colour Emulator::pen_fg() const {
    VTermValue v{};
    vterm_state_get_penattr(state_, VTERM_ATTR_FOREGROUND, &v);
    return to_colour(v.color);
}

Colour Emulator::pen_bg() const {
    VTermValue v{};
    vterm_state_get_penattr(state_, VTERM_ATTR_BACKGROUND, &v);
    return to_colour(v.color);
}

// ---------------------------------------------------------------- TempDir

TempDir::TempDir() {
    // mkdtemp overwrites the six X characters in place, so it needs a writable string, and the
    // final name is known only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "kaflo-e2e-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(std::string_view name, std::string_view bytes) const {
    const std::filesystem::path p = path_ / name;
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the test flushes the buffer, so a write that fails only at that point, on a
    // full disk for instance, is still reported.
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + p.string());
    }
    return p.string();
}

// ---------------------------------------------------------------- Kaflo

namespace {

// Owns both ends of a pipe. An end set to -1 is closed, so closing twice is harmless and the
// destructor closes what is left. Copying is disabled because two owners would close the same
// descriptor. Close-on-exec keeps the ends out of the tested program.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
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
};

// Also returns true on a hangup or an error, which poll reports unasked. pump needs this: it must
// go on to read to discover that the output has ended. An interrupted call starts again with the
// full wait.
bool wait_readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int r = ::poll(&p, 1, ms);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        return r > 0;
    }
}

// Continues after short writes and interruptions, and gives up silently on other errors. Keys
// typed to a program that has gone are therefore dropped, and the test learns of it from its next
// wait.
void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t w = ::write(fd, bytes.data(), bytes.size());
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(w));
    }
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void run_child(Pipe &go, Pipe &ready, bool typed_before, const char *stdin_path,
                            char *const argv[], char *const envp[]) {
    // The child's own copy of the write end must go, or the read that waits for the end of go
    // would never see it.
    go.close_write();
    ready.close_read();
    char byte = 0;
    // Holds the child until the parent has read the untouched terminal modes and sent its byte.
    while (::read(go.read, &byte, 1) < 0 && errno == EINTR) {
    }
    if (typed_before) {
        // Take the keys without echo, and only once they are all in the
        // input queue give the terminal back its modes: the program then
        // finds them waiting, as if typed before it started.
        termios cooked{};
        ::tcgetattr(STDIN_FILENO, &cooked);
        termios raw = cooked;
        // Without canonical mode the terminal counts as readable as soon as a byte arrives, not
        // just after a newline, which the poll below depends on.
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
        // Tells the parent that echo is off. Keys written earlier would be echoed and turn up in
        // the recorded output.
        if (::write(ready.write, "r", 1) != 1) {
            ::_exit(126);
        }
        // The parent writes the keys, then closes its end of go.
        while (::read(go.read, &byte, 1) > 0 || errno == EINTR) {
        }
        // Only waits for the keys to show up in the input queue. They are not read here, so the
        // program still gets them.
        pollfd p{STDIN_FILENO, POLLIN, 0};
        ::poll(&p, 1, Kaflo::timeout_ms);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &cooked);
    }
    // This comes after the handling of the keys, which needs standard input to be the terminal
    // still.
    if (stdin_path != nullptr) {
        const int fd = ::open(stdin_path, O_RDONLY);
        // Status 126 stands for a failed preparation and 127 for a failed exec, so exit_status_
        // tells them apart from the program's usual results.
        if (fd < 0) {
            ::_exit(126);
        }
        ::dup2(fd, STDIN_FILENO);
        ::close(fd);
    }
    ::execve(kaflo_binary(), argv, envp);
    ::_exit(127);
}

} // namespace

const char *kaflo_binary() {
    return KAFLO_BINARY;
}

Kaflo::Kaflo(Options options) : emulator_(options.rows, options.cols) {
    // Everything the child needs is made before the fork.
    std::vector<std::string> args;
    args.emplace_back(kaflo_binary());
    for (const std::string &a : options.args) {
        args.push_back(a);
    }
    // The pointers refer to the strings in args, so they are collected only once that vector is
    // complete: a later push_back could move the strings. The environment below is built in the
    // same two steps.
    std::vector<char *> argv;
    for (std::string &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string_view v = *e;
        // These variables would let the tester's own terminal influence colours and size. TERM is
        // then fixed, and COLORTERM is set only when the options give a value that is not empty.
        if (v.starts_with("TERM=") || v.starts_with("COLORTERM=") || v.starts_with("LINES=") ||
            v.starts_with("COLUMNS=")) {
            continue;
        }
        env.emplace_back(v);
    }
    env.emplace_back("TERM=xterm-256color");
    if (options.colorterm && !options.colorterm->empty()) {
        env.push_back("COLORTERM=" + *options.colorterm);
    }
    std::vector<char *> envp;
    for (std::string &e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    Pipe go;
    Pipe ready;
    const bool typed_before = !options.typed_before_start.empty();
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(options.rows);
    ws.ws_col = static_cast<unsigned short>(options.cols);
    // The child gets the terminal as standard input, output and error, with the window size
    // already set when the program first asks for it.
    pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ < 0) {
        throw std::runtime_error(std::string("forkpty failed: ") + std::strerror(errno));
    }
    if (pid_ == 0) {
        run_child(go, ready, typed_before,
                  options.stdin_path ? options.stdin_path->c_str() : nullptr, argv.data(),
                  envp.data());
    }
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    // With the parent's copy of ready's write end closed, a child that dies early causes a hangup
    // there, and the wait below ends at once instead of running to the timeout.
    go.close_read();
    ready.close_write();
    // The child waits for the go, so these are the modes the program finds.
    ::tcgetattr(master_, &modes_before_);
    write_all(go.write, "g");
    if (typed_before) {
        if (wait_readable(ready.read, timeout_ms)) {
            write_all(master_, options.typed_before_start);
        }
    }
    // Must follow the writing of the keys, because the end of go is what tells the child that they
    // have all been sent. Without early keys it has no effect on the child, which needs only the
    // one byte.
    go.close_write();
}

Kaflo::~Kaflo() {
    // A reaped process is left alone because its number may have been given to another one.
    // Otherwise the child is killed and waited for, so that a failed test leaves no process or
    // zombie behind.
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (master_ >= 0) {
        ::close(master_);
    }
}

void Kaflo::type(std::string_view keys) {
    write_all(master_, keys);
}

void Kaflo::send_signal(int sig) {
    if (!reaped_) {
        ::kill(pid_, sig);
    }
}

void Kaflo::resize(int rows, int cols) {
    // The emulator changes first, because the ioctl makes the kernel signal the program, and what
    // it then redraws must meet a screen of the new size. Output not yet read is interpreted at
    // the new size too.
    emulator_.resize(rows, cols);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ::ioctl(master_, TIOCSWINSZ, &ws);
}

// Cuts the stream at the markers so that the screen is copied exactly at the end of an update,
// even if one read holds several. For A, begin, B, end, C the first round feeds A and begin, the
// second feeds B and end and stores a picture, and C is fed after the loop. in_picture_ lasts
// between calls, so an update may span many reads.
void Kaflo::take(std::string_view chunk) {
    raw_ += chunk;
    pending_ += chunk;
    for (;;) {
        const std::size_t begin = pending_.find(picture_begin);
        const std::size_t end = pending_.find(picture_end);
        if (begin == std::string::npos && end == std::string::npos) {
            break;
        }
        // A marker that is not found gives npos, the largest value, so it compares as later than
        // one that is present.
        const bool is_end = end < begin;
        const std::size_t upto = (is_end ? end : begin) + picture_end.size();
        emulator_.feed(std::string_view(pending_).substr(0, upto));
        pending_.erase(0, upto);
        if (!is_end) {
            in_picture_ = true;
        } else if (in_picture_) {
            // The end of an update that nothing opened (the one the exit
            // sends in case an interruption left one open) is no picture.
            in_picture_ = false;
            pictures_.push_back(emulator_.grid());
        }
    }
    // Bytes that may be the start of a marker wait for the next chunk; otherwise a marker split
    // between two reads would be missed. The rest is fed now, so the screen is current outside
    // updates as well.
    const std::size_t keep = partial_marker(pending_);
    emulator_.feed(std::string_view(pending_).substr(0, pending_.size() - keep));
    pending_.erase(0, pending_.size() - keep);
}

// Waits up to wait_ms for the first bytes, then takes what is ready without waiting again. One
// call can therefore add several pictures, or none.
void Kaflo::pump(int wait_ms) {
    if (output_ended_) {
        return;
    }
    if (!wait_readable(master_, wait_ms)) {
        return;
    }
    std::string buf(read_chunk, '\0');
    for (;;) {
        const ssize_t n = ::read(master_, buf.data(), buf.size());
        if (n > 0) {
            take(std::string_view(buf.data(), static_cast<std::size_t>(n)));
            // A read with nothing available would block, so readiness is tested again before each
            // further read.
            if (!wait_readable(master_, 0)) {
                return;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // EIO: every process has closed the terminal.
        output_ended_ = true;
        // No more bytes can complete a held-back marker, so they go to the screen as they are. An
        // update still open here yields no picture.
        emulator_.feed(pending_);
        pending_.clear();
        return;
    }
}

std::string Kaflo::state() const {
    std::ostringstream s;
    s << pictures_.size() << " picture(s) shown; the screen now:\n" << emulator_.grid().dump();
    return s.str();
}

testing::AssertionResult Kaflo::wait_until(const std::function<bool(const Kaflo &)> &done,
                                           std::string_view what) {
    const auto end = deadline();
    for (;;) {
        // The condition is tested before the clock and the end of the output, so it still counts
        // when the program's last bytes fulfil it. It can also succeed at once on what was read
        // before.
        if (done(*this)) {
            return testing::AssertionSuccess();
        }
        if (Clock::now() > end || output_ended_) {
            return testing::AssertionFailure() << (output_ended_ ? "the output ended" : "timed out")
                                               << " waiting for " << what << "; " << state();
        }
        pump(poll_slice_ms);
    }
}

// n is the total since the start, not a number of further pictures: with 3 shown, wait_pictures(4)
// waits for one more.
testing::AssertionResult Kaflo::wait_pictures(std::size_t n) {
    std::ostringstream what;
    what << n << " picture(s)";
    return wait_until([n](const Kaflo &k) { return k.pictures().size() >= n; }, what.str());
}

bool Kaflo::waits_for_key() const {
    // The program blocks in pselect6 on the keyboard with no timeout only
    // when it waits for a key; its pauses have a timeout, its key tests a
    // zero one.
    std::ifstream in("/proc/" + std::to_string(pid_) + "/syscall");
    long nr = -1;
    std::string nfds, readfds, writefds, exceptfds, timeout;
    // The kernel gives the call number and then its arguments in hexadecimal. For a process that
    // is running it writes a word instead, so reading the number fails and the answer is no, as it
    // is when the file cannot be read.
    if (!(in >> nr >> nfds >> readfds >> writefds >> exceptfds >> timeout)) {
        return false;
    }
    // A select on zero descriptors is a plain sleep, so nfds must not be zero either.
    return nr == SYS_pselect6 && nfds != "0x0" && timeout == "0x0";
}

testing::AssertionResult Kaflo::wait_key_wait() {
    testing::AssertionResult r =
        wait_until([](const Kaflo &k) { return k.waits_for_key(); }, "the wait for a key");
    if (!r) {
        // This is a fresh reading, so it may differ from the one that the last test of the
        // condition saw.
        std::ifstream in("/proc/" + std::to_string(pid_) + "/syscall");
        std::string now;
        std::getline(in, now);
        r << "\n/proc/" << pid_ << "/syscall: '" << now << "' (pselect6 is " << SYS_pselect6
          << "; a key wait has a null timeout, the 5th argument)";
    }
    return r;
}

testing::AssertionResult Kaflo::wait_exit() {
    const auto end = deadline();
    // The output is drained before the process is waited for, because a program blocked on a full
    // terminal buffer would never exit.
    while (!output_ended_) {
        if (Clock::now() > end) {
            return testing::AssertionFailure() << "timed out waiting for the end; " << state();
        }
        pump(poll_slice_ms);
    }
    while (!reaped_) {
        int status = 0;
        // WNOHANG returns 0 while the program still runs, so the one deadline set above limits
        // this phase too. After success reaped_ is set, and a second call returns at once.
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            if (WIFEXITED(status)) {
                exit_status_ = WEXITSTATUS(status);
            } else if (WIFSIGNALED(status)) {
                end_signal_ = WTERMSIG(status);
            }
            break;
        }
        if (r < 0 && errno != EINTR) {
            return testing::AssertionFailure() << "waitpid: " << std::strerror(errno);
        }
        if (Clock::now() > end) {
            return testing::AssertionFailure()
                   << "the output ended but the program did not; " << state();
        }
        ::usleep(poll_slice_ms * 1000);
    }
    return testing::AssertionSuccess();
}

// Reads through the master side, as the constructor did for modes_before_, so the two can be
// compared with same_modes.
std::optional<termios> Kaflo::modes_now() const {
    termios t{};
    if (::tcgetattr(master_, &t) != 0) {
        return std::nullopt;
    }
    return t;
}

// Judges by the background of the top-left cell alone, which may be either of two greys, a palette
// entry or a direct RGB value. The grid must have at least one cell.
bool is_playback(const Grid &g) {
    const Colour &bg = g.cell(0, 0).bg;
    return bg == grey16 || bg == grey_rgb;
}

// Copies the matching pictures in the order they were shown, so an index here is not an index into
// k.pictures().
std::vector<Grid> playback_pictures(const Kaflo &k) {
    std::vector<Grid> out;
    for (const Grid &g : k.pictures()) {
        if (is_playback(g)) {
            out.push_back(g);
        }
    }
    return out;
}

// Compares field by field, since the padding in the structure may differ between equal settings.
// The speeds are read through their accessor functions.
bool same_modes(const termios &a, const termios &b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

std::string describe_modes(const termios &t) {
    std::ostringstream s;
    // The flags are printed in hexadecimal and the two counts in decimal. The casts matter: the
    // control characters are of a character type and would be printed as raw bytes.
    s << std::hex << "iflag " << t.c_iflag << " oflag " << t.c_oflag << " cflag " << t.c_cflag
      << " lflag " << t.c_lflag << std::dec << " VMIN " << static_cast<int>(t.c_cc[VMIN])
      << " VTIME " << static_cast<int>(t.c_cc[VTIME]);
    return s.str();
}

// One string per screen row, with the left margin included and no blanks at the end, the form that
// row_text returns. An empty string stands for a blank row. The list is built at the first call,
// and the reference stays valid.
const std::vector<std::string> &banner_rows() {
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

// Rows in the same form as banner_rows. The accented letter takes two bytes in UTF-8 but one cell,
// so the length of that string is one more than its width on the screen.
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

} // namespace kaflo_e2e
