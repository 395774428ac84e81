// End-to-end figures of the built player in a pseudo-terminal of 80x25:
// throughput against cat, writes and bytes per picture, the real period at
// 10 pictures per second, and peak memory on a small and a huge animation.
//
//   kaflo_bench_player [--runs N] [--pictures N] [--no-huge] [--only-e2e]
//                      [--wrap "perf record -o FILE --"] [--player PATH]
//
// --wrap runs the player of the end-to-end part under another program, to
// profile it in the same pseudo-terminal.

#include "animation.h"
#include "pty_run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bench::AnimationShape;

// The player measured: the one built with the benchmarks, unless --player
// names another build to compare with.
const char *player = KAFLO_BINARY;
constexpr AnimationShape shape{};
constexpr const char *lines_arg = "24";
constexpr const char *no_pause_rate = "2000"; // above 1000: no pause at all
constexpr const char *flushed_rate = "100";   // 10 ms: every picture sent on its own
constexpr const char *ten_per_second = "10";
constexpr double ten_per_second_period = 0.100;
constexpr std::string_view picture_start = "\x1b[?2026h";
constexpr std::string_view any_key = "q";

constexpr double throughput_target = 1.3; // player time / cat time
constexpr double writes_target = 1.0;     // per picture
constexpr int bytes_per_line_allowed = 8; // over the picture's own bytes
constexpr int bytes_per_picture_allowed = 32;
constexpr double period_target_ms = 0.5;
constexpr long memory_target_kib = 4 * 1024;
constexpr double memory_same_fraction = 0.05; // "the same": within 5 %
constexpr std::uint64_t mib = 1024 * 1024;

struct Options {
    int runs = 7;
    std::uint64_t pictures = 5000;
    bool huge = true;
    bool only_e2e = false;
    std::vector<std::string> wrap; // words put before the player's command
};

// Deletes the file when the benchmark is done with it, however it ends.
class TempFile {
  public:
    explicit TempFile(fs::path p) : path_(std::move(p)) {}
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    ~TempFile() {
        std::error_code ec;
        fs::remove(path_, ec);
    }
    [[nodiscard]] const fs::path &path() const { return path_; }

  private:
    fs::path path_;
};

