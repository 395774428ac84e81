#include "machine.h"

#include "backend.h"

#include "pc/formatted.h"
#include "pc/scan.h"
#include "pc/typed_text.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace dos {
namespace {

// The machine, made at its first use; and a plain pointer to it, which the
// services the program calls for every line (fgets, printf) take without
// the check of a function's static.
Machine *current_machine = nullptr;
std::unique_ptr<Machine> &the_machine() {
    static std::unique_ptr<Machine> m = std::make_unique<Machine>();
    current_machine = m.get();
    return m;
}

// The back end of the run in progress; none outside run_once.
Backend *run_backend = nullptr;

// The run's back end while it lasts, also when an exception cuts the run
// short (a recorder that cannot write).
class RunBackend {
  public:
    explicit RunBackend(Backend &backend) { run_backend = &backend; }
    ~RunBackend() { run_backend = nullptr; }
    RunBackend(const RunBackend &) = delete;
    RunBackend &operator=(const RunBackend &) = delete;
};

// A machine as at a program's start.
void restart_machine() {
    the_machine() = std::make_unique<Machine>();
    current_machine = the_machine().get();
}

// Prints text the user typed, in the locale's encoding.
void print_typed(pc::TextScreen &screen, std::string_view text) {
    for (const pc::typed_text::Piece &p : pc::typed_text::split(text)) {
        if (p.ch != 0) {
            screen.put_unicode(p.ch);
        } else {
            screen.write(p.bytes);
        }
    }
}

// printf of the program's own texts, which are code page 437; a string
// argument (the file name of the open error) is as the user typed it.
int print_formatted(pc::TextScreen &screen, const char *format, va_list args) {
    int n = 0;
    for (const pc::FormattedPart &part : pc::formatted(format, args)) {
        n += static_cast<int>(part.text.size());
        if (part.from_string_argument) {
            print_typed(screen, part.text);
        } else {
            screen.write(part.text);
        }
    }
    return n;
}

// A program on a back end with no keyboard that has polled it and read
// nothing since: no key can come and no end of the file, so its playback
// could never end.
bool could_never_end(const Machine &m, const Backend &b) {
    return !b.has_keyboard() && m.polled && !m.read_since_poll;
}

} // namespace

Machine &machine() {
    return current_machine != nullptr ? *current_machine : *the_machine();
}

Backend &backend() {
    if (run_backend != nullptr) {
        return *run_backend;
    }
    if (Backend *linked = linked_backend()) {
        return *linked;
    }
    std::fputs("dos: a DOS service called outside a run: dos::run_once gives the machine its "
               "back end\n",
               stderr);
    std::abort();
}

bool read_error_met() {
    for (const auto &f : machine().files) {
        if (f->reader->error()) {
            return true;
        }
    }
    return false;
}

ProgramRun run_once(int (*program)(int, char **), int argc, char **argv, Backend &backend) {
    if (run_backend != nullptr) {
        std::fputs("dos: run_once called within a run: the machine runs one program at a time\n",
                   stderr);
        std::abort();
    }
    restart_machine();
    const RunBackend during_run(backend);
    ProgramRun run;
    run.status = program(argc, argv);
    run.read_error = read_error_met();
    run.last = machine().screen;
    restart_machine();
    return run;
}

std::unique_ptr<pc::TextReader> open_reader(int fd, pc::TextReader::Waiter wait) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        // Set after close, which may change errno itself.
        errno = EISDIR;
        return nullptr;
    }
    return std::make_unique<pc::TextReader>(fd, wait);
}

void clrscr() {
    Machine &m = machine();
    m.screen.set_size(backend().before_clear(m.screen));
    m.screen.clear(m.attr, m.terminal_colours);
}

void textcolor(int c) {
    Machine &m = machine();
    m.attr = pc::attr::with_foreground(m.attr, c);
    m.terminal_colours = false;
}

void textbackground(int c) {
    Machine &m = machine();
    m.attr = pc::attr::with_background(m.attr, c);
    m.terminal_colours = false;
}

namespace {

// What the player prints for every line: no formatting to do, and the line's
// length known when it is the one fgets read.
int print_string(const char *s) {
    Machine &m = machine();
    const std::size_t n = s == m.line ? m.line_length : std::strlen(s);
    m.screen.write({s, n});
    return static_cast<int>(n);
}

bool just_a_string(const char *format) {
    return format[0] == '%' && format[1] == 's' && format[2] == '\0';
}

// The list of arguments that the formatting takes, for the one string.
int print_with_string(const char *format, ...) {
    va_list args;
    va_start(args, format);
    const int n = print_formatted(machine().screen, format, args);
    va_end(args);
    return n;
}

} // namespace

int printf(const char *format, ...) {
    va_list args;
    va_start(args, format);
    const int n = just_a_string(format) ? print_string(va_arg(args, const char *))
                                        : print_formatted(machine().screen, format, args);
    va_end(args);
    return n;
}

int printf(const char *format, const char *s) {
    return just_a_string(format) ? print_string(s) : print_with_string(format, s);
}

int kbhit() {
    Machine &m = machine();
    Backend &b = backend();
    if (b.key_waiting()) {
        return 1;
    }
    // With no keyboard, a second poll with nothing read since the first is
    // a playback that could never end (a height of 0 or less, a file that
    // gives only errors): a key ends it, as the user would.
    const bool never_ends = could_never_end(m, b);
    m.polled = true;
    m.read_since_poll = false;
    return never_ends ? 1 : 0;
}

int getch() {
    return backend().take_key(machine().screen);
}

void delay(std::uint16_t ms) {
    Machine &m = machine();
    Backend &b = backend();
    // The picture of a playback that could never end is the last: the poll
    // after it ends the playback, so its pause (up to 65 s) would only keep
    // the banner waiting. It is shown, and no time is spent.
    b.pause(m.screen, could_never_end(m, b) ? 0 : ms);
}

FILE *fopen(const char *name, const char *mode) {
    if (std::strcmp(mode, "r") != 0 && std::strcmp(mode, "rt") != 0) {
        errno = EINVAL;
        return nullptr;
    }
    std::unique_ptr<pc::TextReader> reader = backend().open(name);
    if (!reader) {
        return nullptr;
    }
    Machine &m = machine();
    // The vector may move its pointers as it grows, but each FILE stays where it is, so pointers
    // returned earlier remain valid.
    m.files.push_back(std::make_unique<FILE>(std::move(reader)));
    return m.files.back().get();
}

char *fgets(char *s, int n, FILE *f) {
    char *const line = f->reader->gets(s, n);
    if (line != nullptr) {
        Machine &m = machine();
        m.line = line;
        m.line_length = f->reader->string_length();
    }
    // A read that meets the end of the file counts too: the playback ends
    // then at its next test of the end, a picture that is not to be cut short.
    if (line != nullptr || f->reader->eof()) {
        machine().read_since_poll = true;
    }
    return line;
}

int feof(FILE *f) {
    return f->reader->eof() ? 1 : 0;
}

int sscanf(const char *text, const char *format, std::int16_t *n) {
    if (std::strcmp(format, "%d") != 0) {
        return 0; // the one conversion this program uses
    }
    return pc::scan_int16(text, *n);
}

} // namespace dos
