// The DOS machine on a POSIX terminal: the player's back end. The screen is
// shown through a view of it (the terminal's, or plain rows where the
// output is no terminal), keys come from the controlling terminal, and the
// signals that concern the terminal (a resize, Ctrl-Z, a continue) are
// handled wherever the program waits.
#include "backend.h"
#include "machine.h"

#include "tty/terminal.h"
#include "view/charset.h"
#include "view/plain_view.h"
#include "view/sgr.h"
#include "view/terminal_view.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <variant>

namespace dos {
namespace {

namespace terminal = tty::terminal;

// At a pause of 0 the pictures gather up to this much before they are sent:
// little, so that the terminal's side works through one piece while the next
// is drawn (a pty hands its reader 4 KiB at a time); with much more the two
// wait for each other (docs/performance.md, figure 1).
constexpr std::size_t flush_between_pictures = std::size_t{4} * 1024;
// What exit(-1) gives: the status of a run that could not finish.
constexpr int gone_status = 255;

pc::ScreenSize terminal_size() {
    const terminal::Size s = terminal::size();
    return {s.cols, s.rows};
}

class TerminalBackend final : public Backend {
  public:
    TerminalBackend() : view_(make_view()) {}

    pc::ScreenSize before_clear(pc::TextScreen &screen) override {
        if (events_check_.due()) {
            handle_events(screen);
        }
        if (out_.size() >= flush_between_pictures) {
            send();
        }
        if (const auto *t = std::get_if<view::TerminalView>(&view_)) {
            // The text mode follows the terminal, from one picture to the next.
            return pc::TextScreen::mode_for(t->size());
        }
        return pc::TextScreen::pc_size;
    }

    void pause(pc::TextScreen &screen, std::uint16_t ms) override {
        no_pause_ = ms == 0;
        if (ms == 0) {
            // The end of a picture: it goes into what is to be sent.
            render(screen);
            return;
        }
        flush(screen);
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
                handle_events(screen);
            }
        }
    }

    bool key_waiting() override {
        // Exact at every picture, and most often without a system call.
        if (!terminal::key_may_wait()) {
            return false;
        }
        for (;;) {
            const timespec now{0, 0};
            const terminal::Wait w = terminal::wait_key(&now);
            if (w == terminal::Wait::signal) {
                handle_events(machine().screen);
                continue;
            }
            return w == terminal::Wait::key;
        }
    }

    int take_key(pc::TextScreen &screen) override {
        flush(screen);
        if (!terminal::has_keyboard()) {
            return -1;
        }
        for (;;) {
            const terminal::Wait w = terminal::wait_key(nullptr);
            if (w == terminal::Wait::signal) {
                handle_events(screen);
                continue;
            }
            if (w == terminal::Wait::key) {
                unsigned char b = 0;
                if (terminal::read_key(b) == terminal::Read::gone) {
                    exit_terminal_gone();
                }
                return b;
            }
        }
    }

    // Keys come from the controlling terminal, and only while the output is
    // one (terminal.h): elsewhere, or with no terminal to open, none can.
    [[nodiscard]] bool has_keyboard() const override { return terminal::has_keyboard(); }

