// kaflo-render's failures: one line on stderr naming the file or argument
// and what is wrong, a non-zero status, and no output file left behind.
#include "run_render.h"

#include "harness.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kaflo_test {
namespace {

namespace fs = std::filesystem;

// Runs kaflo-render as a child process in a folder of prepared files and checks its exit status,
// its stderr and the names in the folder afterwards. A table of bad command lines drives the first
// test: placeholders are expanded per case, and the status a case expects also decides whether the
// usage hint must follow its message. Further tests start with an older output in place, which has
// to survive a failed run and a run ended by a signal. Each case or signal gets a folder of its
// own, and its names are recorded once everything the test itself creates is there.
constexpr int failure = 1;
// A case with this status must also print usage_hint as a second line; a case with status 1 must
// not.
constexpr int usage = 2;
const std::string usage_hint = "Try 'kaflo-render --help' for more.\n";

// A PSF2 header (32 bytes, little-endian) for glyphs of the given width.
std::string psf2_header(unsigned width, unsigned height, unsigned count) {
    // The magic is 4 bytes and the seven fields below are 4 bytes each, which makes the 32 that
    // the second field gives as the header's size.
    std::string h = "\x72\xB5\x4A\x86";
    // The fifth field is the bytes of one glyph, with each pixel row rounded up to whole bytes.
    // For 12 by 16 pixels a row takes (12 + 7) / 8 = 2 bytes and a glyph 32, so 256 glyphs take
    // the 8192 bytes that wide.psf appends. That file is therefore complete, and its width is all
    // there is to refuse.
    for (const unsigned v : {0U, 32U, 0U, count, height * ((width + 7) / 8), height, width}) {
        for (int i = 0; i < 4; ++i) {
            // The lowest byte goes first: a count of 256 is written as 00 01 00 00.
            h += static_cast<char>((v >> (8 * i)) & 0xFF);
        }
    }
    return h;
}

// The files every case starts with; none of them is an output.
struct Fixtures {
    TempDir dir;
    Fixtures() {
        // Six lines and no line end after the last make six pictures at a height of 1. The case
        // that asks for picture 7 relies on that count.
        dir.file("anim.txt", "one\ntwo\nthree\nfour\nfive\nsix");
        dir.file("not-a-font.psf", "this is a text file, not a font\n");
        // The length of 4 is needed because the header holds a zero byte, at which a plain C
        // string would stop after two bytes. The header promises 256 glyphs of 16 bytes, 4096 in
        // all, and only the three bytes "abc" follow.
        dir.file("short.psf", std::string("\x36\x04\x00\x10", 4) + "abc");
        dir.file("wide.psf", psf2_header(12, 16, 256) + std::string(8192, 0));
        // The first four bytes are a proper gzip start, so the file is taken for gzip and the
        // fault is found only while unpacking. The length is given here too because of the zero
        // byte.
        dir.file("damaged.psf.gz", std::string("\x1F\x8B\x08\x00", 4) + std::string(64, '\x55'));
        fs::create_directory(dir.path() / "folder.gif");
        // The link's target is relative, so it resolves inside the fixtures' folder. Its name ends
        // in .cast, an accepted output kind, so the case gets as far as the comparison with the
        // input.
        fs::create_symlink("anim.txt", dir.path() / "anim.cast");
        // The name has to end in .gif so that the same path can be given as both output and font.
        // The expected message is about the same file and not about a bad font, so the comparison
        // has to come before the font is read.
        dir.file("font.gif", "a font by its name, were it one");
    }
    // Only builds the path and creates nothing, so a test can use it for a file that must be
    // missing or for one it makes itself.
    [[nodiscard]] std::string out(const std::string &name) const {
        return (dir.path() / name).string();
    }
    // The text with every "{dir}" made the fixtures' folder.
    [[nodiscard]] std::string expand(std::string text) const {
        const std::string key = "{dir}";
        // Replaces every occurrence, since a message can name two files, as "{dir}/font.gif: the
        // same file as the input {dir}/font.gif" does. The search goes on from the start of the
        // text just inserted, so the loop ends only if the folder's own path does not contain
        // "{dir}".
        for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
            text.replace(at, key.size(), dir.path().string());
        }
        return text;
    }
    // A set, because a directory is listed in no particular order and two listings must compare
    // equal. It holds names only and does not look into subfolders, so a changed content does not
    // show here; tests that care about content read the file as well.
    [[nodiscard]] std::set<std::string> names() const {
        std::set<std::string> n;
        for (const auto &e : fs::directory_iterator(dir.path())) {
            n.insert(e.path().filename().string());
        }
        return n;
    }
};

