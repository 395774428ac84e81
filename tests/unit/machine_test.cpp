// The DOS machine on a back end of the test's own: what the services do
// with the screen, which of them reach the back end and when, the files the
// back end opens, a fresh machine for every run, and a service called
// outside a run refused. No terminal, no pty.
#include "dos/backend.h"
#include "dos/dos.h"
#include "dos/machine.h"
#include "screen_rows.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Notes every call the machine makes, with the screen's first row where it
// shows the screen.
class FakeBackend final : public dos::Backend {
  public:
    pc::ScreenSize before_clear(pc::TextScreen & /*screen*/) override {
        calls.emplace_back("clear");
        return size;
    }

    void pause(pc::TextScreen &screen, std::uint16_t ms) override {
        calls.push_back("pause " + std::to_string(ms) + ": " + row_text(screen, 0));
        if (throws_at_pause) {
            throw std::runtime_error("the recorder cannot write");
        }
    }

    bool key_waiting() override {
        calls.emplace_back("key?");
        const bool waiting = !keys_waiting.empty() && keys_waiting.front();
        if (!keys_waiting.empty()) {
            keys_waiting.erase(keys_waiting.begin());
        }
        return waiting;
    }

    int take_key(pc::TextScreen &screen) override {
        calls.push_back("take key: " + row_text(screen, 0));
        return key;
    }

    [[nodiscard]] bool has_keyboard() const override { return keyboard; }

    std::unique_ptr<pc::TextReader> open(const char *name) override {
        calls.push_back(std::string("open ") + name);
        if (file == nullptr) {
            errno = ENOENT;
            return nullptr;
        }
        return std::make_unique<pc::TextReader>(*file);
    }

    pc::ScreenSize size = pc::TextScreen::pc_size;
    std::vector<bool> keys_waiting;
    int key = 'q';
    const std::string *file = nullptr;
    bool throws_at_pause = false;
    bool keyboard = true;
    std::vector<std::string> calls;
};

dos::ProgramRun run(int (*program)(int, char **), FakeBackend &backend) {
    std::string name = "program";
    char *argv[] = {name.data(), nullptr};
    return dos::run_once(program, 1, argv, backend);
}

int draws_and_waits(int /*argc*/, char ** /*argv*/) {
    dos::textcolor(4);
    dos::clrscr();
    dos::printf("%s", "hello ");
    dos::printf("x=%d", 5);
    int looks = 0;
    while (dos::kbhit() == 0) {
        ++looks;
        dos::delay(100);
    }
    return dos::getch() + looks * 1000;
}

TEST(Machine, TheServicesReachTheBackEndInTheProgramsOrder) {
    FakeBackend backend;
    backend.keys_waiting = {false, false, true};
    const dos::ProgramRun r = run(draws_and_waits, backend);
    EXPECT_EQ(backend.calls,
              (std::vector<std::string>{"clear", "key?", "pause 100: hello x=5", "key?",
                                        "pause 100: hello x=5", "key?", "take key: hello x=5"}));
    EXPECT_EQ(r.status, 'q' + 2000);
    EXPECT_EQ(row_text(r.last, 0), "hello x=5");
    EXPECT_EQ(r.last.at(0, 6).a, pc::attr::with_foreground(pc::attr::start, 4));
    EXPECT_EQ(r.last.at(0, 6).flags & pc::Cell::terminal_colours, 0);
    EXPECT_EQ(r.last.col(), 9);
    EXPECT_FALSE(r.read_error);
}

// The player's loop, for a height of `height` lines: the pictures it showed
// (`never` of them stands for a playback that does not end).
int height = 0;
constexpr int never = 100;
int plays(int /*argc*/, char ** /*argv*/) {
    dos::FILE *f = dos::fopen("anim.txt", "r");
    char line[100];
    int pictures = 0;
    while (dos::feof(f) == 0 && dos::kbhit() == 0 && pictures < never) {
        dos::clrscr();
        for (int i = 0; i < height && dos::feof(f) == 0; ++i) {
            dos::fgets(line, sizeof line, f);
        }
        dos::delay(100);
        ++pictures;
    }
    dos::getch();
    return pictures;
}

