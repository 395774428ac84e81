#include "recorder_backend.h"

#include "machine.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace dos {
namespace {

// What the key the program waits for at the end would be; it is discarded.
constexpr int key_taken = ' ';

class RecorderBackend final : public Backend {
  public:
    RecorderBackend(Recorder &recorder, bool keep_banner)
        : recorder_(recorder), keep_banner_(keep_banner) {}

    pc::ScreenSize before_clear(pc::TextScreen & /*screen*/) override {
        return pc::TextScreen::pc_size;
    }

    void pause(pc::TextScreen &screen, std::uint16_t ms) override {
        if (recording_) {
            recorder_.picture(screen, ms);
        }
    }

    bool key_waiting() override {
        // After a read error the program would go on with empty pictures
        // until a key, which never comes here: the key stops it, and the
        // error is told.
        return read_error_met() || !recorder_.wants_more();
    }

    int take_key(pc::TextScreen &screen) override {
        if (!keep_banner_ && recording_) {
            kept_ = screen;
        }
        recording_ = keep_banner_;
        return key_taken;
    }

    std::unique_ptr<pc::TextReader> open(const char *name) override {
        const int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
        std::unique_ptr<pc::TextReader> reader = fd < 0 ? nullptr : open_reader(fd);
        if (!reader) {
            open_error_ = errno;
        }
        return reader;
    }

    [[nodiscard]] int open_error() const { return open_error_; }
    [[nodiscard]] const std::optional<pc::TextScreen> &kept() const { return kept_; }

  private:
    Recorder &recorder_;
    bool keep_banner_;
    bool recording_ = true;
    int open_error_ = 0;
    std::optional<pc::TextScreen> kept_;
};

} // namespace

RecordedRun record(int (*program)(int, char **), int argc, char **argv, Recorder &recorder,
                   bool keep_banner) {
    RecorderBackend b(recorder, keep_banner);
    ProgramRun once = run_once(program, argc, argv, b);
    RecordedRun run;
    run.status = once.status;
    run.open_error = b.open_error();
    run.read_error = once.read_error;
    run.last = b.kept() ? *b.kept() : std::move(once.last);
    return run;
}

} // namespace dos
