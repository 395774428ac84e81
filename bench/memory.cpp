// Section 5: peak memory of the player on a small and a huge animation, and
// in a window as large as a terminal can claim.

#include "player_bench.h"
#include "stats.h"

#include <cmath>
#include <cstdio>

namespace bench {
namespace {

constexpr long small_target_kib = 4 * 1024;
constexpr long window_target_kib = 8 * 1024;
constexpr double same_fraction = 0.05; // "the same": within 5 %
constexpr std::uint64_t mib = 1024 * 1024;
constexpr int largest_window = 65535; // what struct winsize can hold

struct Peak {
    double file_mib = 0;
    long rss_kib = 0;
};

Peak player_peak(const Options &o, std::uint64_t bytes, int cols, int rows) {
    const TempFile file("kaflo-bench-memory");
    // The division rounds down and one picture is added, so the file is never smaller than asked:
    // 1 MiB / 1920 gives 546, and 547 pictures make 1,050,240 bytes.
    write_changing_animation(file.path(), bytes / picture_bytes({}) + 1, Glyphs::ascii);
    PtyRun run = player_run(o.player, file.path(), picture_height, no_pause_rate);
    // Only the window changes here. The pictures keep their default shape, so two runs on files of
    // equal size differ only by what the window costs.
    run.cols = cols;
    run.rows = rows;
    return {static_cast<double>(std::filesystem::file_size(file.path())) / mib,
            run_checked(run).peak_rss_kib};
}

} // namespace

// A missed target is only printed; it neither throws nor stops the later measurements.
void peak_memory(const Options &o) {
    std::printf("5. peak memory (VmHWM of the player once its last picture is shown) at rate %s:\n",
                std::string(no_pause_rate).c_str());
    const Peak small = player_peak(o, mib, 80, 25);
    std::printf("   %6.1f MiB animation, pty 80x25: %ld KiB\n", small.file_mib, small.rss_kib);
    bool met = small.rss_kib < small_target_kib;
    if (o.huge) {
        const Peak huge = player_peak(o, 1024 * mib, 80, 25);
        std::printf("   %6.1f MiB animation, pty 80x25: %ld KiB\n", huge.file_mib, huge.rss_kib);
        // The difference counts in both directions: if the small file peaks at 3000 KiB, the huge
        // one may lie from 2850 to 3150.
        const bool same = std::abs(static_cast<double>(huge.rss_kib - small.rss_kib)) <=
                          same_fraction * static_cast<double>(small.rss_kib);
        met = met && huge.rss_kib < small_target_kib && same;
    }
    // Back to the small file, so that the window alone explains a higher peak. This figure has its
    // own target and does not enter met.
    const Peak window = player_peak(o, mib, largest_window, largest_window);
    std::printf("   %6.1f MiB animation, pty %dx%d: %ld KiB\n", window.file_mib, largest_window,
                largest_window, window.rss_kib);
    // A C++ program that does nothing but write and sleep, for comparison.
    PtyRun floor;
    // The last argument is the size of one default picture, 1920 bytes.
    floor.argv = {KAFLO_BENCH_TICKER, "1", "100", std::to_string(picture_bytes({}))};
    // This run is put together by hand rather than by player_run, so its mark is set here.
    floor.mark = last_picture_mark;
    std::printf("   (for comparison, a C++ program that only writes and sleeps: %ld KiB)\n",
                run_checked(floor).peak_rss_kib);
    // Without the huge file there is nothing to compare the small one with, so no verdict is
    // given, whatever met holds.
    std::printf("   target under %ld KiB on 80x25, the same for both files: %s\n", small_target_kib,
                o.huge ? verdict(met) : "not judged (--no-huge)");
    std::printf("   target under %ld KiB in the %dx%d window: %s\n\n", window_target_kib,
                largest_window, largest_window, verdict(window.rss_kib < window_target_kib));
}

} // namespace bench
