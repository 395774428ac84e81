// The environment decides what is written: the locale's character set
// (LANG, LC_ALL, LC_CTYPE), a terminal that cannot be drawn on (TERM),
// colour or none (NO_COLOR), and the encoding of the file name in the open
// error. Each case is checked on the bytes sent as well as on the screen.
#include "harness.h"

#include <algorithm>
#include <sstream>

namespace kaflo_test {
namespace {

using Env = std::vector<std::string>;

// What may be in the bytes sent.
enum class Bytes {
    ascii,     // nothing from 0x80 up
    eight_bit, // nothing in 0x80-0x9F, the C1 controls of ISO 8859
    utf8,
};

std::string bad_byte(std::string_view out, Bytes allowed) {
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto b = static_cast<unsigned char>(out[i]);
        if ((allowed == Bytes::ascii && b >= 0x80) ||
            (allowed == Bytes::eight_bit && b >= 0x80 && b < 0xA0)) {
            std::ostringstream s;
            s << "byte 0x" << std::hex << int{b} << " at " << std::dec << i << " in '"
              << out.substr(i < 20 ? 0 : i - 20, 40) << "'";
            return s.str();
        }
    }
    return "";
}

// The environment, with the 8-bit locale's entries where asked for; skips
// the test when that locale cannot be made here.
#define WITH_LATIN1_OR_SKIP(env, latin1)                                                           \
    do {                                                                                           \
        if (latin1) {                                                                              \
            if (!latin1_locale()) {                                                                \
                GTEST_SKIP() << "localedef cannot make fr_FR.ISO-8859-1 (package locales)";        \
            }                                                                                      \
            (env).insert((env).end(), latin1_locale()->begin(), latin1_locale()->end());           \
        }                                                                                          \
    } while (false)

// ------------------------------------------------------------ the locale

struct LocaleCase {
    const char *label;
    Env env;
    bool latin1; // in fr_FR.ISO-8859-1, on an ISO 8859-1 terminal
    Bytes bytes;
    std::vector<std::string> rows; // the first picture, as the terminal shows it
};

// Glyphs of every kind, then what the UTF-8 of ╝ and ╛ and the bytes 0x9B
// and 0x9D would do on an 8-bit terminal: an OSC that renames the window,
// a CSI 6 n that makes the terminal answer as if a key were typed.
const std::string glyph_file = "caf\x82 \xc9\xcd\xbb \xdb\xb0\xb1\xb2 \x01 \x9c\n"
                               "\xbc"
                               "2;PWNED\x07\xbe"
                               "6n\x9b"
                               "31m\x9d"
                               "0;x\n";

class Locale : public testing::TestWithParam<LocaleCase> {};

TEST_P(Locale, GlyphsInItsCharacterSetAndNothingElse) {
    const LocaleCase &c = GetParam();
    Options o;
    o.env = c.env;
    WITH_LATIN1_OR_SKIP(o.env, c.latin1);
    o.encoding = c.latin1 ? Encoding::latin1 : Encoding::utf8;
    TempDir dir;
    o.args = {dir.file("glyphs.txt", glyph_file), "2"};
    Kaflo k(o);
    ASSERT_TRUE(k.wait_key_wait());
    k.type("q");
    ASSERT_TRUE(k.wait_exit());
    EXPECT_EQ(k.exit_status(), success_status);
    EXPECT_EQ(bad_byte(k.output(), c.bytes), "");
    EXPECT_EQ(k.screen().title_changes(), 0);
    const std::vector<Grid> shown = playback_pictures(k);
    ASSERT_FALSE(shown.empty());
    for (std::size_t r = 0; r < c.rows.size(); ++r) {
        EXPECT_EQ(shown[0].row_text(static_cast<int>(r)), c.rows[r]) << shown[0].dump();
    }
    EXPECT_TRUE(shows_banner(k.screen().grid())) << k.screen().grid().dump();
}

const std::vector<std::string> utf8_rows = {
    "caf\u00e9 \u2554\u2550\u2557 \u2588\u2591\u2592\u2593 \u263a \u00a3",
    "\u255d2;PWNED\u255b6n\u00a231m\u00a50;x"};
const std::vector<std::string> ascii_rows = {"cafe +=+ #.:% o L", "+2;PWNED+6nc31mY0;x"};
const std::vector<std::string> latin1_rows = {"caf\u00e9 +=+ #.:% o \u00a3",
                                              "+2;PWNED+6n\u00a231m\u00a50;x"};

INSTANTIATE_TEST_SUITE_P(
    Locales, Locale,
    testing::Values(
        LocaleCase{"CUtf8", {"LANG=C.UTF-8"}, false, Bytes::utf8, utf8_rows},
        LocaleCase{"LangC", {"LANG=C"}, false, Bytes::ascii, ascii_rows},
        LocaleCase{"NoLocaleAtAll", {"LANG"}, false, Bytes::ascii, ascii_rows},
        LocaleCase{"LcAllPosix", {"LC_ALL=POSIX"}, false, Bytes::ascii, ascii_rows},
        // LC_CTYPE over LANG, LC_ALL over both.
        LocaleCase{"LcCtypeOverLang", {"LC_CTYPE=C"}, false, Bytes::ascii, ascii_rows},
        LocaleCase{
            "LcAllOverLcCtype", {"LC_CTYPE=C.UTF-8", "LC_ALL=C"}, false, Bytes::ascii, ascii_rows},
        LocaleCase{
            "LcAllUtf8OverLang", {"LANG=C", "LC_ALL=C.UTF-8"}, false, Bytes::utf8, utf8_rows},
        LocaleCase{"Latin1", {}, true, Bytes::eight_bit, latin1_rows},
        // Not installed here: a UTF-8 one still means a UTF-8 terminal.
        LocaleCase{
            "MissingUtf8Locale", {"LANG=kaflo_NOWHERE.UTF-8"}, false, Bytes::utf8, utf8_rows},
        LocaleCase{"MissingUtf8LocaleOtherSpelling",
                   {"LC_ALL=kaflo_NOWHERE.utf8@euro"},
                   false,
                   Bytes::utf8,
                   utf8_rows},
        LocaleCase{"MissingEightBitLocale",
                   {"LANG=kaflo_NOWHERE.ISO-8859-1"},
                   false,
                   Bytes::ascii,
                   ascii_rows}),
    [](const testing::TestParamInfo<LocaleCase> &info) { return std::string(info.param.label); });

// ------------------------------------------------------------ TERM

struct TermCase {
    const char *label;
    bool glass; // the terminal type made with no cursor addressing; else TERM=dumb
};

class CannotMoveTheCursor : public testing::TestWithParam<TermCase> {};

// The rows a pipe gets, with CR LF since the terminal is in raw mode, and
// no escape sequence at all; the key still ends it.
TEST_P(CannotMoveTheCursor, GetsPlainTextAndNoEscape) {
    Options o;
    if (GetParam().glass) {
        if (!terminal_without_cursor_addressing()) {
            GTEST_SKIP() << "tic cannot make the terminal type";
        }
        o.env = *terminal_without_cursor_addressing();
    } else {
        o.env = {"TERM=dumb"};
    }
    TempDir dir;
    o.args = {dir.file("anim.txt", "one\n\x1b[31mtwo\x82\n"), "1", "50"};
    Kaflo k(o);
    ASSERT_TRUE(k.wait_key_wait());
    k.type("q");
    ASSERT_TRUE(k.wait_exit());
    EXPECT_EQ(k.exit_status(), success_status);
    EXPECT_EQ(k.output().find('\x1b'), std::string::npos) << k.output();
    EXPECT_NE(k.output().find("one\r\n\u2190[31mtwo\u00e9\r\n"), std::string::npos) << k.output();
    EXPECT_NE(k.output().find(banner_rows()[2] + "\r\n"), std::string::npos) << k.output();
    const std::optional<termios> modes = k.modes_now();
    ASSERT_TRUE(modes.has_value());
    EXPECT_TRUE(same_modes(*modes, k.modes_before()));
}

INSTANTIATE_TEST_SUITE_P(Terms, CannotMoveTheCursor,
                         testing::Values(TermCase{"Dumb", false},
                                         TermCase{"NoCursorAddressing", true}),
                         [](const testing::TestParamInfo<TermCase> &info) {
                             return std::string(info.param.label);
                         });

// ------------------------------------------------------------ NO_COLOR

// The parameters of every SGR sequence (CSI ... m) in the output.
std::vector<std::vector<int>> sgr_sequences(std::string_view out) {
    std::vector<std::vector<int>> all;
    for (std::size_t at = out.find("\x1b["); at != std::string_view::npos;
         at = out.find("\x1b[", at + 2)) {
        const std::size_t end = out.find_first_not_of("0123456789;", at + 2);
        if (end == std::string_view::npos || out[end] != 'm') {
            continue;
        }
        std::vector<int> params;
        std::istringstream in(std::string(out.substr(at + 2, end - at - 2)));
        for (std::string p; std::getline(in, p, ';');) {
            params.push_back(p.empty() ? 0 : std::stoi(p));
        }
        all.push_back(params);
    }
    return all;
}

bool is_colour_parameter(int p) {
    return (p >= 30 && p <= 49) || (p >= 90 && p <= 107);
}

struct ColourCase {
    const char *label;
    Env env;
    bool colours;
};

class NoColor : public testing::TestWithParam<ColourCase> {};

TEST_P(NoColor, MonochromeAsThePcsMonochromeAdapter) {
    const ColourCase &c = GetParam();
    Options o;
    o.env = c.env;
    TempDir dir;
    o.args = {dir.file("anim.txt", "pictured\n"), "1"};
    Kaflo k(o);
    ASSERT_TRUE(k.wait_key_wait());
    k.type("q");
    ASSERT_TRUE(k.wait_exit());
    bool any_colour = false;
    for (const std::vector<int> &params : sgr_sequences(k.output())) {
        any_colour = any_colour || std::any_of(params.begin(), params.end(), is_colour_parameter);
    }
    EXPECT_EQ(any_colour, c.colours) << k.output();
    if (c.colours) {
        return;
    }
    // The picture in reverse video, the banner in bold, in the terminal's
    // own colours.
    const auto picture = std::find_if(k.pictures().begin(), k.pictures().end(),
                                      [](const Grid &g) { return g.row_text(0) == "pictured"; });
    ASSERT_NE(picture, k.pictures().end());
    EXPECT_TRUE(picture->all_in(Colour::terminal_default(), Colour::terminal_default()))
        << picture->dump();
    const std::vector<std::string> rows = banner_rows();
    EXPECT_TRUE(shows_banner(k.screen().grid()));
    const int col = static_cast<int>(rows[2].find('.'));
    EXPECT_TRUE(k.screen().cell(2, col).attrs.bold);
    EXPECT_FALSE(k.screen().cell(2, col).attrs.reverse);
    EXPECT_TRUE(k.screen().grid().all_in(Colour::terminal_default(), Colour::terminal_default()));
}

INSTANTIATE_TEST_SUITE_P(
    Colours, NoColor,
    testing::Values(ColourCase{"Set", {"NO_COLOR=1"}, false},
                    ColourCase{"SetOverTruecolor", {"NO_COLOR=yes", "COLORTERM=truecolor"}, false},
                    ColourCase{"Empty", {"NO_COLOR="}, true}, ColourCase{"Unset", {}, true}),
    [](const testing::TestParamInfo<ColourCase> &info) { return std::string(info.param.label); });

// The picture's cells are reverse video: seen on the emulator, cell by cell.
TEST(NoColorPicture, ReverseVideo) {
    Options o;
    o.env = {"NO_COLOR=1"};
    TempDir dir;
    o.args = {dir.file("anim.txt", "reversed"), "1"};
    Kaflo k(o);
    ASSERT_TRUE(k.wait_key_wait());
    for (const int col : {0, 7, 40, 79}) {
        EXPECT_TRUE(k.screen().cell(0, col).attrs.reverse) << "column " << col;
        EXPECT_TRUE(k.screen().cell(24, col).attrs.reverse) << "column " << col;
    }
    EXPECT_EQ(k.screen().row_text(0), "reversed");
    k.type("q");
    ASSERT_TRUE(k.wait_exit());
}

// ------------------------------------------------------------ 8-bit charsets

// Character sets that draw glyphs at 0x80-0x9F, where an 8-bit terminal
// (xterm) takes those bytes as C1 controls whatever the locale: KOI8-R and
// KOI8-U have ⌡ at 0x9B (CSI), ² at 0x9D (OSC), ° at 0x9C (ST); IBM850 most
// of them too. Nothing there is ever written: the look-alike instead.
struct CharsetCase {
    const char *source;
    const char *charmap;
};

class GlyphsAtC1 : public testing::TestWithParam<CharsetCase> {
  protected:
    void SetUp() override {
        locale_ = made_locale(GetParam().source, GetParam().charmap);
        if (!locale_) {
            GTEST_SKIP() << "localedef cannot make " << GetParam().source << "."
                         << GetParam().charmap << " (package locales)";
        }
    }
    std::optional<Env> locale_;
};

// Every byte but the line end and Ctrl-Z, in lines of 32.
std::string every_byte() {
    std::string file;
    for (int b = 1; b < 256; ++b) {
        if (b != '\n' && b != ctrl_z) {
            file += static_cast<char>(b);
        }
        if (b % 32 == 31) {
            file += '\n';
        }
    }
    return file;
}

TEST_P(GlyphsAtC1, NoneWrittenFromTheFile) {
    Options o;
    o.env = *locale_;
    o.encoding = Encoding::latin1;
    TempDir dir;
    o.args = {dir.file("every.txt", every_byte()), "8"};
    Kaflo k(o);
    ASSERT_TRUE(k.wait_key_wait());
    k.type("q");
    ASSERT_TRUE(k.wait_exit());
    EXPECT_EQ(k.exit_status(), success_status);
    EXPECT_EQ(bad_byte(k.output(), Bytes::eight_bit), "");
    // What the charset has elsewhere is still used: not all is ASCII.
    EXPECT_NE(bad_byte(k.output(), Bytes::ascii), "");
    EXPECT_TRUE(shows_banner(k.screen().grid())) << k.screen().grid().dump();
}

TEST_P(GlyphsAtC1, NoneWrittenFromTheFileName) {
    std::string name;
    for (int b = 0x80; b < 0x100; ++b) {
        name += static_cast<char>(b);
    }
    Options o;
    o.env = *locale_;
    o.encoding = Encoding::latin1;
    o.args = {name, "1"};
    Kaflo k(o);
    ASSERT_TRUE(k.wait_exit());
    EXPECT_EQ(k.exit_status(), failure_status);
    EXPECT_EQ(k.screen().row_text(banner_height).rfind("Impossible d'ouvrir ", 0), 0U)
        << k.screen().grid().dump();
    EXPECT_EQ(bad_byte(k.output(), Bytes::eight_bit), "");
}

INSTANTIATE_TEST_SUITE_P(Charsets, GlyphsAtC1,
                         testing::Values(CharsetCase{"ru_RU", "KOI8-R"},
                                         CharsetCase{"uk_UA", "KOI8-U"},
                                         CharsetCase{"fr_FR", "IBM850"}),
                         [](const testing::TestParamInfo<CharsetCase> &info) {
                             std::string name = info.param.charmap;
                             std::erase(name, '-');
                             return name;
                         });

// ------------------------------------------------------------ the file name

struct NameCase {
    const char *label;
    Env env;
    bool latin1;
    std::string name;
    std::string shown; // after "Impossible d'ouvrir "
};

class NameAsTyped : public testing::TestWithParam<NameCase> {};

TEST_P(NameAsTyped, InTheOpenError) {
    const NameCase &c = GetParam();
    Options o;
    o.env = c.env;
    WITH_LATIN1_OR_SKIP(o.env, c.latin1);
    o.encoding = c.latin1 ? Encoding::latin1 : Encoding::utf8;
    o.args = {c.name, "1"};
    Kaflo k(o);
    ASSERT_TRUE(k.wait_exit());
    EXPECT_EQ(k.exit_status(), failure_status);
    EXPECT_EQ(k.screen().row_text(banner_height), "Impossible d'ouvrir " + c.shown + "!")
        << k.screen().grid().dump();
    EXPECT_EQ(bad_byte(k.output(), c.latin1 ? Bytes::eight_bit : Bytes::utf8), "");
    EXPECT_EQ(k.screen().title_changes(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Names, NameAsTyped,
    testing::Values(NameCase{"Utf8", {}, false, "\xc3\xa9t\xc3\xa9.txt", "\u00e9t\u00e9.txt"},
                    NameCase{"Latin1", {}, true, "\xe9t\xe9.txt", "\u00e9t\u00e9.txt"},
                    // Controls still neutralised: C1 0x9B and ESC drawn as their code
                    // page 437 glyphs (¢, and ← as its look-alike in Latin-1).
                    NameCase{"Latin1Controls", {}, true, "\xe9\x9b\x1b[2J", "\u00e9\u00a2<[2J"},
                    NameCase{"Utf8C1",
                             {},
                             false,
                             "\xc2\x9d"
                             "0;x\x07",
                             "\u252c\u00a50;x"},
                    // Not UTF-8: the bytes as code page 437, as before.
                    NameCase{"NotUtf8", {}, false, "\xe9t\xe9", "\u0398t\u0398"},
                    // Two columns wide would not fit a cell: the bytes.
                    NameCase{"Wide", {}, false, "\xe6\x97\xa5", "\u00b5\u00f9\u00d1"},
                    // ASCII has none of it: the bytes, as look-alikes.
                    NameCase{"CLocale", {"LANG=C"}, false, "\xc3\xa9t\xc3\xa9", "+-t+-"}),
    [](const testing::TestParamInfo<NameCase> &info) { return std::string(info.param.label); });

} // namespace
} // namespace kaflo_test
