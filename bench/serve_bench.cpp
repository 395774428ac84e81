// kaflo_bench_serve: N viewers watching through ssh at once, each a client
// that drains its output, against an sshd that serves kaflo (scripts/serve-
// bench starts one). Reports, per viewer: the pictures received against
// those expected, the period (median, 99th percentile), kaflo's CPU and
// memory, sshd's and the client's, the bytes per second; then kills every
// client at once and reports how long until no kaflo and no sshd session of
// them is left.
#include "procfs.h"
#include "viewer_fleet.h"

#include <getopt.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::Clock;
using bench::Kind;
namespace procfs = bench::procfs;

constexpr const char *version = "kaflo_bench_serve 1.0";
constexpr auto gone_limit = std::chrono::seconds(30);
// A SCHED_FIFO priority runs ahead of normal processes, so the reader gets a CPU even when sshd,
// the players and the clients fill the machine.
constexpr int reader_priority = 10;

// What the command line sets. The -1 in sshd_pid and the empty strings mean "not given", and
// parse() refuses to go on with them.
struct Options {
    std::string ssh_config;
    std::string player;
    pid_t sshd_pid = -1;
    bench::FleetOptions fleet;
    // Pictures per second. It isn't passed to the player: it gives the pause subtracted from the
    // periods, the default deadline and the animation's length, so a value that differs from the
    // animation's real rate shifts those figures.
    int rate = 5;
};

void usage(FILE *to) {
    std::fprintf(to,
                 "Usage: kaflo_bench_serve --ssh-config FILE --player PATH --sshd-pid PID\n"
                 "           --expect PICTURES [--viewers N] [--rate FPS] [--ramp N]\n"
                 "           [--ctrl-s N] [--stopped N] [--no-client-pty] [--deadline SECONDS]\n"
                 "\n"
                 "  --ssh-config FILE  a client configuration with the host \"sandbox\"\n"
                 "  --player PATH      the kaflo the account runs (to find its processes)\n"
                 "  --sshd-pid PID     the listening sshd (its children are the sessions)\n"
                 "  --expect N         pictures every viewer gets\n"
                 "  --viewers N        viewers watching to the end (100)\n"
                 "  --rate FPS         the animation's rate, for the pause (5)\n"
                 "  --ramp N           at most N viewers logging in at once (20)\n"
                 "  --ctrl-s N         N more viewers that type Ctrl-S after 5 pictures\n"
                 "  --stopped N        N more viewers whose client stops after 5 pictures\n"
                 "  --no-client-pty    clients with pipes (ssh -tt) instead of terminals\n"
                 "  --deadline S       give up waiting for the pictures after S seconds\n");
}

// Exits with status 2 on anything but a whole decimal number from 0 to 1,000,000. Empty text
// leaves end at text, "12x" leaves it at the x, and a number too big for long comes back as
// LONG_MAX, which the range check catches. The upper bound also makes the narrowing to int
// lossless.
int to_int(const char *text, const char *option) {
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 0 || v > 1'000'000) {
        std::fprintf(stderr, "kaflo_bench_serve: %s: not a count: '%s'\n", option, text);
        std::exit(2);
    }
    return static_cast<int>(v);
}