// Where no key can come, a playback that reads nothing could never end: the
// second poll with nothing read between reports a key, and the picture
// before it is shown with no pause (it can only be the last). One that reads
// goes on to the file's end with every pause, the empty picture of the read
// that meets the end too; with a keyboard, only a key ends it.
TEST(Machine, APlaybackThatCouldNeverEndEndsWhereNoKeyCanCome) {
    const std::string bytes = "1\n2\n3\n4\n5\n";
    struct Case {
        int height;
        bool keyboard;
        std::vector<bool> keys;
        int pictures;
        int pauses_of_100;
    };
    for (const Case &c :
         {Case{0, false, {}, 1, 0}, Case{-5, false, {}, 1, 0}, Case{1, false, {}, 6, 6},
          Case{2, false, {}, 3, 3}, Case{0, true, {false, false, false, true}, 3, 3}}) {
        SCOPED_TRACE(testing::Message() << "height " << c.height << ", keyboard " << c.keyboard);
        FakeBackend backend;
        backend.file = &bytes;
        backend.keyboard = c.keyboard;
        backend.keys_waiting = c.keys;
        height = c.height;
        EXPECT_EQ(run(plays, backend).status, c.pictures);
        int pauses_of_100 = 0;
        int pauses = 0;
        for (const std::string &call : backend.calls) {
            pauses += call.starts_with("pause ") ? 1 : 0;
            pauses_of_100 += call.starts_with("pause 100:") ? 1 : 0;
        }
        EXPECT_EQ(pauses, c.pictures) << "every picture shown";
        EXPECT_EQ(pauses_of_100, c.pauses_of_100);
    }
}

int clears_twice(int /*argc*/, char ** /*argv*/) {
    dos::printf("before");
    dos::clrscr();
    dos::printf("after");
    dos::delay(0);
    return 0;
}

TEST(Machine, ClrscrTakesTheTextModeTheBackEndGives) {
    FakeBackend backend;
    backend.size = {132, 43};
    const dos::ProgramRun r = run(clears_twice, backend);
    EXPECT_EQ(r.last.size(), (pc::ScreenSize{132, 43}));
    EXPECT_EQ(row_text(r.last, 0), "after") << "blank, the cursor home";
    EXPECT_EQ(backend.calls, (std::vector<std::string>{"clear", "pause 0: after"}));
}

int reads_its_file(int /*argc*/, char ** /*argv*/) {
    if (dos::fopen("anim.txt", "w") != nullptr || errno != EINVAL) {
        return 1; // only reading, refused before the back end is asked
    }
    dos::FILE *f = dos::fopen("anim.txt", "r");
    if (f == nullptr) {
        return 2;
    }
    char line[100];
    while (dos::feof(f) == 0) {
        if (dos::fgets(line, sizeof line, f) != nullptr) {
            dos::printf("[%s]", line);
        }
    }
    std::int16_t n = 0;
    return dos::sscanf(" 42", "%d", &n) == 1 ? n : 3;
}

TEST(Machine, FilesAreOpenedByTheBackEndAndReadAsDosTextFiles) {
    FakeBackend backend;
    const std::string bytes = "one\r\ntwo\x1A unread";
    backend.file = &bytes;
    const dos::ProgramRun r = run(reads_its_file, backend);
    EXPECT_EQ(r.status, 42);
    EXPECT_EQ(backend.calls, std::vector<std::string>{"open anim.txt"});
    EXPECT_EQ(row_text(r.last, 0), "[one");
    EXPECT_EQ(row_text(r.last, 1), "][two]");
}

TEST(Machine, AFileTheBackEndCannotOpenIsNone) {
    FakeBackend backend;
    EXPECT_EQ(run(reads_its_file, backend).status, 2);
}

int sets_colours(int /*argc*/, char ** /*argv*/) {
    const int fresh = dos::machine().attr == pc::attr::start && dos::machine().files.empty() &&
                              dos::machine().screen.col() == 0
                          ? 1
                          : 0;
    dos::textbackground(1);
    dos::textcolor(14);
    dos::fopen("anim.txt", "r");
    dos::printf("set");
    return fresh;
}

TEST(Machine, EveryRunStartsOnAFreshMachine) {
    const std::string bytes = "x\n";
    for (int i = 0; i < 2; ++i) {
        FakeBackend backend;
        backend.file = &bytes;
        EXPECT_EQ(run(sets_colours, backend).status, 1) << "run " << i;
    }
}

int draws_once(int /*argc*/, char ** /*argv*/) {
    dos::clrscr();
    dos::delay(10);
    return 0;
}

TEST(MachineDeathTest, AServiceOutsideARunIsRefused) {
    const char *told = "a DOS service called outside a run";
    EXPECT_DEATH(dos::clrscr(), told);
    FakeBackend backend;
    run(draws_once, backend);
    EXPECT_DEATH(dos::delay(10), told) << "after a run";
    backend.throws_at_pause = true;
    EXPECT_THROW(run(draws_once, backend), std::runtime_error);
    EXPECT_DEATH(dos::kbhit(), told) << "after a run an exception cut short";
}

FakeBackend *outer = nullptr;

int runs_another(int /*argc*/, char ** /*argv*/) {
    return run(draws_once, *outer).status;
}

TEST(MachineDeathTest, OneRunAtATime) {
    FakeBackend backend;
    outer = &backend;
    EXPECT_DEATH(run(runs_another, backend), "one program at a time");
}

} // namespace
