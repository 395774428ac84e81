// Section 1c: work in proportion to what changes. The player on a small change
// at three lengths and on big screens, and a full change for the record,
// each in a pty of its content's size, against cat and ttyplay -n of its own
// bytes in its own modes, and against the floor of any player: the line scan
// of the file (wc -l) plus cat of the player's bytes, less one process start.
// Beside them, reading alone: what a player that reads the file as the program
// does and only writes the player's bytes takes.

#include "player_bench.h"
#include "recording.h"
#include "stats.h"
#include "ttyrec.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {
namespace {

constexpr double floor_target = 1.3;    // kaflo / floor, 100,000 pictures at 80x25
constexpr double beyond_floor_us = 1.0; // a picture beyond the floor's own cost there
constexpr double ttyplay_target = 1.0;  // on the big screens
constexpr double full_change_cat = 1.0; // a full change: kaflo / cat

// The pty size is one column and one row more than a generated picture, so that it neither wraps
// nor scrolls. reads counts calls of the line reader, not lines: long lines take several. The file
// is there only while its subject is measured; the rows kept for the table use just the names and
// numbers.
struct Subject {
    std::string name;
    int cols;
    int rows;
    std::uint64_t pictures;
    std::string reads; // reads a picture: the player's height
    std::filesystem::path file;
};

// One time in seconds for each round; wall stays empty for a program that was not run, and the
// report then leaves it out.
struct Timed {
    std::string name;
    std::vector<double> wall;
};

// The wall time of a program with its output thrown away, from its spawn to
// its end (posix_spawn: no copy of the benchmark's own memory, which a fork
// would make and time).
double process_seconds(const std::vector<std::string> &argv) {
    // posix_spawnp wants pointers to non-const characters. They point into the strings of argv,
    // which must outlive the call, and argv needs at least the program's name.
    std::vector<char *> args;
    for (const std::string &a : argv) {
        args.push_back(const_cast<char *>(a.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = -1;
    // Looks the program up in PATH, so that plain "wc" and "true" work. A failure comes back as
    // the return value.
    const int failed = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Taken right after the wait, so the time covers start, work and exit, but not the check of
    // the status.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // A failed program may have ended early, and its short time would pull the median down, so it
    // ends the benchmark instead.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(argv[0] + " failed");
    }
    return seconds;
}

// Works on its own copy of the run and changes only the size, so it can wrap the result of
// player_run or cat_run directly.
PtyRun sized(PtyRun run, const Subject &s) {
    run.cols = s.cols;
    run.rows = s.rows;
    return run;
}

void keep_bytes(const Options &o, const Subject &s, std::string_view bytes) {
    if (o.keep_bytes.empty()) {
        return;
    }
    // Size and count are part of the name because several subjects share one: the first plan gives
    // a-block-of-8x4-moving-over-words-80x25-1000.bytes, and the next two differ only in the last
    // number. Without them, each would overwrite the one before.
    std::string slug = s.name + "-" + std::to_string(s.cols) + "x" + std::to_string(s.rows) + "-" +
                       std::to_string(s.pictures);
    for (char &c : slug) {
        // isalnum is undefined for negative values, hence the cast. Spaces and commas each become
        // a dash.
        c = (std::isalnum(static_cast<unsigned char>(c)) != 0) ? c : '-';
    }
    write_file(std::filesystem::path(o.keep_bytes) / (slug + ".bytes"), bytes);
}

// Medians in seconds. A zero stands for a program that was not timed, so test ttyplay and versus
// before dividing by them.
struct Row {
    double kaflo;
    double cat;
    double ttyplay; // 0: no ttyplay here
    double floor;
    double versus; // 0: no other build timed
    double reading;
};

// Records the player once, untimed, then times all programs in o.runs rounds. Throws when the
// modes cannot be read or a program fails, which ends the whole section.
Row measure(const Options &o, const Subject &s) {
    PtyRun recorded = sized(player_run(o.player, s.file, s.reads, no_pause_rate), s);
    // Only this run keeps the output; the timed runs below are built anew without it.
    recorded.capture = true;
    const PtyResult first = run_checked(recorded);
    if (!first.modes_at_mark) {
        throw std::runtime_error("cannot read the modes the player set");
    }
    keep_bytes(o, s, first.output);
    const TempFile own("kaflo-bench-proportion-bytes");
    write_file(own.path(), first.output);
    const TempFile rec("kaflo-bench-proportion-ttyrec");
    write_ttyrec(rec.path(), first.output);
    PtyRun player = sized(player_run(o.player, s.file, s.reads, no_pause_rate), s);
    // The words of --wrap go before the timed player only. The recording above was made without
    // them, so the replayed bytes are the player's own.
    player.argv.insert(player.argv.begin(), o.wrap.begin(), o.wrap.end());
    const PtyRun cat = sized(cat_run(own.path(), first.modes_at_mark), s);
    const bool peer = !kaflo_test::find_in_path("ttyplay").empty();
    // Built even when ttyplay is missing, but run only if peer is true; the run of the other build
    // below likewise waits for a --versus path.
    const PtyRun ttyplay = sized(ttyplay_run(rec.path(), first.modes_at_mark), s);
    PtyRun other = sized(player_run(o.versus, s.file, s.reads, no_pause_rate), s);
    // Reading alone: the player's bytes written as it writes them, each
    // picture's lines read before it with the player's reader, as the program
    // reads them, and nothing else done (the stand-in of 1b).
    PtyRun reading = sized(cat_run(own.path(), first.modes_at_mark), s);
    reading.argv = {KAFLO_BENCH_PACED_WRITER, "--read", s.file.string(), "--height", s.reads,
                    own.path().string(),      "0"};
    Timed rd{"reading alone", {}};
    Timed v{"the other build (--versus)", {}};
    Timed k{"kaflo", {}};
    Timed c{"cat of its bytes, same modes", {}};
    Timed t{"ttyplay -n of its bytes", {}};
    Timed wc{"wc -l of the file", {}};
    Timed start{"a process start (true)", {}};
    for (int i = 0; i < o.runs; ++i) {
        // Interleaved, so that a slow moment of the machine hits all alike.
        k.wall.push_back(run_checked(player).seconds_to_mark);
        if (!o.versus.empty()) {
            v.wall.push_back(run_checked(other).seconds_to_mark);
        }
        c.wall.push_back(run_checked(cat).seconds_to_mark);
        rd.wall.push_back(run_checked(reading).seconds_to_mark);
        if (peer) {
            t.wall.push_back(run_checked(ttyplay).seconds_to_mark);
        }
        // The two parts of the floor that need no terminal, timed in the same rounds as the rest.
        wc.wall.push_back(process_seconds({"wc", "-l", s.file.string()}));
        start.wall.push_back(process_seconds({"true"}));
    }
    // Divided by one more than the count because a marked copy ends with its last picture once
    // more: 1000 pictures moving make 1001 in the file.
    std::printf("   %s, %dx%d, %llu pictures (%s reads each): player's output %.0f bytes a "
                "picture\n",
                s.name.c_str(), s.cols, s.rows, static_cast<unsigned long long>(s.pictures),
                s.reads.c_str(),
                static_cast<double>(first.output.size()) / static_cast<double>(s.pictures + 1));
    for (const Timed *m : {&k, &v, &c, &t, &rd, &wc, &start}) {
        if (!m->wall.empty()) {
            const Summary w = summarize(m->wall);
            std::printf("     %-30s %.4f s (%.4f-%.4f)\n", m->name.c_str(), w.median, w.min, w.max);
        }
    }
    // The floor adds a scan of the file to the writing of the bytes. Both medians contain a
    // process start, but a player starts once, so one is taken off: with wc 0.010 s, cat 0.050 s
    // and true 0.001 s the floor is 0.059 s.
    const Row row{median(k.wall),
                  median(c.wall),
                  peer ? median(t.wall) : 0,
                  median(wc.wall) + median(c.wall) - median(start.wall),
                  v.wall.empty() ? 0 : median(v.wall),
                  median(rd.wall)};
    // The ttyplay ratio is text so that a dash can take its place. It is cut to four characters,
    // not rounded: 0.987654 prints as 0.98. The last figure spreads the time above the floor over
    // the pictures and is negative when the player beats it.
    std::printf("     kaflo / cat %.2f;  kaflo / ttyplay %s;  kaflo / floor %.2f (floor %.4f s);  "
                "beyond the floor %.2f us a picture\n\n",
                row.kaflo / row.cat,
                peer ? std::to_string(row.kaflo / row.ttyplay).substr(0, 4).c_str() : "-",
                row.kaflo / row.floor, row.floor,
                (row.kaflo - row.floor) / static_cast<double>(s.pictures) * 1e6);
    if (peer) {
        std::printf("     reading alone / ttyplay %.2f, / cat %.2f\n\n", row.reading / row.ttyplay,
                    row.reading / row.cat);
    }
    if (row.versus > 0) {
        std::printf(
            "     kaflo / the other build %.2f;  the other build / cat %.2f, / ttyplay %s, / "
            "floor %.2f\n\n",
            row.kaflo / row.versus, row.versus / row.cat,
            peer ? std::to_string(row.versus / row.ttyplay).substr(0, 4).c_str() : "-",
            row.versus / row.floor);
    }
    return row;
}

// The moving block has no mark of its own, and a run is over only when the mark arrives, so the
// timed file is a copy with the mark added. Both temporary files belong to the caller, and the
// returned path is good only as long as marked lives.
std::filesystem::path marked_block(const TempFile &plain, const TempFile &marked, MovingBlock b,
                                   AnimationShape shape, std::uint64_t pictures) {
    write_moving_block(plain.path(), pictures, b, shape);
    write_marked_copy(marked.path(), plain.path(), shape.lines, 1);
    return marked.path();
}

// The reads of a line of n characters and its line end, at most 99 each.
int reads_a_line(int columns) {
    // One less than the reader's buffer of 100, which needs room for the closing null. The
    // division rounds up: 79 columns give 178 / 99 = 1 read, 199 give 298 / 99 = 3 and 399 give
    // 498 / 99 = 5.
    constexpr int most = 99;
    return (columns + 1 + most - 1) / most;
}

// Read as text, since it is only printed. If the file cannot be read the words stay empty and the
// benchmark goes on.
std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    std::string five;
    std::string fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

} // namespace

void proportion(const Options &o) {
    std::printf("1c. work in proportion to what changes: kaflo at a pause of 0 in a pty of the\n"
                "   content's size, against cat and ttyplay -n of its own bytes in its modes, and\n"
                "   the floor (wc -l of the file + cat, less a process start), and reading alone\n"
                "   (the file's lines read as the program does, the bytes written, nothing else);\n"
                "   %d runs each interleaved, medians (min-max); load average %s\n",
                o.runs, load_average().c_str());
    struct Plan {
        const char *name;
        MovingBlock block;
        AnimationShape shape;
        std::uint64_t pictures;
    };
    // The first three differ only in length, to show whether the cost of a picture stays the same;
    // the last two are the big screens. The targets at the end use positions 2, 3 and 4, so a plan
    // added or moved here must be followed there.
    const Plan plans[] = {
        {"a block of 8x4 moving over words", {8, 4}, {24, 79}, 1000},
        {"a block of 8x4 moving over words", {8, 4}, {24, 79}, 10000},
        {"a block of 8x4 moving over words", {8, 4}, {24, 79}, 100000},
        {"a block of 16x8 moving over words", {16, 8}, {59, 199}, 2000},
        {"a block of 32x16 moving over words", {32, 16}, {119, 399}, 1000},
    };
    std::vector<std::pair<Subject, Row>> rows;
    for (const Plan &p : plans) {
        // Made anew for each plan, so the files are deleted before the next plan starts. The
        // longest needs it: 100,000 pictures of 24 lines of 80 bytes are 192 MB, held twice.
        const TempFile plain("kaflo-bench-proportion-block");
        const TempFile marked("kaflo-bench-proportion-block-marked");
        // For 59 lines of 199 characters this gives a pty of 200x60 and 59 * 3 = 177 reads a
        // picture. The player takes that number as its height, so too small a value would cut
        // pictures short.
        Subject s{p.name,
                  p.shape.columns + 1,
                  p.shape.lines + 1,
                  p.pictures,
                  std::to_string(p.shape.lines * reads_a_line(p.shape.columns)),
                  marked_block(plain, marked, p.block, p.shape, p.pictures)};
        rows.emplace_back(s, measure(o, s));
    }
    const std::filesystem::path examples = o.examples;
    const struct {
        const char *name;
        const char *file;
        int height;
    } loops[] = {{"caribou.txt 20 times over", "caribou.txt", 20},
                 {"blocks.txt 20 times over", "blocks.txt", 22}};
    for (const auto &l : loops) {
        const TempFile marked("kaflo-bench-proportion-loops");
        // The copy returns the pictures of one loop, so the factor must equal the loops asked for
        // in the call. The marked picture at the end is not counted.
        const std::uint64_t pictures =
            write_marked_copy(marked.path(), examples / l.file, l.height, 20) * 20;
        Subject s{l.name, 80, 25, pictures, std::to_string(l.height), marked.path()};
        rows.emplace_back(s, measure(o, s));
    }
    // These must stay the last two rows, because the check against cat counts back from the end.
    for (const auto &[name, glyphs] : {std::pair{"ASCII, every cell changing", Glyphs::ascii},
                                       std::pair{"art, every cell changing", Glyphs::cp437_art}}) {
        const TempFile full("kaflo-bench-proportion-full");
        // The default shape of 24 lines by 79 columns fits the 80x25 pty, and each line takes a
        // single read.
        write_changing_animation(full.path(), 1000, glyphs);
        Subject s{name, 80, 25, 1000, std::string(picture_height), full.path()};
        rows.emplace_back(s, measure(o, s));
    }
    const bool versus = !o.versus.empty();
    std::printf("   | content | size | pictures | kaflo/cat | kaflo/ttyplay | kaflo/floor |%s\n",
                versus ? " kaflo/versus |" : "");
    // Without ttyplay its column shows 0.00 rather than a division by zero.
    for (const auto &[s, r] : rows) {
        std::printf("   | %s | %dx%d | %llu | %.2f | %.2f | %.2f |", s.name.c_str(), s.cols, s.rows,
                    static_cast<unsigned long long>(s.pictures), r.kaflo / r.cat,
                    r.ttyplay > 0 ? r.kaflo / r.ttyplay : 0.0, r.kaflo / r.floor);
        if (versus) {
            std::printf(" %.2f |", r.kaflo / r.versus);
        }
        std::printf("\n");
    }
    // The third plan, 100,000 pictures at 80x25. The divisor in the next line repeats that count
    // and has to change with the plan.
    const Row &long_run = rows[2].second;
    const double beyond = (long_run.kaflo - long_run.floor) / 100000.0 * 1e6;
    std::printf(
        "   targets: 100,000 pictures at 80x25 within %.1f of the floor (%.2f): %s; at most "
        "%.1f us a picture beyond it (%.2f): %s\n",
        floor_target, long_run.kaflo / long_run.floor,
        verdict(long_run.kaflo / long_run.floor <= floor_target), beyond_floor_us, beyond,
        verdict(beyond <= beyond_floor_us));
    // The two big screens. Without ttyplay the ratio prints as 0.00 and the verdict is given a
    // false, so a missing peer does not count as a target met.
    for (std::size_t i = 3; i < 5; ++i) {
        const Row &r = rows[i].second;
        std::printf("   ahead of ttyplay at %dx%d (%.2f): %s; reading the file alone %.2f of it\n",
                    rows[i].first.cols, rows[i].first.rows,
                    r.ttyplay > 0 ? r.kaflo / r.ttyplay : 0.0,
                    verdict(r.ttyplay > 0 && r.kaflo / r.ttyplay <= ttyplay_target),
                    r.ttyplay > 0 ? r.reading / r.ttyplay : 0.0);
    }
    // With five plans and two loops before them, the full changes are rows 7 and 8 of 9. Counting
    // from the end keeps this right when subjects are added earlier.
    for (std::size_t i = rows.size() - 2; i < rows.size(); ++i) {
        const Row &full = rows[i].second;
        std::printf("   %s no slower than cat (%.2f): %s\n", rows[i].first.name.c_str(),
                    full.kaflo / full.cat, verdict(full.kaflo / full.cat <= full_change_cat));
    }
    std::printf("\n");
}

} // namespace bench