// Fills the options or ends the process: status 0 after --help or --version, 2 after a usage
// error. Values that depend on several options are worked out after the loop, so the order on the
// command line doesn't matter.
Options parse(int argc, char **argv) {
    Options o;
    o.fleet.watching = 100;
    int expect = -1;
    int deadline = -1;
    bool client_pty = true;
    enum {
        // Starts above any character value, so that no option can be mistaken for the '?'
        // getopt_long returns on an error.
        ssh_config = 256,
        player,
        sshd_pid,
        expect_opt,
        viewers,
        rate,
        ramp,
        ctrl_s,
        stopped,
        no_client_pty,
        deadline_opt,
        help,
        version_opt
    };
    const option longs[] = {
        {"ssh-config", required_argument, nullptr, ssh_config},
        {"player", required_argument, nullptr, player},
        {"sshd-pid", required_argument, nullptr, sshd_pid},
        {"expect", required_argument, nullptr, expect_opt},
        {"viewers", required_argument, nullptr, viewers},
        {"rate", required_argument, nullptr, rate},
        {"ramp", required_argument, nullptr, ramp},
        {"ctrl-s", required_argument, nullptr, ctrl_s},
        {"stopped", required_argument, nullptr, stopped},
        {"no-client-pty", no_argument, nullptr, no_client_pty},
        {"deadline", required_argument, nullptr, deadline_opt},
        {"help", no_argument, nullptr, help},
        {"version", no_argument, nullptr, version_opt},
        {nullptr, 0, nullptr, 0},
    };
    for (int c; (c = getopt_long(argc, argv, "", longs, nullptr)) != -1;) {
        switch (c) {
        case ssh_config:
            o.ssh_config = optarg;
            break;
        case player:
            o.player = optarg;
            break;
        case sshd_pid:
            o.sshd_pid = to_int(optarg, "--sshd-pid");
            break;
        case expect_opt:
            expect = to_int(optarg, "--expect");
            break;
        case viewers:
            o.fleet.watching = to_int(optarg, "--viewers");
            break;
        case rate:
            // A rate of 0 becomes 1, because the rate is a divisor here and in main().
            o.rate = std::max(1, to_int(optarg, "--rate"));
            break;
        case ramp:
            o.fleet.ramp = std::max(1, to_int(optarg, "--ramp"));
            break;
        case ctrl_s:
            o.fleet.ctrl_s = to_int(optarg, "--ctrl-s");
            break;
        case stopped:
            o.fleet.stopped = to_int(optarg, "--stopped");
            break;
        case no_client_pty:
            client_pty = false;
            break;
        case deadline_opt:
            deadline = to_int(optarg, "--deadline");
            break;
        case help:
            usage(stdout);
            std::exit(0);
        case version_opt:
            std::puts(version);
            std::exit(0);
        // An unknown option or a missing argument; getopt_long has already printed its own
        // message.
        default:
            usage(stderr);
            std::exit(2);
        }
    }
    // Refuses leftover arguments and missing required options. An expected count of 0 is refused
    // too, since the animation's length, a divisor in the report, would then be 0.
    if (optind != argc || o.ssh_config.empty() || o.player.empty() || o.sshd_pid <= 0 ||
        expect <= 0) {
        usage(stderr);
        std::exit(2);
    }
    o.fleet.expected = static_cast<std::size_t>(expect);
    o.fleet.client_pty = client_pty;
    // With -t ssh asks for a remote terminal if it has a local one; a client on pipes has none, so
    // it needs -tt to force the request.
    o.fleet.client = {"/usr/bin/ssh", "-F", o.ssh_config, client_pty ? "-t" : "-tt", "sandbox"};
    // Whole milliseconds per picture, then whole seconds: 300 pictures at 5 per second give 300 *
    // 200 / 1000 = 60. At the largest count the product is 1,000,000,000, which still fits an int.
    const int playback = expect * (1000 / o.rate) / 1000;
    // Without --deadline, or with 0, the limit is a minute, plus the playback, plus a second for
    // every ten watching viewers: 60 + 60 + 10 = 130 s for 100 viewers and 300 pictures at the
    // default rate.
    o.fleet.deadline =
        std::chrono::seconds(deadline > 0 ? deadline : 60 + playback + o.fleet.watching / 10);
    return o;
}

// Picks the nearest measured value without interpolating; sorts its own copy, so the caller's
// order stays. Of 100 values, 0.99 gives 98.01 + 0.5, cut to index 98, the second largest; of 50
// it gives index 49, the largest. A p of 1.0 gives the maximum, and no values give 0.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(at, v.size() - 1)];
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// CPU is given in all since the process started, login included, and as a
// share of a core over the animation's length: the waits for a key before
// and after cost nothing.
struct Totals {
    std::size_t count = 0;
    double cpu_sum = 0, cpu_max = 0; // seconds on a CPU
    long rss_sum = 0, rss_max = 0, peak_max = 0, peak_sum = 0, pss_sum = 0;
    std::size_t in_write = 0;

    void add(const procfs::Process &p) {
        ++count;
        cpu_sum += p.cpu_seconds;
        cpu_max = std::max(cpu_max, p.cpu_seconds);
        rss_sum += p.rss_kib;
        rss_max = std::max(rss_max, p.rss_kib);
        peak_sum += p.peak_rss_kib;
        peak_max = std::max(peak_max, p.peak_rss_kib);
        pss_sum += p.pss_kib;
        in_write += p.syscall == SYS_write ? 1 : 0;
    }
    // A group without processes has a mean of 0 instead of a division by zero.
    [[nodiscard]] double mean(double sum) const {
        return count ? sum / static_cast<double>(count) : 0;
    }
    [[nodiscard]] double mean(long sum) const { return mean(static_cast<double>(sum)); }
};

// The animation's length is in seconds and must not be 0. With 60 s, a process that used 0.3 s of
// CPU is shown as 300 ms and 0.5 % of a core.
void print_processes(const char *what, const Totals &t, double animation) {
    std::printf("%s: %zu processes; CPU mean %.1f ms, max %.1f ms (%.3f %% and %.3f %% of a core "
                "over the animation); RSS mean %.0f KiB, max %ld KiB; peak RSS mean %.0f KiB, "
                "max %ld KiB; PSS mean %.0f KiB\n",
                what, t.count, 1000 * t.mean(t.cpu_sum), 1000 * t.cpu_max,
                100 * t.mean(t.cpu_sum) / animation, 100 * t.cpu_max / animation, t.mean(t.rss_sum),
                t.rss_max, t.mean(t.peak_sum), t.peak_max, t.mean(t.pss_sum));
}

