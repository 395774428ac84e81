#include "dos.h"

#include "attr.h"
#include "charset.h"
#include "formatted.h"
#include "plain_view.h"
#include "scan.h"
#include "terminal.h"
#include "terminal_view.h"
#include "text_screen.h"
#include "textfile.h"
#include "typed_text.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>
#include <vector>

namespace dos {

struct FILE {
    FILE(int fd, TextReader::Waiter wait) : reader(fd, wait) {}
    TextReader reader;
};

namespace {

// At a pause of 0 the pictures gather up to this much before they are sent:
// little, so that the terminal's side works through one piece while the next
// is drawn (a pty hands its reader 4 KiB at a time). With 64 KiB the two
// waited for each other: the player took 1.2-1.8 times as long on a pty
// (scripts/bench, figure 1) for the same bytes and the same CPU time.
constexpr std::size_t flush_between_pictures = std::size_t{4} * 1024;
// What exit(-1) gives: the status of a run that could not finish.
constexpr int gone_status = 255;

ScreenSize terminal_size() {
    const terminal::Size s = terminal::size();
    return {s.cols, s.rows};
}

// The screen in memory and the one view of it that the output gets.
class Console {
  public:
    Console() : view_(make_view()) {
        if (const auto *t = std::get_if<TerminalView>(&view_)) {
            screen_.set_size(TextScreen::mode_for(t->size()));
        }
    }

    void clear() {
        handle_events();
        if (out_.size() >= flush_between_pictures) {
            send();
        }
        if (auto *t = std::get_if<TerminalView>(&view_)) {
            // The text mode follows the terminal, from one picture to the next.
            screen_.set_size(TextScreen::mode_for(t->size()));
        }
        screen_.clear(attr_, default_pen_);
    }

    void set_attr(attr::Attr a) {
        attr_ = a;
        default_pen_ = false;
    }
    [[nodiscard]] attr::Attr attr() const { return attr_; }

    void print(std::string_view text) { screen_.write(text); }

    // Prints text the user typed, in the locale's encoding.
    void print_typed(std::string_view text) {
        for (const typed_text::Piece &p : typed_text::split(text)) {
            if (p.ch != 0) {
                screen_.put_unicode(p.ch);
            } else {
                screen_.write(p.bytes);
            }
        }
    }

    // The end of a picture: it goes into what is to be sent.
    void picture_done() { render(); }

    // Sends what is drawn: before every wait, and at the end.
    void flush() {
        render();
        send();
    }

    void handle_events() {
        for (;;) {
            const terminal::Events e = terminal::take_events();
            if (e.resized) {
                if (auto *t = std::get_if<TerminalView>(&view_)) {
                    t->set_size(terminal_size());
                }
            }
            if (e.stop) {
                flush();
                park_cursor();
                send();
                terminal::suspend();
                continue; // the continue it brings is handled next turn
            }
            if (e.continued) {
                // The shell has had the terminal: it may show anything.
                if (auto *t = std::get_if<TerminalView>(&view_)) {
                    t->invalidate();
                }
            }
            if (!e.resized && !e.stop && !e.continued) {
                return;
            }
            // Shown again at once, from memory, even in the middle of a pause.
            flush();
        }
    }

    void at_exit() {
        handle_events();
        flush();
        park_cursor();
        send();
        terminal::leave(true);
    }

    // The output or the keyboard has gone: nothing more can be shown or read.
    [[noreturn]] void vanish() {
        terminal::leave(true);
        std::_Exit(gone_status);
    }

  private:
    using View = std::variant<TerminalView, PlainView>;

    static View make_view() {
        Charset charset = Charset::for_locale();
        if (!terminal::output_is_terminal()) {
            return PlainView(std::move(charset));
        }
        if (!terminal::output_draws()) {
            // The rows a pipe gets; the terminal's output processing is off.
            return PlainView(std::move(charset), "\r\n");
        }
        TerminalView::Options options;
        options.palette = attr::palette_for(std::getenv("COLORTERM"), std::getenv("NO_COLOR"));
        // An erase carries the pen's colours, not its reverse video.
        options.erase_fills = options.palette != attr::Palette::monochrome &&
                              terminal::capabilities().back_color_erase;
        return TerminalView(std::move(charset), options, terminal_size());
    }

    void render() {
        std::visit(
            [this](auto &v) {
                if (v.outdated(screen_)) {
                    v.render(screen_, out_);
                }
            },
            view_);
    }

    void park_cursor() {
        if (auto *t = std::get_if<TerminalView>(&view_)) {
            t->park_cursor(screen_, out_);
        }
    }

    void send() {
        if (!out_.empty() && !terminal::write_out(out_)) {
            vanish();
        }
        out_.clear();
    }

