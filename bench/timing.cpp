// Sections 3 and 4: write calls per picture at a pause (strace), and the
// real period at 10 pictures per second against a floor program.

#include "files.h"
#include "player_bench.h"
#include "stats.h"
#include "tty/sequences.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace bench {
namespace {

constexpr std::string_view flushed_rate = "100"; // 10 ms: every picture sent on its own
constexpr std::string_view ten_per_second = "10";
constexpr double ten_per_second_period = 0.100;
constexpr double writes_target = 1.0;     // per picture
constexpr int bytes_per_line_allowed = 8; // over the picture's own bytes
constexpr int bytes_per_picture_allowed = 32;
constexpr double period_target_ms = 0.5;
constexpr AnimationShape shape{};

struct WriteCount {
    std::uint64_t calls = 0;
    std::uint64_t bytes = 0;
};

// The write(2) calls on standard output in a trace of strace.
WriteCount count_writes(const std::filesystem::path &trace) {
    std::istringstream in(kaflo_test::read_file(trace));
    WriteCount w;
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t call = line.find("write(");
        const std::size_t result = line.rfind(" = "); // strace pads before it
        if (call == std::string::npos || result == std::string::npos) {
            continue;
        }
        if (std::atoi(line.c_str() + call + std::strlen("write(")) != STDOUT_FILENO) {
            continue;
        }
        const long long n = std::atoll(line.c_str() + result + std::strlen(" = "));
        ++w.calls;
        if (n > 0) {
            w.bytes += static_cast<std::uint64_t>(n);
        }
    }
    return w;
}

WriteCount traced_play(const Options &o, std::uint64_t pictures) {
    const TempFile file("kaflo-bench-writes");
    write_changing_animation(file.path(), pictures, Glyphs::ascii, shape);
    const TempFile trace("kaflo-bench-strace");
    PtyRun run = player_run(o.player, file.path(), picture_height, flushed_rate);
    const std::vector<std::string> strace = {
        "strace", "-f", "-qq", "-e", "trace=write", "-s", "0", "-o", trace.path().string(), "--"};
    run.argv.insert(run.argv.begin(), strace.begin(), strace.end());
    const PtyResult r = run_in_pty(run);
    if (r.seconds_to_mark < 0 || !r.exited_cleanly()) {
        throw std::runtime_error("the player under strace did not end well (is strace installed?)");
    }
    return count_writes(trace.path());
}

struct PeriodFigures {
    std::size_t periods = 0;
    Summary over_ms;    // each period minus 100 ms
    double mean_ms = 0; // from the first and last starts alone
    bool prompt = false;
};

// Times the starts of the pictures. A clear before the first picture may go
// out as an update of its own: only the last `pictures` starts count.
PeriodFigures periods_of(PtyRun run, std::size_t pictures) {
    run.timed_text = tty::seq::begin_update;
    run.prompt_reader = true;
    const PtyResult r = run_in_pty(run);
    if (r.timed_arrivals.size() < pictures || !r.exited_cleanly()) {
        throw std::runtime_error("not every picture arrived at 10 per second: " + run.argv[0]);
    }
    const std::vector<double> starts(r.timed_arrivals.end() - static_cast<long>(pictures),
                                     r.timed_arrivals.end());
    std::vector<double> over_ms;
    for (std::size_t i = 1; i < starts.size(); ++i) {
        over_ms.push_back((starts[i] - starts[i - 1] - ten_per_second_period) * 1000);
    }
    PeriodFigures f;
    f.periods = over_ms.size();
    f.over_ms = summarize(over_ms);
    // Untouched by one picture read late: a late read gives one long period
    // and then one short one, a late picture only the long one.
    f.mean_ms = ((starts.back() - starts.front()) / static_cast<double>(f.periods) -
                 ten_per_second_period) *
                1000;
    f.prompt = r.read_promptly;
    return f;
}

void print_period(const char *who, const PeriodFigures &f) {
    std::printf("   %-6s median %.3f ms, min %.3f ms, max %.3f ms, mean %.3f ms\n", who,
                f.over_ms.median, f.over_ms.min, f.over_ms.max, f.mean_ms);
}

} // namespace

void writes_per_picture(const Options &o) {
    // The difference between two lengths leaves out what every run writes
    // once (cursor, the extra empty picture, banner, restoring the terminal).
    constexpr std::uint64_t fewer = 100;
    constexpr std::uint64_t more = 200;
    const WriteCount a = traced_play(o, fewer);
    const WriteCount b = traced_play(o, more);
    const double calls = static_cast<double>(b.calls - a.calls) / (more - fewer);
    const double bytes = static_cast<double>(b.bytes - a.bytes) / (more - fewer);
    const auto own = static_cast<double>(picture_bytes(shape));
    const double allowed = own + bytes_per_line_allowed * shape.lines + bytes_per_picture_allowed;
    std::printf("3. writes at rate %s, ASCII 24x79 every cell changing (strace, %llu and %llu\n"
                "   pictures: %llu and %llu writes)\n",
                std::string(flushed_rate).c_str(), static_cast<unsigned long long>(fewer),
                static_cast<unsigned long long>(more), static_cast<unsigned long long>(a.calls),
                static_cast<unsigned long long>(b.calls));
    std::printf("   write calls per picture %.2f   target <= %.0f: %s\n", calls, writes_target,
                verdict(calls <= writes_target));
    std::printf(
        "   bytes per picture %.1f for a picture of %.0f bytes (+%.1f)   target <= %.0f: %s\n\n",
        bytes, own, bytes - own, allowed, verdict(bytes <= allowed));
}

void period_at_ten_per_second(const Options &o) {
    constexpr std::uint64_t pictures = 50;
    const TempFile file("kaflo-bench-period");
    write_changing_animation(file.path(), pictures, Glyphs::ascii, shape);
    const PeriodFigures p =
        periods_of(player_run(o.player, file.path(), picture_height, ten_per_second), pictures);
    PtyRun floor;
    floor.argv = {KAFLO_BENCH_TICKER, std::to_string(pictures), "100",
                  std::to_string(picture_bytes(shape))};
    floor.mark = last_picture_mark;
    const PeriodFigures t = periods_of(floor, pictures);
    std::printf("4. period at rate %s, %zu periods, each minus 100 ms (reader %s):\n",
                std::string(ten_per_second).c_str(), p.periods,
                p.prompt ? "at a real-time priority" : "at the normal priority");
    print_period("kaflo", p);
    print_period("floor", t);
    std::printf("   (floor: a program that only writes 2 KB and sleeps 100 ms, in the same pty)\n");
    std::printf("   target median and max within %.1f ms: %s\n\n", period_target_ms,
                verdict(p.over_ms.max <= period_target_ms && p.over_ms.median <= period_target_ms));
}

} // namespace bench
