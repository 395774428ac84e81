#include "recorder.h"

#include "failure.h"

#include "console/attr.h"
#include "console/dos.h"
#include "console/scan.h"
#include "console/textfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

int kaflo_player(int argc, char *argv[]);

namespace dos {

struct FILE {
    explicit FILE(int fd) : reader(fd) {}
    TextReader reader;
};

} // namespace dos

namespace {

// What the key the player waits for at the end would be; it is discarded.
constexpr int key_taken = ' ';

struct Session {
    explicit Session(render::PictureSink &s, bool keep_banner) : sink(s), banner(keep_banner) {}

    render::PictureSink &sink;
    bool banner;
    dos::TextScreen screen{dos::TextScreen::pc_size};
    dos::attr::Attr attr = dos::attr::start;
    bool default_pen = true;
    bool drawing = true; // false once the key is taken, unless the banner is wanted
    std::vector<std::unique_ptr<dos::FILE>> files;
    int open_error = 0;
};

Session *session = nullptr;

} // namespace

namespace dos {

void clrscr() {
    if (session->drawing) {
        session->screen.clear(session->attr, session->default_pen);
    }
}

void textcolor(int c) {
    session->attr = attr::with_foreground(session->attr, c);
    session->default_pen = false;
}

void textbackground(int c) {
    session->attr = attr::with_background(session->attr, c);
    session->default_pen = false;
}

int printf(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text;
    if (std::strcmp(format, "%s") == 0) {
        text = va_arg(args, const char *);
    } else {
        va_list again;
        va_copy(again, args);
        const int n = std::vsnprintf(nullptr, 0, format, args);
        if (n > 0) {
            text.resize(static_cast<std::size_t>(n) + 1);
            std::vsnprintf(text.data(), text.size(), format, again);
            text.resize(static_cast<std::size_t>(n));
        }
        va_end(again);
    }
    va_end(args);
    if (session->drawing) {
        session->screen.write(text);
    }
    return static_cast<int>(text.size());
}

int kbhit() {
    // After a read error the player would go on with empty pictures until a
    // key, which never comes here: the key stops it, and the error is told.
    for (const auto &f : session->files) {
        if (f->reader.error()) {
            return 1;
        }
    }
    return session->sink.wants_more() ? 0 : 1;
}

int getch() {
    session->drawing = session->banner;
    return key_taken;
}

void delay(std::uint16_t ms) {
    if (session->drawing) {
        session->sink.picture(session->screen, ms);
    }
}

FILE *fopen(const char *name, const char *mode) {
    if (std::strcmp(mode, "r") != 0 && std::strcmp(mode, "rt") != 0) {
        session->open_error = EINVAL;
        return nullptr;
    }
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        session->open_error = errno;
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        session->open_error = EISDIR;
        return nullptr;
    }
    session->files.push_back(std::make_unique<FILE>(fd));
    return session->files.back().get();
}

char *fgets(char *s, int n, FILE *f) {
    return f->reader.gets(s, n);
}

int feof(FILE *f) {
    return f->reader.eof() ? 1 : 0;
}

int sscanf(const char *text, const char *format, std::int16_t *n) {
    if (std::strcmp(format, "%d") != 0) {
        return 0;
    }
    return scan_int16(text, *n);
}

} // namespace dos

namespace render {

void play(const Playback &playback, PictureSink &sink) {
    Session s(sink, playback.banner);
    session = &s;
    struct Forget {
        ~Forget() { session = nullptr; }
    } forget;

    std::string name = "kaflo";
    std::string file = playback.file;
    std::string height = playback.height;
    std::string rate = playback.rate.value_or("");
    std::vector<char *> argv = {name.data(), file.data(), height.data()};
    if (playback.rate) {
        argv.push_back(rate.data());
    }
    const int argc = static_cast<int>(argv.size());
    argv.push_back(nullptr);

    if (kaflo_player(argc, argv.data()) != 0) {
        throw Failure(about_errno(playback.file, s.open_error != 0 ? s.open_error : EINVAL));
    }
    for (const auto &f : s.files) {
        if (f->reader.error()) {
            throw Failure(about(playback.file, "read error"));
        }
    }
    sink.end(s.screen, playback.banner);
}

} // namespace render