    TextScreen screen_;
    View view_;
    std::string out_;
    attr::Attr attr_ = attr::start;
    bool default_pen_ = true;
};

// Takes the environment's locale, which says which characters the output
// has (LC_CTYPE) and which encoding the command line is in. A locale that
// is not installed here but whose name says UTF-8 still tells of a UTF-8
// terminal: C.UTF-8 stands in for it.
void take_locale() {
    if (std::setlocale(LC_ALL, "") != nullptr || std::setlocale(LC_CTYPE, "") != nullptr) {
        return;
    }
    const char *name = nullptr;
    for (const char *var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        name = std::getenv(var);
        if (name != nullptr && *name != '\0') {
            break;
        }
    }
    if (name == nullptr) {
        return;
    }
    std::string codeset = name;
    codeset = codeset.substr(codeset.find('.') == std::string::npos ? codeset.size()
                                                                    : codeset.find('.') + 1);
    codeset = codeset.substr(0, codeset.find('@'));
    std::erase(codeset, '-');
    for (char &ch : codeset) {
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    if (codeset == "utf8") {
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }
}

Console &console() {
    static const bool entered = (take_locale(), terminal::enter(), true);
    (void)entered;
    static Console c;
    // Registered after c, so it runs before c is destroyed.
    static const bool registered = (std::atexit([] { console().at_exit(); }), true);
    (void)registered;
    return c;
}

std::vector<std::unique_ptr<FILE>> &open_files() {
    // Closed by the exit of the program, as the streams of the C run-time.
    static std::vector<std::unique_ptr<FILE>> files;
    return files;
}

void wait_for_input(int fd) {
    if (terminal::wait_readable(fd) == terminal::Wait::signal) {
        console().handle_events();
    }
}

} // namespace

void clrscr() {
    console().clear();
}

void textcolor(int c) {
    Console &con = console();
    con.set_attr(attr::with_foreground(con.attr(), c));
}

void textbackground(int c) {
    Console &con = console();
    con.set_attr(attr::with_background(con.attr(), c));
}

int printf(const char *format, ...) {
    va_list args;
    va_start(args, format);
    int n = 0;
    if (std::strcmp(format, "%s") == 0) {
        // What the player prints for every line: no formatting to do.
        const char *s = va_arg(args, const char *);
        n = static_cast<int>(std::strlen(s));
        console().print({s, static_cast<std::size_t>(n)});
    } else {
        // The program's own text is code page 437; a string argument (the
        // file name of the open error) is as the user typed it.
        Console &con = console();
        for (const FormattedPart &part : formatted(format, args)) {
            n += static_cast<int>(part.text.size());
            if (part.from_string_argument) {
                con.print_typed(part.text);
            } else {
                con.print(part.text);
            }
        }
    }
    va_end(args);
    return n;
}

int kbhit() {
    Console &con = console();
    for (;;) {
        const timespec now{0, 0};
        const terminal::Wait w = terminal::wait_key(&now);
        if (w == terminal::Wait::signal) {
            con.handle_events();
            continue;
        }
        return w == terminal::Wait::key ? 1 : 0;
    }
}

int getch() {
    Console &con = console();
    con.flush();
    if (!terminal::has_keyboard()) {
        return -1;
    }
    for (;;) {
        const terminal::Wait w = terminal::wait_key(nullptr);
        if (w == terminal::Wait::signal) {
            con.handle_events();
            continue;
        }
        if (w == terminal::Wait::key) {
            unsigned char b = 0;
            if (terminal::read_key(b) == terminal::Read::gone) {
                con.vanish();
            }
            return b;
        }
    }
}

void delay(std::uint16_t ms) {
    Console &con = console();
    if (ms == 0) {
        con.picture_done();
        return;
    }
    con.flush();
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = deadline - clock::now();
        if (left <= clock::duration::zero()) {
            return;
        }
        const auto secs = std::chrono::duration_cast<std::chrono::seconds>(left);
        const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(left - secs);
        const timespec ts{static_cast<time_t>(secs.count()), static_cast<long>(nanos.count())};
        // Keys are not looked at here: only the time and the signals count.
        if (terminal::wait_signal(&ts) == terminal::Wait::signal) {
            con.handle_events();
        }
    }
}

FILE *fopen(const char *name, const char *mode) {
    if (std::strcmp(mode, "r") != 0 && std::strcmp(mode, "rt") != 0) {
        errno = EINVAL;
        return nullptr;
    }
    Console &con = console();
    int fd = -1;
    for (;;) {
        fd = terminal::open_for_reading(name, O_CLOEXEC | O_NOCTTY);
        if (fd >= 0 || errno != EINTR) {
            break;
        }
        con.handle_events();
    }
    if (fd < 0) {
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return nullptr;
    }
    TextReader::Waiter wait = nullptr;
    if (!S_ISREG(st.st_mode)) {
        // A pipe or a device may keep a read waiting for long: wait where
        // Ctrl-Z and a resize still get through. The descriptor is our own.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) {
            wait = wait_for_input;
        }
    }
    open_files().push_back(std::make_unique<FILE>(fd, wait));
    return open_files().back().get();
}

char *fgets(char *s, int n, FILE *f) {
    return f->reader.gets(s, n);
}

int sscanf(const char *text, const char *format, std::int16_t *n) {
    if (std::strcmp(format, "%d") != 0) {
        return 0; // the one conversion this program uses
    }
    return scan_int16(text, *n);
}

int feof(FILE *f) {
    return f->reader.eof() ? 1 : 0;
}

} // namespace dos