// One bad command line and what must come of it. The last two members have defaults, so most rows
// of the table leave them out.
struct Case {
    std::string what;
    std::vector<std::string> args; // "{dir}" is the fixtures' folder
    int status;
    std::string message;      // after "kaflo-render: ", the first line
    bool prefix_only = false; // the message only starts so (zlib's words follow)
    // Null means the usual render_binary(); the missing default font needs a binary of its own.
    const char *binary = nullptr;
};

// clang-format off
const std::vector<Case> cases = {
    // The animation.
    {"missing animation", {"-o", "{dir}/o.gif", "{dir}/nope.txt", "1"},
     failure, "{dir}/nope.txt: No such file or directory"},
    {"animation is a folder", {"-o", "{dir}/o.gif", "{dir}", "1"},
     failure, "{dir}: Is a directory"},
    {"animation cannot be read", {"-o", "{dir}/o.cast", "/proc/self/mem", "1"},
     failure, "/proc/self/mem: read error"},
    {"a picture past the last", {"-o", "{dir}/o.png", "--picture", "7", "{dir}/anim.txt", "1"},
     failure, "{dir}/anim.txt: has 6 pictures, no picture 7"},
    // The output.
    {"output in a missing folder", {"-o", "{dir}/none/o.gif", "{dir}/anim.txt", "1"},
     failure, "{dir}/none/o.gif: cannot be written: No such file or directory"},
    {"output is a folder", {"-o", "{dir}/folder.gif", "{dir}/anim.txt", "1"},
     failure, "{dir}/folder.gif: Is a directory"},
    {"SVG in a missing folder", {"-o", "{dir}/none/o.svg", "{dir}/anim.txt", "1"},
     failure, "{dir}/none/o.svg: cannot be written: No such file or directory"},
    {"WebP in a missing folder", {"-o", "{dir}/none/o.webp", "{dir}/anim.txt", "1"},
     failure, "{dir}/none/o.webp: cannot be written: No such file or directory"},
    {"MP4 in a missing folder", {"-o", "{dir}/none/o.mp4", "{dir}/anim.txt", "1"},
     failure, "{dir}/none/o.mp4: cannot be written: No such file or directory"},
    {"WebM under a file", {"-o", "{dir}/anim.txt/o.webm", "{dir}/anim.txt", "1"},
     failure, "{dir}/anim.txt/o.webm: cannot be written: Not a directory"},
    {"no output", {"{dir}/anim.txt", "1"},
     usage, "no output file: give one with -o FILE (.gif, .png, .cast, .svg, .webp, .mp4 or .webm)"},
    {"output is the animation by a symlink", {"-o", "{dir}/anim.cast", "{dir}/anim.txt", "1"},
     usage, "{dir}/anim.cast: the same file as the input {dir}/anim.txt"},
    {"output is the font", {"-o", "{dir}/font.gif", "--font", "{dir}/font.gif", "{dir}/anim.txt", "1"},
     usage, "{dir}/font.gif: the same file as the input {dir}/font.gif"},
    {"output of no known kind", {"-o", "{dir}/o.jpg", "{dir}/anim.txt", "1"},
     usage, "output '{dir}/o.jpg': the name must end in .gif, .png, .cast, .svg, .webp, .mp4 or .webm"},
    // The font.
    {"missing font", {"-o", "{dir}/o.gif", "--font", "{dir}/nope.psf", "{dir}/anim.txt", "1"},
     failure, "{dir}/nope.psf: No such file or directory"},
    {"not a font", {"-o", "{dir}/o.png", "--font", "{dir}/not-a-font.psf", "{dir}/anim.txt", "1"},
     failure, "{dir}/not-a-font.psf: not a PSF console font"},
    {"truncated font", {"-o", "{dir}/o.gif", "--font", "{dir}/short.psf", "{dir}/anim.txt", "1"},
     failure, "{dir}/short.psf: truncated: the glyphs end early"},
    {"font too wide", {"-o", "{dir}/o.gif", "--font", "{dir}/wide.psf", "{dir}/anim.txt", "1"},
     failure, "{dir}/wide.psf: glyphs 12 pixels wide; only 8-pixel fonts draw the text screen"},
    {"damaged gzip font", {"-o", "{dir}/o.gif", "--font", "{dir}/damaged.psf.gz", "{dir}/anim.txt", "1"},
     failure, "{dir}/damaged.psf.gz: damaged gzip data (", true},
    {"missing default font", {"-o", "{dir}/o.gif", "{dir}/anim.txt", "1"},
     failure, "/nonexistent/consolefonts/default8x16.psf.gz: missing: the default font comes with "
              "Debian's package console-data; install it or give a font with --font",
     false, render_binary_without_font()},
    // The numbers.
    {"height not a number", {"-o", "{dir}/o.gif", "{dir}/anim.txt", "tall"},
     usage, "height 'tall': not a number from -32768 to 32767"},
    {"height past 16 bits", {"-o", "{dir}/o.gif", "{dir}/anim.txt", "40000"},
     usage, "height '40000': not a number from -32768 to 32767"},
    {"height of 0", {"-o", "{dir}/o.gif", "{dir}/anim.txt", "0"},
     usage, "height '0': a picture needs at least 1 line"},
    {"negative height", {"-o", "{dir}/o.gif", "--", "{dir}/anim.txt", "-3"},
     usage, "height '-3': a picture needs at least 1 line"},
    {"rate not a number", {"-o", "{dir}/o.gif", "{dir}/anim.txt", "1", "fast"},
     usage, "fps 'fast': not a number from -32768 to 32767"},
    {"negative rate without --", {"-o", "{dir}/o.gif", "{dir}/anim.txt", "1", "-5"},
     usage, "unknown option '-5' (put -- before a negative rate)"},
    {"scale of 0", {"-o", "{dir}/o.gif", "--scale", "0", "{dir}/anim.txt", "1"},
     usage, "--scale '0': a whole number from 1 to 8 is needed"},
    {"scale too large", {"-o", "{dir}/o.gif", "--scale", "9", "{dir}/anim.txt", "1"},
     usage, "--scale '9': a whole number from 1 to 8 is needed"},
    {"loop past 16 bits", {"-o", "{dir}/o.gif", "--loop", "65536", "{dir}/anim.txt", "1"},
     usage, "--loop '65536': a whole number from 0 to 65535 is needed"},
    {"loop past a WebP's count", {"-o", "{dir}/o.webp", "--loop", "65535", "{dir}/anim.txt", "1"},
     usage, "--loop '65535': a .webp plays at most 65534 times again"},
    {"quality of 0", {"-o", "{dir}/o.mp4", "--quality", "0", "{dir}/anim.txt", "1"},
     usage, "--quality '0': a whole number from 1 to 100 is needed"},
    {"quality past 100", {"-o", "{dir}/o.webm", "--quality", "101", "{dir}/anim.txt", "1"},
     usage, "--quality '101': a whole number from 1 to 100 is needed"},
    {"picture 0", {"-o", "{dir}/o.png", "--picture", "0", "{dir}/anim.txt", "1"},
     usage, "--picture '0': a whole number from 1 to 18446744073709551615 is needed"},
    {"picture with trailing text", {"-o", "{dir}/o.png", "--picture", "2x", "{dir}/anim.txt", "1"},
     usage, "--picture '2x': a whole number from 1 to 18446744073709551615 is needed"},
    // The command line.
    {"one argument", {"-o", "{dir}/o.gif", "{dir}/anim.txt"},
     usage, "the animation and the height of its pictures are needed"},
    {"four arguments", {"-o", "{dir}/o.gif", "{dir}/anim.txt", "1", "2", "3"},
     usage, "too many arguments"},
    {"unknown option", {"-o", "{dir}/o.gif", "--fast", "{dir}/anim.txt", "1"},
     usage, "unknown option '--fast'"},
    {"option without its value", {"{dir}/anim.txt", "1", "-o"},
     usage, "option '-o' needs a value"},
    {"picture for a GIF", {"-o", "{dir}/o.gif", "--picture", "2", "{dir}/anim.txt", "1"},
     usage, "--picture is for a .png output"},
    {"loop for a PNG", {"-o", "{dir}/o.png", "--loop", "2", "{dir}/anim.txt", "1"},
     usage, "--loop is for a .gif, .svg or .webp output"},
    {"loop for a video", {"-o", "{dir}/o.mp4", "--loop", "2", "{dir}/anim.txt", "1"},
     usage, "--loop is for a .gif, .svg or .webp output"},
    {"hold for a PNG", {"-o", "{dir}/o.png", "--hold", "2", "{dir}/anim.txt", "1"},
     usage, "--hold is for a .gif, .svg, .webp, .mp4 or .webm output"},
    {"quality for a GIF", {"-o", "{dir}/o.gif", "--quality", "50", "{dir}/anim.txt", "1"},
     usage, "--quality is for a .mp4 or .webm output"},
    {"quality for a WebP", {"-o", "{dir}/o.webp", "--quality", "50", "{dir}/anim.txt", "1"},
     usage, "--quality is for a .mp4 or .webm output"},
    {"scale for a cast", {"-o", "{dir}/o.cast", "--scale", "2", "{dir}/anim.txt", "1"},
     usage, "--font, --8-dot and --scale are for pictures, not a .cast output"},
    {"picture and banner", {"-o", "{dir}/o.png", "--picture", "2", "--banner", "{dir}/anim.txt", "1"},
     usage, "--picture and --banner: a .png holds one picture, choose one"},
};
// clang-format on

