// The player in a web page: kaflo's own program on the DOS machine's web
// back end, its screen painted into the page's canvas. The page's script
// makes one instance of this module for each <kaflo-player> element, so
// that every player has its machine to itself.
#include "page_imports.h"
#include "picture_index.h"
#include "screen_canvas.h"

#include "dos/web_backend.h"
#include "pc/scan.h"
#include "vga/psf_font.h"

#include <emscripten.h>

#include <clocale>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

int kaflo_player(int argc, char *argv[]);

// The VGA font, embedded at build time from console-data (font_bytes.cpp).
extern const unsigned char kaflo_font_bytes[];
extern const unsigned kaflo_font_size;

namespace {

class Download final : public pc::ByteSource {
  public:
    explicit Download(int handle) : handle_(handle) {}
    ~Download() override { kaflo_page_close(handle_); }
    Download(const Download &) = delete;
    Download &operator=(const Download &) = delete;

    long read(std::span<char> into) override {
        constexpr long none_yet = -2;
        for (;;) {
            const long n = kaflo_page_read(handle_, into.data(), static_cast<long>(into.size()));
            if (n != none_yet) {
                return n;
            }
            kaflo_page_wait_bytes(handle_);
        }
    }

  private:
    int handle_;
};

class BrowserPage final : public dos::Page {
  public:
    explicit BrowserPage(web::ScreenCanvas &canvas) : canvas_(canvas) {}

    bool stopping() override { return kaflo_page_stopping() != 0; }

    void picture(const pc::TextScreen &screen, int number, std::uint16_t ms) override {
        show(screen, number, true);
        kaflo_page_delay(ms, number);
    }

    bool key_waiting() override { return kaflo_page_key(0) >= 0; }

    int take_key(const pc::TextScreen &screen, int number) override {
        show(screen, number, false);
        for (;;) {
            const int key = kaflo_page_key(1);
            if (key >= 0) {
                return key;
            }
            if (stopping()) {
                return -1;
            }
            kaflo_page_wait_key();
        }
    }

    std::unique_ptr<pc::ByteSource> open(const char *name) override {
        const int handle = kaflo_page_open(name);
        if (handle <= 0) {
            return nullptr;
        }
        return std::make_unique<Download>(handle);
    }

    // Shows the screen, which holds picture number (0 before the first):
    // a new picture of the playback when picture is true.
    void show(const pc::TextScreen &screen, int number, bool picture) {
        if (stopping()) {
            return;
        }
        const std::span<const vga::Rect> changed = canvas_.draw(screen);
        static_assert(sizeof(vga::Rect) == 4 * sizeof(int));
        kaflo_page_present(canvas_.rgba(), canvas_.width(), canvas_.height(),
                           reinterpret_cast<const int *>(changed.data()),
                           static_cast<int>(changed.size()), number, picture ? 1 : 0);
    }

  private:
    web::ScreenCanvas &canvas_;
};

std::optional<vga::PsfFont> &font() {
    static std::optional<vga::PsfFont> f;
    return f;
}

std::unique_ptr<web::ScreenCanvas> &screen_canvas() {
    static std::unique_ptr<web::ScreenCanvas> c;
    return c;
}

std::string &screen_text() {
    static std::string text;
    return text;
}

std::optional<web::PictureIndex> &picture_index() {
    static std::optional<web::PictureIndex> index;
    return index;
}

// The offsets of the pictures that the last feed found the start of.
std::vector<double> &picture_starts() {
    static std::vector<double> starts;
    return starts;
}

} // namespace

extern "C" {

// Makes the canvas, at one pixel a dot; returns its width.
EMSCRIPTEN_KEEPALIVE int kaflo_web_init() {
    // The page's text (the file's name, in the open error) comes as UTF-8.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    if (!font()) {
        font() = vga::PsfFont::parse({kaflo_font_bytes, kaflo_font_size}, "default8x16.psf");
    }
    screen_canvas() = std::make_unique<web::ScreenCanvas>(*font());
    return screen_canvas()->width();
}

// Runs the program with its command line; the pictures before first_shown
// are passed over, and the first is number first_number (a run on the file
// from where that picture begins). Returns when the program waits first;
// kaflo_page_ended tells its end.
EMSCRIPTEN_KEEPALIVE void kaflo_web_run(int argc, char **argv, int first_shown, int first_number) {
    BrowserPage page(*screen_canvas());
    const dos::PageRun run =
        dos::run_on_page(kaflo_player, argc, argv, page, first_shown, first_number);
    page.show(run.last, run.pictures, false);
    kaflo_page_ended(run.status, run.pictures, run.read_error ? 1 : 0);
}

// Starts counting the pictures of a file for the program's height
// argument (as it reads it: %d); returns 1 when they have no end.
EMSCRIPTEN_KEEPALIVE int kaflo_web_index_begin(const char *height) {
    std::int16_t n = 0;
    if (pc::scan_int16(height, n) != 1) {
        n = 0;
    }
    picture_index().emplace(n);
    return picture_index()->endless() ? 1 : 0;
}

// The file's next size bytes: returns how many pictures begin in them; their
// offsets are at kaflo_web_index_starts(), until the next call.
EMSCRIPTEN_KEEPALIVE int kaflo_web_index_feed(const char *bytes, int size) {
    std::vector<double> &starts = picture_starts();
    starts.clear();
    if (picture_index()) {
        picture_index()->feed({bytes, static_cast<std::size_t>(size)},
                              [&starts](std::int64_t /*number*/, std::uint64_t offset) {
                                  starts.push_back(static_cast<double>(offset));
                              });
    }
    return static_cast<int>(starts.size());
}

EMSCRIPTEN_KEEPALIVE const double *kaflo_web_index_starts() {
    return picture_starts().data();
}

// The pictures of the file once all of it has been fed; -1 while a Ctrl-Z
// has not ended it (more bytes may count).
EMSCRIPTEN_KEEPALIVE double kaflo_web_index_pictures(int all_fed) {
    const std::optional<web::PictureIndex> &index = picture_index();
    if (!index || (all_fed == 0 && !index->ended())) {
        return -1;
    }
    return static_cast<double>(index->pictures());
}

// The screen drawn, as text (ScreenCanvas::text), valid until the next call.
EMSCRIPTEN_KEEPALIVE const char *kaflo_web_text() {
    screen_text() = screen_canvas() ? screen_canvas()->text() : std::string();
    return screen_text().c_str();
}
}
