// The plain view: the rows the screen holds, as text, for output that is
// not a terminal.
#include "view/plain_view.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pc::TextScreen;
using view::Charset;
using view::PlainView;

// The clear makes each picture independent of what the screen held before, and out starts empty,
// so the result is this render's output alone.
std::string picture(PlainView &v, TextScreen &s, std::string_view text) {
    s.clear(0x70, false);
    s.write(text);
    std::string out;
    v.render(s, out);
    return out;
}

TEST(PlainView, RowsTheScreenHoldsInUtf8) {
    struct Case {
        const char *name;
        std::string text;
        std::string out;
    };
    // In the backspace case, X replaces the c and Y, after the CR, replaces the a, leaving YbX.
    // The 85 w's fill one row of 80 and leave 5 on the next. In the last case the escape byte
    // comes out as an arrow glyph and \a leaves nothing.
    const std::vector<Case> cases = {
        {"lines", "ab\ncd\n", "ab\ncd\n"},
        {"last line unended", "ab\ncd", "ab\ncd\n"},
        {"empty picture", "", ""},
        {"trailing blanks dropped, blank rows kept", "a  \n\n\nb\n", "a\n\n\nb\n"},
        {"backspace and CR as on the screen", "abc\bX\rY", "YbX\n"},
        {"a tab is blanks", "\tx", "        x\n"},
        {"wraps at 80", std::string(85, 'w'), std::string(80, 'w') + "\nwwwww\n"},
        {"glyphs, never controls", "\x82\xdb\x01\x1b[2J\x7f\a", "é█☺←[2J⌂\n"},
    };
    for (const Case &c : cases) {
        TextScreen s;
        PlainView v(Charset::utf8());
        EXPECT_EQ(picture(v, s, c.text), c.out) << c.name;
    }
}

// Characters put by code point and code page bytes must come out in the order written, also where
// one ends a row or is followed only by blanks.
TEST(PlainView, TypedCharactersAmongTheGlyphs) {
    TextScreen s;
    PlainView v(Charset::utf8());
    s.clear(0x70, false);
    s.write("a\xdb");
    s.put_unicode(U'\u00e9');
    s.put_unicode(U'\u4e2d');
    s.write("b\n");
    s.put_unicode(U'\u00e9');
    s.write("  \n\xdb");
    s.put_unicode(U'\u00e9');
    std::string out;
    v.render(s, out);
    EXPECT_EQ(out, "a█é中b\né\n█é\n");
}

TEST(PlainView, ScrolledScreenGivesTheRowsLeftAndIsOutdatedOnlyByAChange) {
    TextScreen s;
    PlainView v(Charset::utf8());
    std::string text;
    // The 30 lines and the cursor's row after them need 31 rows; with 25 on the screen, 6 scroll
    // off. L6 to L29 remain, 24 lines, and the blank last row adds none.
    for (int i = 0; i < 30; ++i) {
        text += "L" + std::to_string(i) + "\n";
    }
    std::string out = picture(v, s, text);
    EXPECT_EQ(out.substr(0, 3), "L6\n");
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 24);
    EXPECT_FALSE(v.outdated(s));
    // Writing nothing must not make the view outdated, while a single character must.
    s.write("");
    EXPECT_FALSE(v.outdated(s));
    s.write("x");
    EXPECT_TRUE(v.outdated(s));
}

} // namespace
