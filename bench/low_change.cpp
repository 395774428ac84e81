// Section 1b: animations where a picture changes few cells, the player
// against the limit (cat of its own bytes in its own modes) and against a
// peer that replays the same bytes already encoded, `ttyplay -n`. Here the
// bytes are few, so what the player does for a picture beyond them shows.

#include "player_bench.h"
#include "recording.h"
#include "stats.h"
#include "ttyrec.h"

#include <cstdio>
#include <stdexcept>

namespace bench {
namespace {

constexpr double cat_target = 1.15;    // player time / cat time
constexpr double ttyplay_target = 1.0; // player time / ttyplay time
constexpr std::uint64_t block_pictures = 2000;
constexpr int example_loops = 20;

struct Subject {
    std::string name;
    std::filesystem::path file; // marked
    std::string height;
};

struct Timed {
    std::string name;
    PtyRun run;
    std::vector<double> wall;
    std::vector<double> cpu;
};

void print_timed(const Timed &t) {
    const Summary w = summarize(t.wall);
    std::printf("     %-30s wall %.4f s (%.4f-%.4f)   cpu %.4f s\n", t.name.c_str(), w.median,
                w.min, w.max, median(t.cpu));
}

void measure(const Options &o, const Subject &s) {
    PtyRun recorded = player_run(o.player, s.file, s.height, no_pause_rate);
    recorded.capture = true;
    const PtyResult first = run_checked(recorded);
    if (!first.modes_at_mark) {
        throw std::runtime_error("cannot read the modes the player set");
    }
    const TempFile own("kaflo-bench-low-change-bytes");
    write_file(own.path(), first.output);
    const TempFile rec("kaflo-bench-low-change-ttyrec");
    write_ttyrec(rec.path(), first.output);

    std::vector<Timed> timed;
    PtyRun player = player_run(o.player, s.file, s.height, no_pause_rate);
    player.argv.insert(player.argv.begin(), o.wrap.begin(), o.wrap.end());
    timed.push_back({"kaflo", player, {}, {}});
    timed.push_back(
        {"cat of its bytes, same modes", cat_run(own.path(), first.modes_at_mark), {}, {}});
    const bool peer = !kaflo_test::find_in_path("ttyplay").empty();
    if (peer) {
        timed.push_back(
            {"ttyplay -n of its bytes", ttyplay_run(rec.path(), first.modes_at_mark), {}, {}});
    }
    // The floor of any player that reads its file as the program does: the
    // player's bytes written as it writes them, each picture's lines read
    // before it with the player's reader, and nothing else done.
    PtyRun reading = cat_run(own.path(), first.modes_at_mark);
    reading.argv = {KAFLO_BENCH_PACED_WRITER, "--read", s.file.string(), "--height", s.height,
                    own.path().string(),      "0"};
    const std::size_t reading_at = timed.size();
    timed.push_back({"its bytes after reading the lines", reading, {}, {}});
    for (int i = 0; i < o.runs; ++i) {
        // Interleaved, so that a slow moment of the machine hits all alike.
        for (Timed &t : timed) {
            const PtyResult r = run_checked(t.run);
            t.wall.push_back(r.seconds_to_mark);
            t.cpu.push_back(r.cpu_seconds());
        }
    }
    const std::size_t pictures = split_updates(first.output).size();
    std::printf("   %s: %zu pictures, player's output %.0f KB (%.0f bytes a picture)\n",
                s.name.c_str(), pictures, static_cast<double>(first.output.size()) / 1e3,
                static_cast<double>(first.output.size()) / static_cast<double>(pictures));
    for (const Timed &t : timed) {
        print_timed(t);
    }
    const double kaflo = median(timed[0].wall);
    const double cat = median(timed[1].wall);
    std::printf("     kaflo / cat %.2f   target <= %.2f: %s", kaflo / cat, cat_target,
                verdict(kaflo / cat <= cat_target));
    if (peer) {
        const double ttyplay = median(timed[2].wall);
        std::printf(";   kaflo / ttyplay %.2f   target <= %.2f: %s;   ttyplay / cat %.2f",
                    kaflo / ttyplay, ttyplay_target, verdict(kaflo / ttyplay <= ttyplay_target),
                    ttyplay / cat);
    } else {
        std::printf(";   no ttyplay here (Debian's ttyrec)");
    }
    std::printf("\n     reading alone / cat %.2f: the floor of a player that reads its lines",
                median(timed[reading_at].wall) / cat);
    std::printf("\n     kaflo %.2f us a picture (wall), cat %.2f\n\n",
                kaflo / static_cast<double>(pictures) * 1e6,
                cat / static_cast<double>(pictures) * 1e6);
}

} // namespace

void low_change(const Options &o) {
    const TempFile plain_block("kaflo-bench-moving-block");
    write_moving_block(plain_block.path(), block_pictures);
    const TempFile block("kaflo-bench-moving-block-marked");
    write_marked_copy(block.path(), plain_block.path(), 24, 1);
    const std::filesystem::path examples = o.examples;
    const TempFile caribou("kaflo-bench-caribou-loops");
    write_marked_copy(caribou.path(), examples / "caribou.txt", 20, example_loops);
    const TempFile blocks("kaflo-bench-blocks-loops");
    write_marked_copy(blocks.path(), examples / "blocks.txt", 22, example_loops);
    const Subject subjects[] = {
        {"a block of 8x4 moving over a page of words", block.path(), "24"},
        {"caribou.txt 20 times over", caribou.path(), "20"},
        {"blocks.txt 20 times over", blocks.path(), "22"},
    };
    std::printf(
        "1b. few cells changing: kaflo at a pause of 0 against cat of its own bytes (same\n"
        "   modes) and ttyplay -n of the same bytes (a ttyrec, one record a picture, in the\n"
        "   same modes), pty 80x25, %d runs each interleaved, medians (min-max)\n",
        o.runs);
    for (const Subject &s : subjects) {
        measure(o, s);
    }
}

} // namespace bench