// Waits until no process runs the player and the listener has no child.
void report_gone(const Options &o, Clock::time_point killed) {
    // -1 means "not seen gone yet". Each time is set once, at the first look that finds nothing,
    // and that look is then skipped in later rounds.
    double players_gone = -1;
    double sessions_gone = -1;
    double slowest_poll = 0;
    while (Clock::now() - killed < gone_limit && (players_gone < 0 || sessions_gone < 0)) {
        const auto before = Clock::now();
        if (players_gone < 0 && procfs::running(o.player).empty()) {
            players_gone = seconds(Clock::now() - killed);
        }
        if (sessions_gone < 0 && procfs::descendants(o.sshd_pid).empty()) {
            sessions_gone = seconds(Clock::now() - killed);
        }
        // A time is taken after its look at /proc has ended, so it can be late by about the length
        // of a look; the slowest round is reported as the measure of that error.
        slowest_poll = std::max(slowest_poll, seconds(Clock::now() - before));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::printf("all clients killed at once: no kaflo left after %.3f s, no sshd session after "
                "%.3f s (a look at /proc takes up to %.3f s; -1: still there after %lld s)\n",
                players_gone, sessions_gone, slowest_poll,
                static_cast<long long>(gone_limit.count()));
}

} // namespace

int main(int argc, char **argv) {
    const Options o = parse(argc, argv);
    // Raises the soft limit on open files to the hard one, which needs no privilege. It has to
    // come before the fleet starts, as the descriptors for reading the viewers add up in this one
    // process.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);

    // The reader at a real-time priority (its clients not: reset on fork), so
    // that the times of arrival show the delays of sshd and the players, not
    // the reader's own on a busy machine.
    sched_param prio{};
    prio.sched_priority = reader_priority;
    // Fails without the right to real-time scheduling; the run then goes on at the normal priority
    // and the report says so.
    const bool prompt = ::sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &prio) == 0;

    // Taken before the first client starts, so that the differences later on show what the viewers
    // added.
    const long mem_before = procfs::mem_available_kib();
    const long ptys_before = procfs::ptys_in_use();
    bench::Fleet fleet(o.fleet);
    const bool in_time = fleet.run();
    // The rest only looks at /proc: at the normal priority, not to stand in
    // the way of what it waits for.
    sched_param normal{};
    ::sched_setscheduler(0, SCHED_OTHER, &normal);
    // Let the last pictures' pauses end, so that every player waits for its key.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000 / o.rate));

    const std::vector<bench::Viewer> &viewers = fleet.viewers();
    const double pause = 1.0 / o.rate;
    std::vector<double> periods;
    std::vector<double> worst_p99s;
    std::size_t short_count = 0;
    std::size_t min_pictures = o.fleet.expected * 2;
    std::uint64_t bytes = 0;
    double playing = 0;
    std::size_t watching = 0;
    for (const bench::Viewer &v : viewers) {
        // Viewers that type Ctrl-S or have a stopped client are meant to fall behind, so they
        // would spoil the periods and count as short.
        if (v.kind != Kind::watching) {
            continue;
        }
        ++watching;
        min_pictures = std::min(min_pictures, v.picture_ends.size());
        short_count += v.picture_ends.size() < o.fleet.expected ? 1 : 0;
        std::vector<double> own;
        // n pictures give n - 1 periods; with none or one the loop doesn't run, and the viewer's
        // percentile is 0.
        for (std::size_t i = 1; i < v.picture_ends.size(); ++i) {
            // What is left is the delay beyond the pause: at 5 per second, ends 0.203 s apart
            // leave 0.003 s, printed as 3 ms. It turns negative when a picture on time follows a
            // late one.
            own.push_back(seconds(v.picture_ends[i] - v.picture_ends[i - 1]) - pause);
        }
        periods.insert(periods.end(), own.begin(), own.end());
        // Kept per viewer, because one badly served viewer among a hundred hardly moves the
        // percentile of all periods together.
        worst_p99s.push_back(percentile(own, 0.99));
        bytes += v.bytes;
        if (v.picture_ends.size() > 1) {
            // Adds up viewer-seconds from first to last picture; the sum of bytes divided by it is
            // therefore a rate per viewer, not for the whole fleet.
            playing += seconds(v.picture_ends.back() - v.picture_ends.front());
        }
    }

    Totals players;
    Totals held; // blocked in a write: Ctrl-S
    Totals sessions;
    Totals clients;
    // The samples have to be taken before kill_all(), while the processes still exist. One that
    // ends between the listing and its sample gives no value and is left out.
    for (const pid_t p : procfs::running(o.player)) {
        if (const auto s = procfs::sample(p)) {
            (s->syscall == SYS_write ? held : players).add(*s);
        }
    }
    for (const pid_t p : procfs::descendants(o.sshd_pid)) {
        // The players descend from the listener as well and were counted above; without this test
        // they would be counted again as sshd's.
        if (procfs::exe_of(p) != o.player) {
            if (const auto s = procfs::sample(p)) {
                sessions.add(*s);
            }
        }
    }
    for (const bench::Viewer &v : viewers) {
        if (const auto s = procfs::sample(v.pid)) {
            clients.add(*s);
        }
    }
    const long mem_during = procfs::mem_available_kib();
    const long ptys_during = procfs::ptys_in_use();

    const std::size_t all = viewers.size();
    std::printf("viewers: %zu watching, %d typing Ctrl-S, %d with a stopped client; client "
                "terminals: %s; pictures expected: %zu at %d per second; reader %s\n",
                watching, o.fleet.ctrl_s, o.fleet.stopped, o.fleet.client_pty ? "pty" : "pipes",
                o.fleet.expected, o.rate, prompt ? "at SCHED_FIFO" : "at the normal priority");
    // A default time point means that not all viewers logged in, so there is no login time to
    // print.
    if (fleet.all_logged_in() != Clock::time_point{}) {
        std::printf("logged in: all %zu within %.1f s (at most %d at once)\n", all,
                    seconds(fleet.all_logged_in() - fleet.first_start()), o.fleet.ramp);
    }
    std::printf("pictures: %zu of %zu viewers got all %zu (fewest: %zu)%s\n",
                watching - short_count, watching, o.fleet.expected, min_pictures,
                in_time ? "" : "; DEADLINE passed");
    std::printf("period minus the pause: median %.2f ms, 99th percentile %.2f ms, max %.2f ms "
                "(%zu periods); the worst viewer's 99th percentile %.2f ms\n",
                1000 * percentile(periods, 0.5), 1000 * percentile(periods, 0.99),
                1000 * percentile(periods, 1.0), periods.size(),
                1000 * percentile(worst_p99s, 1.0));
    std::printf("bytes per viewer: %.0f, %.0f bytes per second while playing\n",
                watching ? static_cast<double>(bytes) / static_cast<double>(watching) : 0,
                playing > 0 ? static_cast<double>(bytes) / playing : 0);
    // The nominal length, from the count and the rate rather than from the clock: 300 pictures at
    // 5 per second are 60 s, however late they came.
    const double animation = static_cast<double>(o.fleet.expected) * pause;
    print_processes("kaflo", players, animation);
    if (held.count > 0) {
        print_processes("kaflo blocked in a write (Ctrl-S)", held, animation);
    }
    print_processes("sshd sessions", sessions, animation);
    // Divided by viewers, not by processes as in the line before, because one session may need
    // several: 200 processes for 100 viewers print as 2.00.
    std::printf("sshd per viewer: %.2f processes, CPU %.3f %% of a core over the animation, RSS "
                "%.0f KiB, PSS %.0f KiB\n",
                static_cast<double>(sessions.count) / static_cast<double>(all),
                100 * sessions.cpu_sum / static_cast<double>(all) / animation,
                static_cast<double>(sessions.rss_sum) / static_cast<double>(all),
                static_cast<double>(sessions.pss_sum) / static_cast<double>(all));
    print_processes("ssh clients", clients, animation);
    // PSS splits shared pages among their users, so the groups can be added without counting a
    // page twice. MemAvailable is system-wide: it also takes in kernel memory, and whatever else
    // the machine did meanwhile.
    std::printf(
        "memory per viewer, both sides: PSS %.0f KiB, MemAvailable %.0f KiB less; "
        "pseudo-terminals in use: %ld (before: %ld, limit %ld)\n",
        static_cast<double>(players.pss_sum + held.pss_sum + sessions.pss_sum + clients.pss_sum) /
            static_cast<double>(all),
        static_cast<double>(mem_before - mem_during) / static_cast<double>(all), ptys_during,
        ptys_before, procfs::ptys_max());

    // Comes after the samples and the report, since it ends what they look at. The time it returns
    // is the zero point for report_gone().
    const auto killed = fleet.kill_all();
    report_gone(o, killed);
    // Success needs the full count for every watching viewer and a run within the deadline; how
    // long the cleanup took doesn't change the status.
    return short_count == 0 && in_time ? 0 : 1;
}
