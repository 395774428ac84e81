// The terminfo reader: the capabilities the output relies on, from the
// system's own compiled entries, and nothing from a broken or foreign one.
#include "tty/terminfo.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using tty::terminfo::Capabilities;

// Each entry is checked through lookup(), so the result depends on the terminfo database of the
// machine. A missing entry skips the rest of the test, including the cases after it, rather than
// failing.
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
    for (const Case &c : cases) {
        const Capabilities caps = tty::terminfo::lookup(c.term);
        if (!caps.found) {
            GTEST_SKIP() << "no terminfo entry for " << c.term << " (Debian package ncurses-base)";
        }
        EXPECT_EQ(caps.back_color_erase, c.bce) << c.term;
        EXPECT_EQ(caps.cursor_address, c.cup) << c.term;
    }
}

TEST(Terminfo, NamesThatAreNoTerminalTypeFindNothing) {
    // The names with a slash or only dots would lead out of a terminfo directory if joined to its
    // path. The last is well formed and simply has no entry.
    for (const char *term :
         {"", ".", "..", "../x/xterm", "x/../../etc/passwd", "no-such-terminal"}) {
        EXPECT_FALSE(tty::terminfo::lookup(term).found) << term;
    }
}

TEST(Terminfo, BrokenEntriesGiveNoCapabilities) {
    // The length is given because the bytes hold NULs, at which a plain C string would end after
    // two. The header announces 64 booleans and 64 string offsets, yet nothing follows it.
    const std::string legacy_header("\x1a\x01\x00\x00\x40\x00\x00\x00\x40\x00\x00\x00", 12);
    // In turn: no bytes, the magic number alone, a header without its tables, a header's length
    // with a wrong magic number, and ample length with no magic number.
    for (const std::string &e : {std::string(), std::string("\x1a\x01", 2), legacy_header,
                                 std::string(12, '\xff'), std::string(64, '\0')}) {
        const Capabilities caps = tty::terminfo::parse(e);
        EXPECT_FALSE(caps.found) << e.size() << " bytes";
        EXPECT_FALSE(caps.back_color_erase);
    }
}

// A compiled entry (the legacy format) named kaflo-test, with or without
// bce and cup: which of them is set tells the entries apart.
std::string entry(bool bce, bool cup) {
    constexpr int bools = 29;   // bce is the 29th
    constexpr int strings = 11; // cup the 11th
    std::string e;
    const auto put_short = [&e](int v) {
        e += static_cast<char>(v & 0xFF);
        e += static_cast<char>((v >> 8) & 0xFF);
    };
    const std::string names("kaflo-test\0", 11);
    // The header is six little-endian shorts: magic number, then the sizes of names, booleans,
    // numbers, string offsets and string table. Here that is 0x011A, 11, 29, 0, 11 and 1.
    for (const int v : {0432, static_cast<int>(names.size()), bools, 0, strings, 1}) {
        put_short(v);
    }
    e += names;
    e += std::string(bools - 1, '\0');
    e += static_cast<char>(bce ? 1 : 0);
    // The offsets must start at an even byte. With 12 + 11 + 29 = 52 bytes so far no padding is
    // added, but another name length could need it.
    e += std::string(e.size() % 2, '\0');
    for (int i = 0; i < strings; ++i) {
        // Offset 0 points at the lone NUL of the string table, so cup is present though empty; -1
        // marks a string as absent.
        put_short(i == strings - 1 && cup ? 0 : -1);
    }
    e += '\0';
    return e;
}

// The variables of the search path, as the test sets them, put back after.
class Environment {
  public:
    Environment() {
        for (const char *v : names) {
            const char *value = std::getenv(v);
            // The value is copied, as a later setenv may invalidate getenv's pointer. An unset
            // variable is kept apart from an empty one.
            saved_.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    // saved_ was filled in the order of names, so one index serves both.
    ~Environment() {
        for (std::size_t i = 0; i < names.size(); ++i) {
            set(names[i], saved_[i]);
        }
    }
    Environment(const Environment &) = delete;
    Environment &operator=(const Environment &) = delete;

    static void set(const char *name, const std::optional<std::string> &value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

    static constexpr std::array<const char *, 3> names = {"TERMINFO", "HOME", "TERMINFO_DIRS"};

  private:
    std::vector<std::optional<std::string>> saved_;
};

TEST(Terminfo, TheSearchPathInOrder) {
    namespace fs = std::filesystem;
    // The process id keeps test runs at the same time out of each other's directories.
    const fs::path root =
        fs::temp_directory_path() / ("kaflo-terminfo-" + std::to_string(::getpid()));
    // An entry lies in a subdirectory named after its first letter, here k. The temporary stream
    // closes at the end of its statement, so the file is complete on return.
    const auto install = [](const fs::path &dir, const std::string &bytes) {
        fs::create_directories(dir / "k");
        std::ofstream(dir / "k" / "kaflo-test", std::ios::binary) << bytes;
    };
    install(root / "own", entry(true, true));
    install(root / "home" / ".terminfo", entry(false, true));
    install(root / "listed", entry(true, false));
    const std::string own = (root / "own").string();
    const std::string home = (root / "home").string();
    const std::string listed = (root / "listed").string();
    const std::string none = (root / "none").string();

    struct Case {
        std::optional<std::string> terminfo, home, dirs;
        const char *found; // own, home, listed, or nothing
    };
    // Each case takes away what the one before found: an unset or empty variable, or a directory
    // without the entry, passes the search on. Empty items in the list do not end it either.
    const std::vector<Case> cases = {
        {own, home, listed, "own"},
        {std::nullopt, home, listed, "home"},
        {"", home, listed, "home"},
        {none, home, listed, "home"},
        {std::nullopt, std::nullopt, listed, "listed"},
        {std::nullopt, "", "::" + none + "::" + listed + ":", "listed"},
        {std::nullopt, none, none + ":" + none, "nothing"},
    };
    // This must come before the first set(), since it saves the values it finds and puts them back
    // when the test ends.
    const Environment restore;
    for (const Case &c : cases) {
        Environment::set("TERMINFO", c.terminfo);
        Environment::set("HOME", c.home);
        Environment::set("TERMINFO_DIRS", c.dirs);
        const Capabilities caps = tty::terminfo::lookup("kaflo-test");
        // The pair of flags names the directory: both for own, cup alone for home, and what
        // remains is listed, installed with bce alone.
        const std::string found = !caps.found                                    ? "nothing"
                                  : caps.back_color_erase && caps.cursor_address ? "own"
                                  : caps.cursor_address                          ? "home"
                                                                                 : "listed";
        EXPECT_EQ(found, c.found) << c.terminfo.value_or("(unset)") << " "
                                  << c.home.value_or("(unset)") << " "
                                  << c.dirs.value_or("(unset)");
    }
    fs::remove_all(root);
}

} // namespace
