// The player where no key can ever come: its output is no terminal (keys
// are read only from the terminal it draws on), or there is no controlling
// terminal to read them from. A playback that reads nothing (a height of 0
// or less) could never end there: it ends as a key would end it, with the
// banner and status 0. Standard input, never the keyboard, changes nothing:
// /dev/null or a pipe that never delivers.
#include "harness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace kaflo_test {
namespace {

constexpr const char *setsid_binary = "/usr/bin/setsid";

enum class Input { dev_null, silent_pipe };

// Standard input for the run: /dev/null, or a FIFO held open for writing
// by the test and never written, a pipe that never delivers and never ends.
class StandardInput {
  public:
    StandardInput(const TempDir &dir, Input input, const std::string &name = "stdin") {
        if (input == Input::dev_null) {
            path_ = "/dev/null";
            return;
        }
        path_ = dir.fifo(name);
        writer_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC); // never waits
    }
    ~StandardInput() {
        if (writer_ >= 0) {
            ::close(writer_);
        }
    }
    StandardInput(const StandardInput &) = delete;
    StandardInput &operator=(const StandardInput &) = delete;

    [[nodiscard]] const std::string &path() const { return path_; }

  private:
    std::string path_;
    int writer_ = -1;
};

const char *name_of(Input input) {
    return input == Input::dev_null ? "/dev/null" : "a silent pipe";
}

TEST(NoKeyboard, OutputToAFileEndsAPlaybackThatReadsNothing) {
    TempDir dir;
    const std::string anim = dir.file("anim.txt", "never read\n");
    for (const Input input : {Input::dev_null, Input::silent_pipe}) {
        // A rate of -1 is a pause of 64.5 s after every picture: the one
        // picture shown is not held that long.
        for (const char *height : {"0", "-5"}) {
            SCOPED_TRACE(testing::Message() << name_of(input) << ", height " << height);
            const StandardInput in(dir, input, std::string("stdin") + height);
            Options o;
            o.args = {anim, height, "-1"};
            o.stdin_path = in.path();
            o.stdout_path = (dir.path() / "out.txt").string();
            Kaflo k(o);
            ASSERT_TRUE(k.wait_exit()) << "still playing";
            EXPECT_EQ(k.exit_status(), success_status);
            const std::string out = read_file(*o.stdout_path);
            EXPECT_NE(out.find("MoRiBaN"), std::string::npos) << "no banner: " << out;
            EXPECT_EQ(out.find("never read"), std::string::npos) << out;
        }
    }
}

// The screen is the terminal's, read through libvterm, but the player is in
// a session of its own: /dev/tty opens nothing, no key can come.
TEST(NoKeyboard, NoControllingTerminalEndsAPlaybackThatReadsNothing) {
    struct stat st {};
    if (::stat(setsid_binary, &st) != 0) {
        GTEST_SKIP() << setsid_binary << " (util-linux) is missing";
    }
    TempDir dir;
    const std::string anim = dir.file("anim.txt", "never read\n");
    for (const Input input : {Input::dev_null, Input::silent_pipe}) {
        SCOPED_TRACE(name_of(input));
        const StandardInput in(dir, input);
        Options o;
        o.command = {setsid_binary, "--wait", kaflo_binary(), anim, "-5"};
        o.stdin_path = in.path();
        Kaflo k(o);
        ASSERT_TRUE(k.wait_exit()) << "still playing";
        EXPECT_EQ(k.exit_status(), success_status);
        EXPECT_TRUE(shows_banner(k.screen().grid())) << k.screen().grid().dump();
        EXPECT_TRUE(k.screen().grid().all_in(white16, black16)) << k.screen().grid().dump();
    }
}

// Where keys can come, nothing changes: only a key ends it (the control of
// the two above; Keys.HeightZeroShowsEmptyPicturesUntilAKey shows the rest).
TEST(NoKeyboard, AKeyboardStillWaitsForItsKey) {
    TempDir dir;
    const StandardInput in(dir, Input::dev_null);
    Options o;
    o.args = {dir.file("anim.txt", "never read\n"), "-5"};
    o.stdin_path = in.path();
    Kaflo k(o);
    ASSERT_TRUE(k.wait_pictures(3));
    EXPECT_FALSE(k.exit_status().has_value());
    k.type("q");
    ASSERT_TRUE(k.wait_exit());
    EXPECT_EQ(k.exit_status(), success_status);
    EXPECT_TRUE(shows_banner(k.screen().grid())) << k.screen().grid().dump();
}

} // namespace
} // namespace kaflo_test
