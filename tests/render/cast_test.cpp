// kaflo-render to an asciicast v2, replayed event by event into libvterm:
// after every event the screen is the picture shown at that time, and the
// events are as far apart as the pauses.
#include "fixture.h"
#include "run_render.h"

#include "harness.h"
#include "utf8.h"

#include <charconv>
#include <sstream>
#include <string>
#include <vector>

namespace kaflo_test {
namespace {

struct Event {
    std::string time; // as written: seconds with three decimals
    std::string code;
    std::string data;
};

struct Cast {
    std::string header;
    std::vector<Event> events;
};

// One JSON string from s[at] (its opening quote); at ends past it.
std::string json_string(const std::string &s, std::size_t &at) {
    std::string out;
    EXPECT_EQ(s.at(at), '"');
    for (++at; at < s.size() && s[at] != '"'; ++at) {
        if (s[at] != '\\') {
            out += s[at];
            continue;
        }
        const char e = s.at(++at);
        switch (e) {
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'u': {
            unsigned code = 0;
            std::from_chars(s.data() + at + 1, s.data() + at + 5, code, 16);
            append_utf8(out, code);
            at += 4;
            break;
        }
        default:
            out += e;
            break;
        }
    }
    ++at;
    return out;
}

// [time, "code", "data"], written as kaflo-render writes it.
Event parse_event(const std::string &line) {
    Event e;
    EXPECT_EQ(line.front(), '[') << line;
    const std::size_t comma = line.find(',');
    e.time = line.substr(1, comma - 1);
    std::size_t at = line.find('"', comma);
    e.code = json_string(line, at);
    at = line.find('"', at);
    e.data = json_string(line, at);
    EXPECT_EQ(line.substr(at), "]") << line;
    return e;
}

Cast render_cast(const TempDir &dir, const std::string &animation,
                 const std::vector<std::string> &args) {
    const std::string in = dir.file("anim.txt", animation);
    const std::string out = (dir.path() / "out.cast").string();
    std::vector<std::string> all = {"-o", out, in};
    all.insert(all.end(), args.begin(), args.end());
    const RenderRun run = run_render(all);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::istringstream lines(read_file(out));
    Cast cast;
    std::getline(lines, cast.header);
    for (std::string line; std::getline(lines, line);) {
        cast.events.push_back(parse_event(line));
    }
    return cast;
}

// The pictures of the fixture as a terminal shows them, row by row.
const std::vector<std::vector<std::string>> fixture_rows = {
    {"AgW\u2500\u253C\u2502\u263A Z", "\u250C\u2500\u2510\u2591\u2588", "\u263Bend"},
    {std::string(79, 'x'), std::string(80, 'y'), "", "z"},
    {"\u2190\u2302\u25BA last"},
};

void expect_rows(const Grid &g, const std::vector<std::string> &rows) {
    for (int r = 0; r < g.rows; ++r) {
        const std::string want = static_cast<std::size_t>(r) < rows.size() ? rows[r] : "";
        EXPECT_EQ(g.row_text(r), want) << "row " << r << " of\n" << g.dump();
    }
}

TEST(RenderCast, HeaderForThePcTextMode) {
    TempDir dir;
    const Cast cast = render_cast(dir, fixture, {fixture_height, "3"});
    EXPECT_EQ(cast.header.rfind("{\"version\": 2, \"width\": 80, \"height\": 25", 0), 0U)
        << cast.header;
    // The SGR colours as the VGA shows them: red is #AA0000, brown #AA5500.
    EXPECT_NE(cast.header.find("\"palette\": \"#000000:#aa0000:#00aa00:#aa5500:#0000aa:"),
              std::string::npos)
        << cast.header;
}

TEST(RenderCast, EachEventDrawsItsPictureAndTheyAreThePausesApart) {
    TempDir dir;
    const Cast cast = render_cast(dir, fixture, {fixture_height, "3"});
    ASSERT_EQ(cast.events.size(), fixture_rows.size() + 1);
    const std::vector<std::string> times = {"0.000", "0.333", "0.666", "0.999"};
    Emulator term(screen_rows, screen_cols);
    for (std::size_t i = 0; i < cast.events.size(); ++i) {
        const Event &e = cast.events[i];
        EXPECT_EQ(e.code, "o");
        EXPECT_EQ(e.time, times[i]) << "event " << i;
        term.feed(e.data);
        const Grid g = term.grid();
        expect_rows(g, fixture_rows[std::min(i, fixture_rows.size() - 1)]);
        EXPECT_TRUE(g.all_in(black16, grey16)) << "event " << i;
        // Hidden while it plays; the last event gives the terminal back.
        EXPECT_EQ(term.cursor_visible(), i + 1 == cast.events.size()) << "event " << i;
    }
    EXPECT_TRUE(term.scrollback().empty());
    // What asciinema writes next starts on a fresh line below the last
    // picture, which ends inside its first row.
    EXPECT_EQ(term.cursor().row, 1);
    EXPECT_EQ(term.cursor().col, 0);
    // Autowrap is on again: a character written in the last column and one
    // more wrap to the next row.
    term.feed("\x1b[1;80Hab");
    EXPECT_EQ(term.text(1, 0), "b");
}

TEST(RenderCast, TimesFollowThePlayersPauses) {
    struct Case {
        std::string rate;
        std::vector<std::string> times;
    };
    const std::vector<Case> cases = {
        // No rate, and a rate of 0: 10 pictures a second.
        {"", {"0.000", "0.100", "0.200", "0.300"}},
        {"0", {"0.000", "0.100", "0.200", "0.300"}},
        {"1000", {"0.000", "0.001", "0.002", "0.003"}},
        {"2000", {"0.000", "0.000", "0.000", "0.000"}},
        {"-1", {"0.000", "64.536", "129.072", "193.608"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("rate " + c.rate);
        TempDir dir;
        std::vector<std::string> args = {"--", fixture_height};
        if (!c.rate.empty()) {
            args.push_back(c.rate);
        }
        const Cast cast = render_cast(dir, fixture, args);
        ASSERT_EQ(cast.events.size(), c.times.size());
        for (std::size_t i = 0; i < c.times.size(); ++i) {
            EXPECT_EQ(cast.events[i].time, c.times[i]);
        }
    }
}

TEST(RenderCast, TheBannerIsTheLastEvent) {
    TempDir dir;
    const Cast cast = render_cast(dir, fixture, {"--banner", fixture_height, "3"});
    ASSERT_EQ(cast.events.size(), fixture_rows.size() + 1);
    Emulator term(screen_rows, screen_cols);
    for (const Event &e : cast.events) {
        term.feed(e.data);
    }
    EXPECT_EQ(cast.events.back().time, "0.999");
    const Grid g = term.grid();
    expect_rows(g, banner_rows());
    EXPECT_TRUE(g.all_in(white16, black16)) << g.dump();
    EXPECT_EQ(term.cursor().row, banner_height);
    EXPECT_EQ(term.cursor().col, 0);
}

} // namespace
} // namespace kaflo_test
