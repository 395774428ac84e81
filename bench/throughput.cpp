// Section 1: the player at a pause of 0 against the limit, cat of the
// player's own bytes through a pty in the modes the player sets, read by the
// same reader; asciinema replaying the same bytes as a peer.

#include "player_bench.h"
#include "recording.h"
#include "stats.h"
#include "tty/sequences.h"
#include "ttyrec.h"

#include <cstdio>
#include <iterator>
#include <optional>
#include <stdexcept>

namespace bench {
namespace {

constexpr double ascii_target = 1.15; // player time / cat time
constexpr double art_target = 1.25;
constexpr int pty_cols = 80;
constexpr int pty_rows = 25;

// What a stand-in player costs a picture, in microseconds: from nothing to
// about what the player costs.
constexpr double stand_in_spins[] = {0, 2, 5, 10, 20};
// How much it gathers before it writes: as the player at a pause of 0, and as
// the player did before (dos.cpp, flush_between_pictures).
constexpr std::size_t stand_in_batches[] = {4 * 1024, 64 * 1024};

struct Contender {
    std::string name;
    PtyRun run;
    std::vector<double> wall;
    std::vector<double> user;
    std::vector<double> system;
};

Contender contender(std::string name, PtyRun run) {
    return {std::move(name), std::move(run), {}, {}, {}};
}

void print_contender(const Contender &c) {
    const Summary w = summarize(c.wall);
    std::printf("     %-30s wall %.3f s (%.3f-%.3f)   cpu %.3f s: user %.3f + system %.3f\n",
                c.name.c_str(), w.median, w.min, w.max, median(c.user) + median(c.system),
                median(c.user), median(c.system));
}

void measure(const Options &o, Glyphs glyphs, const char *title, double target) {
    const TempFile file("kaflo-bench-throughput");
    write_changing_animation(file.path(), o.pictures, glyphs);

    // The player's own bytes and the modes it sets, from a run of its own.
    PtyRun recorded = player_run(o.player, file.path(), picture_height, no_pause_rate);
    recorded.capture = true;
    const PtyResult first = run_checked(recorded);
    if (!first.modes_at_mark) {
        throw std::runtime_error("cannot read the modes the player set");
    }
    const TempFile own("kaflo-bench-own-bytes");
    write_file(own.path(), first.output);
    const TempFile cast("kaflo-bench-cast");
    write_asciicast(cast.path(), first.output, pty_cols, pty_rows);
    const TempFile rec("kaflo-bench-ttyrec");
    write_ttyrec(rec.path(), first.output);

    std::vector<Contender> contenders;
    PtyRun player = player_run(o.player, file.path(), picture_height, no_pause_rate);
    player.argv.insert(player.argv.begin(), o.wrap.begin(), o.wrap.end());
    contenders.push_back(contender("kaflo", player));
    contenders.push_back(
        contender("cat of its bytes, same modes", cat_run(own.path(), first.modes_at_mark)));
    if (!kaflo_test::find_in_path("asciinema").empty()) {
        PtyRun peer;
        peer.argv = {"asciinema", "play", cast.path().string()};
        peer.mark = last_picture_mark;
        peer.end_after_mark = tty::seq::end_update;
        peer.env = {"LC_ALL=C.UTF-8"}; // its output is UTF-8 whatever the locale
        contenders.push_back(contender("asciinema play of its bytes", peer));
    }
    // A peer that replays the same bytes as they are: ttyplay, in the same modes.
    std::optional<std::size_t> ttyplay;
    if (!kaflo_test::find_in_path("ttyplay").empty()) {
        ttyplay = contenders.size();
        contenders.push_back(
            contender("ttyplay -n of its bytes", ttyplay_run(rec.path(), first.modes_at_mark)));
    }
    // What the benchmark used to compare with: the kernel works on every
    // byte cat writes (CR LF becomes CR CR LF), so it is no limit.
    contenders.push_back(contender("cat, pty's default modes", cat_run(own.path(), std::nullopt)));
    // The player's bytes, written as the player writes them by a program that
    // spins before each picture: how much of a player's own work the pty hides.
    const std::size_t first_stand_in = contenders.size();
    for (const std::size_t batch : stand_in_batches) {
        for (const double spin : stand_in_spins) {
            PtyRun stand_in = cat_run(own.path(), first.modes_at_mark);
            stand_in.argv = {KAFLO_BENCH_PACED_WRITER, "--batch", std::to_string(batch),
                             own.path().string(), std::to_string(spin)};
            contenders.push_back(contender(std::to_string(static_cast<int>(spin)), stand_in));
        }
    }
    for (int i = 0; i < o.runs; ++i) {
        // Interleaved, so that a slow moment of the machine hits all alike.
        for (Contender &c : contenders) {
            const PtyResult r = run_checked(c.run);
            c.wall.push_back(r.seconds_to_mark);
            c.user.push_back(r.user_seconds);
            c.system.push_back(r.system_seconds);
        }
    }
    const double mb_in = static_cast<double>(std::filesystem::file_size(file.path())) / 1e6;
    const double mb_out = static_cast<double>(first.output.size()) / 1e6;
    std::printf(
        "   %s: %llu pictures, file %.1f MB, player's output %.1f MB (%.0f bytes a picture)\n",
        title, static_cast<unsigned long long>(o.pictures), mb_in, mb_out,
        static_cast<double>(first.output.size()) / static_cast<double>(o.pictures));
    std::printf("   modes the player set (and cat had): %s\n",
                describe_modes(*first.modes_at_mark).c_str());
    for (std::size_t i = 0; i < first_stand_in; ++i) {
        print_contender(contenders[i]);
    }
    const double cat_wall = median(contenders[1].wall);
    std::printf("     a stand-in writing the same bytes, spinning before each picture, / cat:\n");
    std::size_t at = first_stand_in;
    for (const std::size_t batch : stand_in_batches) {
        const std::string label = "in pieces of " + std::to_string(batch / 1024) + " KiB" +
                                  (batch == stand_in_batches[0] ? " (the player's)" : " (before)");
        std::printf("       %-30s", (label + ":").c_str());
        for (std::size_t i = 0; i < std::size(stand_in_spins); ++i, ++at) {
            std::printf("  %s us %.2f", contenders[at].name.c_str(),
                        median(contenders[at].wall) / cat_wall);
        }
        std::printf("\n");
    }
    const double wall_ratio = median(contenders[0].wall) / cat_wall;
    const double cpu_ratio = (median(contenders[0].user) + median(contenders[0].system)) /
                             (median(contenders[1].user) + median(contenders[1].system));
    std::printf("     kaflo / cat: wall %.2f   target <= %.2f: %s;   cpu %.2f\n", wall_ratio,
                target, verdict(wall_ratio <= target), cpu_ratio);
    if (ttyplay) {
        const double peer_wall = median(contenders[*ttyplay].wall);
        std::printf("     kaflo / ttyplay: wall %.2f   target <= 1.00: %s;   ttyplay / cat %.2f\n",
                    median(contenders[0].wall) / peer_wall,
                    verdict(median(contenders[0].wall) <= peer_wall), peer_wall / cat_wall);
    }
    std::printf("\n");
}

} // namespace

void throughput(const Options &o) {
    std::printf(
        "1. kaflo at a pause of 0 against cat of its own bytes, pty %dx%d, reader of 64 KiB\n"
        "   reads, %d runs each interleaved, medians (min-max); wall: start to the end of\n"
        "   the last picture's update; cpu: user + system of the program\n",
        pty_cols, pty_rows, o.runs);
    measure(o, Glyphs::ascii, "ASCII 24x79, every cell changing", ascii_target);
    measure(o, Glyphs::cp437_art, "code page 437 art 24x79, every cell changing", art_target);
}

} // namespace bench