TEST(RenderFailures, OneLineNamingTheFaultAStatusAndNoFileLeft) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Fixtures f;
        // Taken after the fixtures are made and before the run, so any difference later is the
        // program's doing.
        const std::set<std::string> before = f.names();
        std::vector<std::string> args;
        for (const std::string &a : c.args) {
            args.push_back(f.expand(a));
        }
        const RenderRun run = run_render(args, c.binary != nullptr ? c.binary : render_binary());
        EXPECT_EQ(run.status, c.status) << run.err;
        const std::string first = "kaflo-render: " + f.expand(c.message);
        if (c.prefix_only) {
            // Searching backwards from position 0 can match only there, so this tests that stderr
            // starts with the text.
            EXPECT_EQ(run.err.rfind(first, 0), 0U) << run.err;
            // The first line end must also be the last character, which keeps the message to one
            // line although its ending is not compared.
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        } else {
            // The whole of stderr is compared, so an extra warning fails the case too. A usage
            // error has two lines, the message and the hint; any other failure has the message
            // alone.
            EXPECT_EQ(run.err, first + "\n" + (c.status == usage ? usage_hint : "")) << run.err;
        }
        // Equal sets mean both that no partial output was left and that no fixture was removed.
        EXPECT_EQ(f.names(), before);
    }
}

