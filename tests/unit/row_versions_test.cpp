// What the screen tells a view about its rows, and the view's use of it: a
// render looks only at the rows changed since the last one, and a row it
// passes over is still right on the terminal, after a clear and the same
// rows written again, a scroll, a new size, an invalidated terminal, or
// another screen.
#include "pc/text_screen.h"
#include "tty/sequences.h"
#include "view/terminal_view.h"

#include "emulator.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using pc::ScreenSize;
using pc::TextScreen;
using view::Charset;
using view::TerminalView;

constexpr pc::attr::Attr playback = 0x70;
constexpr pc::attr::Attr banner = 0x0F;
constexpr ScreenSize term{80, 25};

// The rows whose version moved past `since`.
std::vector<int> changed_rows(const TextScreen &s, std::uint64_t since) {
    std::vector<int> rows;
    for (int r = 0; r < s.size().rows; ++r) {
        if (s.row_version(r) > since) {
            rows.push_back(r);
        }
    }
    return rows;
}

std::vector<int> every_row() {
    std::vector<int> rows(static_cast<std::size_t>(term.rows));
    for (int r = 0; r < term.rows; ++r) {
        rows[static_cast<std::size_t>(r)] = r;
    }
    return rows;
}

// Each case starts from a screen cleared in the playback pen with "top\n"
// and "middle\n" on rows 0 and 1 and the cursor on row 2.
struct VersionCase {
    const char *name;
    std::function<void(TextScreen &)> act;
    std::vector<int> changed;
};

TEST(RowVersions, OnlyTheRowsAChangeReachesMove) {
    const std::vector<VersionCase> cases = {
        {"text on one row", [](TextScreen &s) { s.write("abc"); }, {2}},
        {"text over two rows", [](TextScreen &s) { s.write(std::string(85, 'x')); }, {2, 3}},
        {"a line end alone", [](TextScreen &s) { s.write("\n\r\b\a"); }, {}},
        {"a tab", [](TextScreen &s) { s.write("\t"); }, {2}},
        {"a character from outside", [](TextScreen &s) { s.put_unicode(U'é'); }, {2}},
        {"a clear in the same pen: the blank rows stay",
         [](TextScreen &s) { s.clear(playback, false); },
         {0, 1}},
        {"a clear in another pen", [](TextScreen &s) { s.clear(banner, false); }, every_row()},
        {"a clear in the terminal's own pen", [](TextScreen &s) { s.clear(playback, true); },
         every_row()},
        {"a scroll moves every row", [](TextScreen &s) { s.write(std::string(30, '\n')); },
         every_row()},
        {"a new size",
         [](TextScreen &s) {
             s.set_size({90, 25});
         },
         every_row()},
        {"the same size", [](TextScreen &s) { s.set_size(term); }, {}},
    };
    for (const VersionCase &c : cases) {
        TextScreen s(term);
        s.clear(playback, false);
        s.write("top\nmiddle\n");
        const std::uint64_t before = s.version();
        c.act(s);
        EXPECT_EQ(changed_rows(s, before), c.changed) << c.name;
    }
}

TEST(RowVersions, EveryScreenAndEveryCopyHasItsOwnIdentity) {
    const TextScreen a;
    const TextScreen b;
    const TextScreen copy = a; // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_NE(a.identity(), b.identity());
    EXPECT_NE(a.identity(), copy.identity());
}

std::string render(TerminalView &v, TextScreen &s) {
    std::string out;
    v.render(s, out);
    return out;
}

const std::string nothing_sent =
    std::string(tty::seq::begin_update) + std::string(tty::seq::end_update);

// A picture of the animation kind: a clear, then its lines.
void picture(TextScreen &s, const std::vector<std::string> &lines) {
    s.clear(playback, false);
    for (const std::string &l : lines) {
        s.write(l + "\n");
    }
}

