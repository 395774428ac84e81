// Text typed by the user, split by the locale's encoding into what is shown
// as itself and what is drawn byte by byte as code page 437.
#include "pc/typed_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The pieces as text: a character as "<U+XXXX>", bytes as themselves.
std::string pieces(std::string_view text) {
    std::string s;
    for (const pc::typed_text::Piece &p : pc::typed_text::split(text)) {
        if (p.ch != 0) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "<U+%04X>", static_cast<unsigned>(p.ch));
            s += buf;
        } else {
            EXPECT_FALSE(p.bytes.empty());
            s += '[';
            s += p.bytes;
            s += ']';
        }
    }
    return s;
}

class InLocale : public testing::Test {
  protected:
    void use(const char *name) {
        if (std::setlocale(LC_CTYPE, name) == nullptr) {
            GTEST_SKIP() << "no locale " << name;
        }
    }
    void TearDown() override { std::setlocale(LC_CTYPE, saved_.c_str()); }

  private:
    std::string saved_ = std::setlocale(LC_CTYPE, nullptr);
};

struct Case {
    const char *label;
    std::string text;
    std::string pieces;
};

class Utf8Locale : public InLocale, public testing::WithParamInterface<Case> {};

TEST_P(Utf8Locale, Splits) {
    use("C.UTF-8");
    EXPECT_EQ(pieces(GetParam().text), GetParam().pieces);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8Locale,
    testing::Values(Case{"Ascii", "anim.txt", "[anim.txt]"}, Case{"Empty", "", ""},
                    Case{"Accented", "\xc3\xa9t\xc3\xa9.txt", "<U+00E9>[t]<U+00E9>[.txt]"},
                    // ASCII controls stay bytes: the screen draws or acts on them as the PC.
                    Case{"Escape", "\x1b[2J", "[\x1b[2J]"},
                    // C1 is a control too: its bytes, each drawn as its glyph.
                    Case{"C1",
                         "a\xc2\x9b"
                         "2J",
                         "[a\xc2\x9b"
                         "2J]"},
                    // Not UTF-8: the bytes.
                    Case{"Latin1Bytes", "\xe9t\xe9", "[\xe9t\xe9]"},
                    Case{"Truncated", "ab\xe2\x95", "[ab\xe2\x95]"},
                    // Two columns wide, or none: they would not fit one cell.
                    Case{"Wide", "\xe6\x97\xa5", "[\xe6\x97\xa5]"},
                    Case{"Combining", "e\xcc\x81", "[e\xcc\x81]"},
                    Case{"BoxDrawing", "\xe2\x95\x94", "<U+2554>"}),
    [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.label); });

class CLocale : public InLocale {};

// In ASCII nothing beyond it is a character: every such byte as on the PC.
TEST_F(CLocale, EveryByteBeyondAsciiIsABytePiece) {
    use("C");
    EXPECT_EQ(pieces("\xc3\xa9t\xc3\xa9"), "[\xc3\xa9t\xc3\xa9]");
}

} // namespace