// An animation of that many pictures, generated now.
struct Animation : TempFile {
    Animation(std::string_view stem, std::uint64_t pictures) : TempFile(bench::temp_path(stem)) {
        bench::write_animation(path(), pictures, shape);
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

const char *verdict(bool met) {
    return met ? "met" : "NOT MET";
}

bool exited_cleanly(const bench::PtyResult &r) {
    return WIFEXITED(r.exit_status) && WEXITSTATUS(r.exit_status) == 0;
}

bench::PtyResult play(const fs::path &file, const char *rate,
                      const std::vector<std::string> &wrap = {}) {
    bench::PtyRun run;
    run.argv = wrap;
    run.argv.insert(run.argv.end(), {player, file.string(), lines_arg, rate});
    run.mark = bench::last_picture_mark;
    run.key_after_mark = any_key;
    bench::PtyResult r = bench::run_in_pty(run);
    if (r.seconds_to_mark < 0 || !exited_cleanly(r)) {
        throw std::runtime_error("the player did not show the whole animation and end");
    }
    return r;
}

void end_to_end(const Options &o) {
    const Animation file("kaflo-bench-e2e", o.pictures);
    const double mb = static_cast<double>(fs::file_size(file.path())) / 1e6;
    std::vector<double> kaflo_times;
    std::vector<double> cat_times;
    for (int i = 0; i < o.runs; ++i) {
        // Interleaved, so that a slow moment of the machine hits both alike.
        kaflo_times.push_back(play(file.path(), no_pause_rate, o.wrap).seconds_to_mark);
        bench::PtyRun cat;
        cat.argv = {"cat", file.path().string()};
        cat.mark = bench::last_picture_mark;
        const bench::PtyResult c = bench::run_in_pty(cat);
        if (c.seconds_to_mark < 0) {
            throw std::runtime_error("cat did not show the whole file");
        }
        cat_times.push_back(c.seconds_to_mark);
    }
    const double k = median(kaflo_times);
    const double c = median(cat_times);
    const double ratio = k / c;
    std::printf(
        "1. end to end: %llu pictures of %dx%d (%.1f MB), rate %s, pty %dx%d, %d runs each\n",
        static_cast<unsigned long long>(o.pictures), shape.lines, shape.columns, mb, no_pause_rate,
        80, 25, o.runs);
    std::printf("   kaflo median %.3f s (%.0f MB/s of file), min %.3f, max %.3f\n", k, mb / k,
                *std::min_element(kaflo_times.begin(), kaflo_times.end()),
                *std::max_element(kaflo_times.begin(), kaflo_times.end()));
    std::printf("   cat   median %.3f s (%.0f MB/s of file), min %.3f, max %.3f\n", c, mb / c,
                *std::min_element(cat_times.begin(), cat_times.end()),
                *std::max_element(cat_times.begin(), cat_times.end()));
    std::printf("   ratio kaflo/cat %.2f   target <= %.1f: %s\n\n", ratio, throughput_target,
                verdict(ratio <= throughput_target));
}

struct WriteCount {
    std::uint64_t calls = 0;
    std::uint64_t bytes = 0;
};

// The write(2) calls on standard output in a trace of strace.
WriteCount count_writes(const fs::path &trace) {
    std::ifstream in(trace);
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

WriteCount traced_play(std::uint64_t pictures) {
    const Animation file("kaflo-bench-writes", pictures);
    const TempFile trace(bench::temp_path("kaflo-bench-strace"));
    bench::PtyRun run;
    run.argv = {"strace", "-f",         "-qq", "-e",   "trace=write", "-s",      "0",
                "-o",     trace.path(), "--",  player, file.path(),   lines_arg, flushed_rate};
    run.mark = bench::last_picture_mark;
    run.key_after_mark = any_key;
    const bench::PtyResult r = bench::run_in_pty(run);
    if (r.seconds_to_mark < 0 || !exited_cleanly(r)) {
        throw std::runtime_error("the player under strace did not end well (is strace installed?)");
    }
    return count_writes(trace.path());
}

void writes_per_picture() {
    // The difference between two lengths leaves out what every run writes
    // once (cursor, the extra empty picture, banner, restoring the terminal).
    constexpr std::uint64_t fewer = 100;
    constexpr std::uint64_t more = 200;
    const WriteCount a = traced_play(fewer);
    const WriteCount b = traced_play(more);
    const double calls = static_cast<double>(b.calls - a.calls) / (more - fewer);
    const double bytes = static_cast<double>(b.bytes - a.bytes) / (more - fewer);
    const auto own = static_cast<double>(bench::picture_bytes(shape));
    const double allowed = own + bytes_per_line_allowed * shape.lines + bytes_per_picture_allowed;
    std::printf("2. writes at rate %s (strace, %llu and %llu pictures: %llu and %llu writes)\n",
                flushed_rate, static_cast<unsigned long long>(fewer),
                static_cast<unsigned long long>(more), static_cast<unsigned long long>(a.calls),
                static_cast<unsigned long long>(b.calls));
    std::printf("   write calls per picture %.2f   target <= %.0f: %s\n", calls, writes_target,
                verdict(calls <= writes_target));
    std::printf(
        "   bytes per picture %.1f for a picture of %.0f bytes (+%.1f)   target <= %.0f: %s\n\n",
        bytes, own, bytes - own, allowed, verdict(bytes <= allowed));
}

struct PeriodFigures {
    std::size_t periods = 0;
    double median_ms = 0; // each period minus 100 ms
    double min_ms = 0;
    double max_ms = 0;
    double mean_ms = 0; // from the first and last starts alone
    bool prompt = false;
};

// Times the starts of the pictures; the first `skipped` starts are left out.
PeriodFigures periods_of(std::vector<std::string> argv, std::size_t pictures, std::size_t skipped) {
    bench::PtyRun run;
    run.argv = std::move(argv);
    run.mark = bench::last_picture_mark;
    run.key_after_mark = any_key;
    run.timed_text = picture_start;
    run.prompt_reader = true;
    const bench::PtyResult r = bench::run_in_pty(run);
    if (r.timed_arrivals.size() < pictures + skipped || !exited_cleanly(r)) {
        throw std::runtime_error("not every picture arrived at 10 per second: " + run.argv[0]);
    }
    const std::vector<double> starts(r.timed_arrivals.begin() + static_cast<long>(skipped),
                                     r.timed_arrivals.end());
    std::vector<double> over_ms;
    for (std::size_t i = 1; i < starts.size(); ++i) {
        over_ms.push_back((starts[i] - starts[i - 1] - ten_per_second_period) * 1000);
    }
    PeriodFigures f;
    f.periods = over_ms.size();
    f.median_ms = median(over_ms);
    f.min_ms = *std::min_element(over_ms.begin(), over_ms.end());
    f.max_ms = *std::max_element(over_ms.begin(), over_ms.end());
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
                f.median_ms, f.min_ms, f.max_ms, f.mean_ms);
}

void period_at_ten_per_second() {
    constexpr std::uint64_t pictures = 50;
    const Animation file("kaflo-bench-period", pictures);
    // The player clears the screen once before it reads its arguments, and
    // that clear goes out with the first picture: its start is skipped.
    const PeriodFigures p =
        periods_of({player, file.path().string(), lines_arg, ten_per_second}, pictures, 1);
    const std::string per_picture = std::to_string(2062);
    const PeriodFigures t =
        periods_of({KAFLO_BENCH_TICKER, std::to_string(pictures), "100", per_picture}, pictures, 0);
    std::printf("3. period at rate %s, %zu periods, each minus 100 ms (reader %s):\n",
                ten_per_second, p.periods,
                p.prompt ? "at a real-time priority" : "at the normal priority");
    print_period("kaflo", p);
    print_period("floor", t);
    std::printf("   (floor: a program that only writes 2 KB and sleeps 100 ms, in the same pty)\n");
    std::printf("   target median and max within %.1f ms: %s\n\n", period_target_ms,
                verdict(p.max_ms <= period_target_ms && p.median_ms <= period_target_ms));
}

long player_rss_kib(std::uint64_t pictures, std::string_view stem, double &mb) {
    const Animation file(stem, pictures);
    mb = static_cast<double>(fs::file_size(file.path())) / mib;
    return play(file.path(), no_pause_rate).max_rss_kib;
}

void peak_memory(const Options &o) {
    const std::uint64_t per_picture = bench::picture_bytes(shape);
    double small_mib = 0;
    const long small = player_rss_kib(mib / per_picture + 1, "kaflo-bench-1mib", small_mib);
    std::printf("5. peak memory (max RSS) at rate %s in the pty:\n", no_pause_rate);
    std::printf("   %.1f MiB animation: %ld KiB\n", small_mib, small);
    bool met = small < memory_target_kib;
    if (o.huge) {
        double huge_mib = 0;
        const long huge =
            player_rss_kib(1024 * mib / per_picture + 1, "kaflo-bench-1gib", huge_mib);
        std::printf("   %.1f MiB animation: %ld KiB\n", huge_mib, huge);
        const bool same = static_cast<double>(std::abs(huge - small)) <=
                          memory_same_fraction * static_cast<double>(small);
        met = met && huge < memory_target_kib && same;
    }
    bench::PtyRun cat;
    cat.argv = {"cat", "/dev/null"};
    std::printf("   (cat for comparison: %ld KiB)\n", bench::run_in_pty(cat).max_rss_kib);
    std::printf("   target under %ld KiB, the same for both: %s\n", memory_target_kib,
                o.huge ? verdict(met) : "not judged (--no-huge)");
}

Options parse(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            o.runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--pictures" && i + 1 < argc) {
            o.pictures = std::max(1LL, std::atoll(argv[++i]));
        } else if (a == "--no-huge") {
            o.huge = false;
        } else if (a == "--player" && i + 1 < argc) {
            player = argv[++i];
        } else if (a == "--only-e2e") {
            o.only_e2e = true;
        } else if (a == "--wrap" && i + 1 < argc) {
            std::istringstream words(argv[++i]);
            for (std::string w; words >> w;) {
                o.wrap.push_back(w);
            }
        } else {
            throw std::runtime_error(
                "usage: kaflo_bench_player [--runs N] [--pictures N] [--no-huge] "
                "[--only-e2e] [--wrap COMMAND] [--player PATH]");
        }
    }
    return o;
}

} // namespace

int main(int argc, char **argv) {
    try {
        const Options o = parse(argc, argv);
        end_to_end(o);
        if (o.only_e2e) {
            return 0;
        }
        writes_per_picture();
        period_at_ten_per_second();
        peak_memory(o);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kaflo_bench_player: %s\n", e.what());
        return 1;
    }
    return 0;
}
