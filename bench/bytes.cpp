// Section 2: what the player sends for a picture of real animations,
// against what a full redraw of the same picture sends.

#include "player_bench.h"
#include "recording.h"
#include "redraw.h"
#include "stats.h"

#include <cstdio>
#include <numeric>
#include <stdexcept>

namespace bench {
namespace {

constexpr std::string_view paused_rate = "1000"; // a pause of 1 ms: one update a picture
constexpr std::uint64_t block_pictures = 200;

struct Subject {
    std::string name;
    std::filesystem::path file; // the animation, without the mark
    int height;
    // The highest ratio that passes: 0.5 allows half the bytes of a full redraw.
    double target; // bytes / full redraw
};

// The list must not be empty: the division is in floating point, so no pieces would give NaN
// rather than an error.
double mean_size(const std::vector<std::string_view> &pieces) {
    const std::size_t total =
        std::accumulate(pieces.begin(), pieces.end(), std::size_t{0},
                        [](std::size_t sum, std::string_view p) { return sum + p.size(); });
    return static_cast<double>(total) / static_cast<double>(pieces.size());
}

// Bytes a picture of the player, for the pictures after the first.
double player_bytes(const std::string &player, const std::filesystem::path &marked, int height,
                    std::uint64_t pictures) {
    PtyRun run = player_run(player, marked, std::to_string(height), paused_rate);
    // Set before the run, as the bytes to be counted come from its output.
    run.capture = true;
    const PtyResult r = run_checked(run);
    return mean_size(later_pictures(r.output, pictures, last_picture_mark));
}

// The mean of every picture but the first.
double mean_of_later(const std::vector<std::size_t> &sizes) {
    // Guards both the division by size - 1 and the step past the first element. Sizes of 1900, 100
    // and 300 give (100 + 300) / 2 = 200.
    if (sizes.size() < 2) {
        throw std::runtime_error("an animation of one picture");
    }
    const std::size_t total = std::accumulate(sizes.begin() + 1, sizes.end(), std::size_t{0});
    return static_cast<double>(total) / static_cast<double>(sizes.size() - 1);
}

// Sets three figures for one animation side by side: what the player sends through the pty, what
// its view sends when driven directly, and what repainting every cell costs. The player gets the
// marked copy, the view the file without the mark.
void measure(const Options &o, const Subject &s) {
    const TempFile marked("kaflo-bench-bytes");
    // One loop, so the copy is the file and then its last picture with the mark; the count
    // returned leaves out that extra picture.
    const std::uint64_t pictures = write_marked_copy(marked.path(), s.file, s.height, 1);
    const double own = player_bytes(o.player, marked.path(), s.height, pictures);
    const Rendering view = render_animation(s.file, s.height, 80, 25);
    const double changes = mean_of_later(view.changes);
    const double full = mean_of_later(view.repaint);
    std::printf("   %s, %d lines, %llu pictures:\n", s.name.c_str(), s.height,
                static_cast<unsigned long long>(pictures));
    // Compared exactly, with no tolerance: both are whole byte totals divided by a count, so equal
    // totals and counts give the same double.
    std::printf("     kaflo %.1f (the view driven directly: %.1f%s)\n", own, changes,
                own == changes ? "" : ", NOT THE SAME: the player does more than its view");
    std::printf("     full redraw, the view repainting every cell: %.1f   kaflo / it %.3f   "
                "target <= %.2f: %s\n",
                full, own / full, s.target, verdict(own / full <= s.target));
    // Uses the same marked file and the same averaging, so the two players' figures can be
    // divided.
    if (!o.baseline.empty()) {
        const double today = player_bytes(o.baseline, marked.path(), s.height, pictures);
        std::printf("     full redraw, the player before it sent changes only: %.1f   kaflo / it "
                    "%.3f\n",
                    today, own / today);
    }
}

} // namespace

void bytes_per_picture(const Options &o) {
    // The table below holds only the path, so this object stays in scope until the last subject is
    // measured.
    const TempFile block("kaflo-bench-block");
    // The default shape has 24 lines, the height the table gives for this file; change both
    // together.
    write_moving_block(block.path(), block_pictures);
    const std::filesystem::path examples = o.examples;
    const Subject subjects[] = {
        {"caribou.txt", examples / "caribou.txt", 20, 0.5},
        {"blocks.txt", examples / "blocks.txt", 22, 0.08},
        {"a block moving (8x4)", block.path(), 24, 0.15},
    };
    // printf needs a terminated string, which a string_view does not promise; the temporary string
    // lives until the call returns.
    std::printf(
        "2. bytes a picture at rate %s (one update a picture), pty 80x25, TERM=xterm, mean\n"
        "   over every picture but the first, against a full redraw of the same pictures\n",
        std::string(paused_rate).c_str());
    for (const Subject &s : subjects) {
        measure(o, s);
    }
    std::printf("\n");
}

} // namespace bench