TEST(RowVersions, TheSamePictureAgainSendsNothing) {
    TextScreen s(term);
    TerminalView v(Charset::utf8(), {}, term);
    const std::vector<std::string> lines = {"one", "two", "three"};
    picture(s, lines);
    render(v, s);
    picture(s, lines);
    EXPECT_EQ(render(v, s), nothing_sent);
}

// The terminal after each step shows what a view that has never drawn
// before would draw there: the rows passed over are right.
struct ViewCase {
    const char *name;
    // What happens between the first picture and the second; may change the
    // emulator (another program drew) and the view.
    std::function<void(TextScreen &, TerminalView &, kaflo_test::Emulator &)> between;
};

TEST(RowVersions, RowsPassedOverAreRightOnTheTerminal) {
    const std::vector<ViewCase> cases = {
        {"a row written, then cleared",
         [](TextScreen &s, TerminalView &v, kaflo_test::Emulator &vt) {
             s.write("\n\n\n\nlast row left");
             vt.feed(render(v, s));
             s.clear(playback, false);
         }},
        {"another program drew, then a continue",
         [](TextScreen & /*s*/, TerminalView &v, kaflo_test::Emulator &vt) {
             vt.feed("\x1b[21;1Hshell prompt $ ");
             v.invalidate();
         }},
        {"the terminal resized and back",
         [](TextScreen & /*s*/, TerminalView &v, kaflo_test::Emulator &vt) {
             vt.feed("\x1b[24;70Hresized");
             v.set_size({60, 20});
             v.set_size(term);
         }},
        {"a scroll",
         [](TextScreen &s, TerminalView & /*v*/, kaflo_test::Emulator & /*vt*/) {
             s.write(std::string(30, '\n') + "scrolled");
         }},
        {"the text mode grew and shrank",
         [](TextScreen &s, TerminalView &v, kaflo_test::Emulator &vt) {
             s.set_size({100, 30});
             s.write("wide");
             vt.feed(render(v, s));
             s.set_size(term);
         }},
    };
    const std::vector<std::string> first = {"alpha", "beta", "gamma", "delta"};
    const std::vector<std::string> second = {"alpha", "BETA", "gamma"};
    for (const ViewCase &c : cases) {
        TextScreen s(term);
        TerminalView v(Charset::utf8(), {}, term);
        kaflo_test::Emulator vt(term.rows, term.cols);
        vt.feed("\x1b[?7l");
        picture(s, first);
        vt.feed(render(v, s));
        c.between(s, v, vt);
        for (const char *step : {"after the change", "after the next picture"}) {
            vt.feed(render(v, s));
            TerminalView fresh_view(Charset::utf8(), {}, term);
            kaflo_test::Emulator fresh(term.rows, term.cols);
            fresh.feed("\x1b[?7l");
            fresh.feed(render(fresh_view, s));
            for (int r = 0; r < term.rows; ++r) {
                EXPECT_EQ(vt.row_text(r), fresh.row_text(r))
                    << c.name << ", " << step << ", row " << r;
            }
            picture(s, second);
        }
    }
}

TEST(RowVersions, AnotherScreenIsDrawnWholeWhateverItsVersions) {
    TextScreen a(term);
    TextScreen b(term);
    picture(a, {"screen a", "same row"});
    picture(b, {"screen b", "same row"});
    TerminalView v(Charset::utf8(), {}, term);
    kaflo_test::Emulator vt(term.rows, term.cols);
    vt.feed("\x1b[?7l");
    vt.feed(render(v, a));
    // A copy that then changes, rendered in turn with its original.
    TextScreen copy = a;
    copy.write("copy's own");
    vt.feed(render(v, copy));
    vt.feed(render(v, b));
    EXPECT_EQ(vt.row_text(0), "screen b");
    EXPECT_EQ(vt.row_text(2), "");
    vt.feed(render(v, a));
    EXPECT_EQ(vt.row_text(0), "screen a");
    EXPECT_EQ(vt.row_text(2), "");
}

} // namespace
