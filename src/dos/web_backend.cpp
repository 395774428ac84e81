#include "web_backend.h"

#include "machine.h"

#include <cerrno>

namespace dos {
namespace {

// The key a run that stops takes for the one it waits for.
constexpr int key_when_stopping = ' ';

class WebBackend final : public Backend {
  public:
    WebBackend(Page &page, int first_shown, int first_number)
        : page_(page), first_shown_(first_shown), pictures_(first_number - 1) {}

    pc::ScreenSize before_clear(pc::TextScreen & /*screen*/) override {
        return pc::TextScreen::pc_size;
    }

    void pause(pc::TextScreen &screen, std::uint16_t ms) override {
        // Counted before the test, so skipped pictures keep their numbers: with first_shown_ 5,
        // pictures 1 to 4 return at once and 5 is drawn.
        ++pictures_;
        if (pictures_ >= first_shown_ && !page_.stopping()) {
            page_.picture(screen, pictures_, ms);
        }
    }

    bool key_waiting() override {
        // A read error stops the playback as a key does (the program would
        // go on with empty pictures), as kaflo-render does.
        return read_error_met() || page_.stopping() || page_.key_waiting();
    }

    int take_key(pc::TextScreen &screen) override {
        const int key = page_.stopping() ? -1 : page_.take_key(screen, pictures_);
        return key < 0 ? key_when_stopping : key;
    }

    std::unique_ptr<pc::TextReader> open(const char *name) override {
        std::unique_ptr<pc::ByteSource> source = page_.open(name);
        if (!source) {
            errno = ENOENT;
            return nullptr;
        }
        return std::make_unique<pc::TextReader>(std::move(source));
    }

    [[nodiscard]] int pictures() const { return pictures_; }

  private:
    Page &page_;
    int first_shown_;
    int pictures_;
};

} // namespace

PageRun run_on_page(int (*program)(int, char **), int argc, char **argv, Page &page,
                    int first_shown, int first_number) {
    WebBackend b(page, first_shown, first_number);
    ProgramRun once = run_once(program, argc, argv, b);
    PageRun run;
    run.status = once.status;
    run.pictures = b.pictures();
    run.read_error = once.read_error;
    run.last = std::move(once.last);
    return run;
}

} // namespace dos