    std::unique_ptr<pc::TextReader> open(const char *name) override {
        int fd = -1;
        for (;;) {
            fd = terminal::open_for_reading(name, O_CLOEXEC | O_NOCTTY);
            if (fd >= 0 || errno != EINTR) {
                break;
            }
            handle_events(machine().screen);
        }
        if (fd < 0) {
            return nullptr;
        }
        struct stat st {};
        pc::TextReader::Waiter wait = nullptr;
        if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
            // A pipe or a device may keep a read waiting for long: wait where
            // Ctrl-Z and a resize still get through. The descriptor is our own.
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) {
                wait = wait_for_input;
            }
        }
        return open_reader(fd, wait);
    }

    // The program has returned or called exit: the last screen is shown and
    // the terminal given back.
    void at_exit() {
        pc::TextScreen &screen = machine().screen;
        handle_events(screen);
        flush(screen);
        park_cursor(screen);
        terminal::give_back(true);
    }

  private:
    using View = std::variant<view::TerminalView, view::PlainView>;

    static View make_view() {
        view::Charset charset = view::Charset::for_locale();
        if (!terminal::output_is_terminal()) {
            return view::PlainView(std::move(charset));
        }
        if (!terminal::output_draws()) {
            // The rows a pipe gets; the terminal's output processing is off.
            return view::PlainView(std::move(charset), "\r\n");
        }
        view::TerminalView::Options options;
        options.palette = view::sgr::palette_for(std::getenv("COLORTERM"), std::getenv("NO_COLOR"));
        // An erase carries the pen's colours, not its reverse video.
        options.erase_fills = options.palette != view::sgr::Palette::monochrome &&
                              terminal::capabilities().back_color_erase;
        return view::TerminalView(std::move(charset), options, terminal_size());
    }

    static void wait_for_input(int fd);

    void handle_events(pc::TextScreen &screen) {
        for (;;) {
            const terminal::Events e = terminal::take_events();
            if (!e.resized && !e.stop && !e.continued) {
                return;
            }
            view::TerminalView *const t = std::get_if<view::TerminalView>(&view_);
            if (e.resized && t != nullptr) {
                t->set_size(terminal_size());
            }
            if (e.stop) {
                suspend(screen);
                continue; // the continue it brings is handled next turn
            }
            if (e.continued && t != nullptr) {
                // The shell has had the terminal: it may show anything.
                t->invalidate();
            }
            // Shown again at once, from memory, even in the middle of a pause.
            flush(screen);
        }
    }

    // Ctrl-Z: the picture shown whole and the cursor below it before the
    // shell takes the terminal; returns once the program is continued.
    void suspend(pc::TextScreen &screen) {
        flush(screen);
        park_cursor(screen);
        terminal::suspend();
    }

    void render(pc::TextScreen &screen) {
        std::visit(
            [this, &screen](auto &v) {
                if (v.outdated(screen)) {
                    v.render(screen, out_);
                }
            },
            view_);
        if (const auto *t = std::get_if<view::TerminalView>(&view_)) {
            // Where the cursor goes should the program end while (or after)
            // this is sent: set with it in send.
            park_.clear();
            t->park_cursor(screen, park_);
        }
    }

    // Sends what is drawn: before every wait, and at the end.
    void flush(pc::TextScreen &screen) {
        render(screen);
        send();
    }

    // Where the cursor goes when the terminal is given back now, by the
    // screen's cursor now.
    void park_cursor(const pc::TextScreen &screen) {
        if (const auto *t = std::get_if<view::TerminalView>(&view_)) {
            park_.clear();
            t->park_cursor(screen, park_);
            terminal::set_park(park_);
        }
    }

    // The park goes with what is sent: a fatal signal that comes while or
    // after it is written puts the cursor below the picture the terminal
    // then shows.
    void send() {
        if (!out_.empty()) {
            terminal::set_park(park_);
            if (!terminal::write_out(out_)) {
                exit_terminal_gone();
            }
        }
        out_.clear();
    }

    // The output or the keyboard has gone: nothing more can be shown or
    // read, so the process ends here, the terminal given back.
    [[noreturn]] static void exit_terminal_gone() {
        terminal::give_back(true);
        std::_Exit(gone_status);
    }

    // At a pause of 0 the program clears the screen thousands of times a
    // second: the signals (a resize, a Ctrl-Z, a continue) are looked at
    // every look_every-th picture then, which saves a system call a picture
    // and delays them by that many pictures at most: well under a
    // millisecond at the rates that have no pause. After any real pause
    // every look happens. (The key is looked at before every picture, as the
    // program asks, through key_may_wait.)
    class Throttle {
      public:
        explicit Throttle(const bool &no_pause) : no_pause_(&no_pause) {}
        bool due() {
            if (!*no_pause_) {
                skipped_ = 0;
                return true;
            }
            if (++skipped_ < look_every) {
                return false;
            }
            skipped_ = 0;
            return true;
        }

      private:
        const bool *no_pause_;
        int skipped_ = 0;
    };
    static constexpr int look_every = 16;

    View view_;
    std::string out_;
    std::string park_;      // the park for the last screen rendered into out_
    bool no_pause_ = false; // the last pause was one of 0
    Throttle events_check_{no_pause_};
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

TerminalBackend &terminal_backend() {
    static const bool taken = (take_locale(), terminal::take(), true);
    (void)taken;
    static TerminalBackend b;
    // Registered after b, so it runs before b is destroyed.
    static const bool registered = (std::atexit([] { terminal_backend().at_exit(); }), true);
    (void)registered;
    return b;
}

void TerminalBackend::wait_for_input(int fd) {
    if (terminal::wait_readable(fd) == terminal::Wait::signal) {
        terminal_backend().handle_events(machine().screen);
    }
}

} // namespace

Backend *linked_backend() {
    return &terminal_backend();
}

} // namespace dos