TEST(RenderFailures, AnOlderOutputStaysAsItWas) {
    const Fixtures f;
    const std::string old = f.dir.file("old.gif", "an older picture");
    // The animation does not exist, so the run fails although its output path is valid and already
    // taken.
    const RenderRun run = run_render({"-o", old, f.out("nope.txt"), "1"});
    EXPECT_EQ(run.status, failure);
    EXPECT_EQ(read_file(old), "an older picture");
}

// Whether process pid holds a file of dir open that has no name there: the
// unnamed temporary file of its output.
bool holds_unnamed_file(int pid, const fs::path &dir) {
    // With an error code, a process that has already gone gives an empty listing and the answer
    // false instead of an exception.
    std::error_code error;
    for (const fs::directory_entry &fd :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        // A descriptor closed since the listing gives an empty string, which the test below
        // rejects.
        const std::string target = fs::read_symlink(fd.path(), error).string();
        // Linux shows an open file without a name as a path ending in " (deleted)". The slash
        // after the folder keeps a sibling whose name merely starts the same from matching, as
        // /tmp/ab would match /tmp/abc. The comparison is of text, so dir must be spelled as the
        // kernel reports it.
        if (target.starts_with(dir.string() + "/") && target.ends_with(" (deleted)")) {
            return true;
        }
    }
    return false;
}

// Whatever ends the program, even a kill -9, nothing of its output is left.
TEST(RenderFailures, ASignalLeavesNothingOfTheUnfinishedOutput) {
    // SIGKILL cannot be caught, so no cleanup code can run for it; only a file that never had a
    // name vanishes by itself.
    for (const int sig : {SIGTERM, SIGINT, SIGKILL}) {
        SCOPED_TRACE(sig);
        const Fixtures f;
        const std::string fifo = f.out("fifo");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const std::string old = f.dir.file("o.gif", "an older picture");
        // The FIFO and the older output are already there and count as names that must remain.
        const std::set<std::string> before = f.names();
        // Opening a FIFO with no writer waits: the output is open then.
        const int pid = start_render({"-o", old, fifo, "1"});
        bool writing = false;
        // Polls every 10 ms for up to about 10 seconds, because the child needs an unknown time to
        // open its output.
        for (int i = 0; i < 1000 && !writing; ++i) {
            writing = holds_unnamed_file(pid, f.dir.path());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // An EXPECT and not an ASSERT: returning here would skip the kill and the wait below and
        // leave the child blocked on the FIFO.
        EXPECT_TRUE(writing);
        EXPECT_EQ(f.names(), before) << "the temporary file has a name";
        ::kill(pid, sig);
        // The folder is looked at again only after the child has been waited for, so it can no
        // longer change anything there.
        const RenderRun run = wait_render(pid);
        // The child must die of the signal itself, not catch it and exit with a status.
        EXPECT_EQ(run.signal, sig);
        EXPECT_EQ(f.names(), before);
        EXPECT_EQ(read_file(old), "an older picture");
    }
}

TEST(RenderFailures, HelpAndVersionNeedNothingElse) {
    EXPECT_EQ(run_render({"--help"}).status, 0);
    // Four arguments without an output would otherwise be a usage error, so this shows that help
    // is answered before the arguments are checked.
    EXPECT_EQ(run_render({"-h", "no", "such", "thing", "here"}).status, 0);
    EXPECT_EQ(run_render({"--version"}).status, 0);
}

} // namespace
} // namespace kaflo_test
