// The terminfo reader: the capabilities the output relies on, from the
// system's own compiled entries, and nothing from a broken or foreign one.
#include "tty/terminfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tty::terminfo::Capabilities;

TEST(Terminfo, CapabilitiesOfTheSystemsEntries) {
    struct Case {
        const char *term;
        bool bce;
        bool cup;
    };
    // As infocmp(1) shows them on Debian.
    const std::vector<Case> cases = {
        {"xterm-256color", true, true}, {"linux", true, true},  {"screen", false, true},
        {"tmux-256color", false, true}, {"dumb", false, false},
    };
    // A missing entry ends the whole test at that point: GTEST_SKIP returns, so the cases after it
    // in the list are not looked at either.
    for (const Case &c : cases) {
        const Capabilities caps = tty::terminfo::lookup(c.term);
        if (!caps.found) {
            GTEST_SKIP() << "no terminfo entry for " << c.term << " (Debian package ncurses-base)";
        }
        EXPECT_EQ(caps.back_color_erase, c.bce) << c.term;
        EXPECT_EQ(caps.cursor_address, c.cup) << c.term;
    }
}

// Names with dots or slashes would lead to other directories if they were joined to a path as they
// stand. For these, for the empty name and for an unknown one, lookup must answer with found
// unset.
TEST(Terminfo, NamesThatAreNoTerminalTypeFindNothing) {
    for (const char *term :
         {"", ".", "..", "../x/xterm", "x/../../etc/passwd", "no-such-terminal"}) {
        EXPECT_FALSE(tty::terminfo::lookup(term).found) << term;
    }
}

TEST(Terminfo, BrokenEntriesGiveNoCapabilities) {
    // The explicit length keeps the NUL bytes in the string. Without it the literal would end at
    // its first NUL and only two bytes would be tested.
    const std::string legacy_header("\x1a\x01\x00\x00\x40\x00\x00\x00\x40\x00\x00\x00", 12);
    for (const std::string &e : {std::string(), std::string("\x1a\x01", 2), legacy_header,
                                 std::string(12, '\xff'), std::string(64, '\0')}) {
        const Capabilities caps = tty::terminfo::parse(e);
        EXPECT_FALSE(caps.found) << e.size() << " bytes";
        EXPECT_FALSE(caps.back_color_erase);
    }
}

} // namespace
