// The animations in a real terminal emulator: xterm on a virtual X server.
// For each animation, the time from the start of a program until xterm has
// worked through the whole of it: the player, cat of the player's own bytes,
// cat of a full redraw of the same pictures (the player's view repainting
// every cell), the player as it was before it sent changes only, and
// asciinema replaying the player's bytes.

#include "files.h"
#include "programs.h"
#include "recording.h"
#include "redraw.h"
#include "stats.h"
#include "xserver.h"

#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using namespace bench;

constexpr int cols = 80;
constexpr int rows = 25;
constexpr auto xterm_limit = std::chrono::seconds(120);
constexpr std::uint64_t changing_pictures = 1000;
// At 80x25 these counts set how long a run lasts; the printed subject names are built from them,
// so a change here shows in the report.
constexpr std::uint64_t block_pictures = 600;
constexpr int example_loops = 10;
constexpr double caribou_target = 0.3; // player / full redraw

struct Options {
    int runs = 5;
    std::string player = KAFLO_BINARY;
    std::string baseline; // the player before it sent changes only
    std::string examples = KAFLO_EXAMPLES_DIR;
};

// What is shown: an animation file and its height. The height is kept as text because it goes to
// the players as a command-line argument; measure turns it into a number for the full redraw.
struct Subject {
    std::string name;
    std::string height;
    double target = 0; // player / full redraw; 0: none
    TempFile file{"kaflo-bench-xterm"};
};

// One way of showing a subject. The three vectors grow together, one entry a run, so entry i of
// each comes from the same run. Empty modes leave the pty as the kernel sets it up.
struct Contender {
    std::string name;
    std::vector<std::string> command;
    std::optional<termios> modes;
    std::vector<double> wall;
    std::vector<double> program_cpu;
    std::vector<double> xterm_cpu;
    std::uint64_t bytes = 0;
};

// One run of a command in xterm, through the probe.
void run_in_xterm(const XServer &x, Contender &c) {
    // The figures come back through a file because the probe's standard output is the xterm window
    // itself.
    const TempFile out("kaflo-bench-probe");
    std::vector<std::string> argv = {"xterm",
                                     "-geometry",
                                     std::to_string(cols) + "x" + std::to_string(rows),
                                     "-u8",
                                     "+sb",
                                     "-e",
                                     KAFLO_BENCH_PROBE,
                                     "--out",
                                     out.path().string()};
    if (c.modes) {
        argv.insert(argv.end(), {"--modes", modes_to_hex(*c.modes)});
    }
    // Ends the probe's own options, so that options in the command, such as those of a player, are
    // left for the command.
    argv.push_back("--");
    argv.insert(argv.end(), c.command.begin(), c.command.end());
    const int status = run_on(x, argv, {"LC_ALL=C.UTF-8"}, xterm_limit);
    // The probe writes one line, either four numbers or a text starting with \"error:\".
    std::istringstream in(kaflo_test::read_file(out.path()));
    std::string line;
    std::getline(in, line);
    std::istringstream fields(line);
    double wall = -1;
    double program_cpu = 0;
    double xterm_cpu = 0;
    std::uint64_t bytes = 0;
    // An error line fails at the first number and is quoted in the exception. An xterm killed at
    // the limit did not exit normally, so it is refused even if the file holds figures. The
    // vectors are filled only after this check, which keeps them the same length.
    if (!(fields >> wall >> program_cpu >> xterm_cpu >> bytes) || !WIFEXITED(status)) {
        throw std::runtime_error("xterm run of " + c.command[0] +
                                 " failed: " + (line.empty() ? "no result" : line));
    }
    c.wall.push_back(wall);
    c.program_cpu.push_back(program_cpu);
    c.xterm_cpu.push_back(xterm_cpu);
    // Overwritten by each run rather than summed, so the report shows the bytes of the last run.
    c.bytes = bytes;
}

// Records the player once, derives the other inputs from that recording, then times each contender
// and prints its figures. The temporary files must live to the end of this function, since the
// contenders' commands name them by path.
void measure(const Options &o, const XServer &x, const Subject &s) {
    // The player's own bytes and modes, and a full redraw's bytes, recorded
    // in a pty of the same size.
    PtyRun recorded = player_run(o.player, s.file.path(), s.height, no_pause_rate);
    // Keeps the output itself, which the cat and asciinema contenders replay.
    recorded.capture = true;
    const PtyResult own = run_checked(recorded);
    const TempFile own_bytes("kaflo-bench-xterm-own");
    write_file(own_bytes.path(), own.output);
    const TempFile cast("kaflo-bench-xterm-cast");
    write_asciicast(cast.path(), own.output, cols, rows);

    // The order matters: the ratios at the end take the player at 0, cat of its bytes at 1, the
    // full redraw at 2 and, when given, the baseline at 3.
    std::vector<Contender> contenders;
    contenders.push_back({"kaflo",
                          {o.player, s.file.path().string(), s.height, std::string(no_pause_rate)},
                          {},
                          {},
                          {},
                          {},
                          0});
    // Runs with the terminal modes the player had when its mark was seen, so that the pty treats
    // cat's output as it treated the player's. With other modes the kernel could, for example,
    // turn newlines into carriage return and newline.
    contenders.push_back({"cat of kaflo's bytes",
                          {"cat", own_bytes.path().string()},
                          own.modes_at_mark,
                          {},
                          {},
                          {},
                          0});
    // The same view repainting every cell of every picture.
    const TempFile full_bytes("kaflo-bench-xterm-full");
    // Drawn at the same height and screen size as the recording, so both streams show the same
    // pictures and differ in how they are sent.
    write_file(full_bytes.path(),
               render_animation(s.file.path(), std::stoi(s.height), cols, rows).repaint_stream);
    contenders.push_back({"cat of a full redraw",
                          {"cat", full_bytes.path().string()},
                          own.modes_at_mark,
                          {},
                          {},
                          {},
                          0});
    if (!o.baseline.empty()) {
        contenders.push_back(
            {"the player before it sent changes only",
             {o.baseline, s.file.path().string(), s.height, std::string(no_pause_rate)},
             {},
             {},
             {},
             {},
             0});
    }
    // Optional: without asciinema on the PATH its row is left out and the rest is still measured.
    // It comes after the baseline so that the baseline keeps index 3.
    if (!kaflo_test::find_in_path("asciinema").empty()) {
        contenders.push_back({"asciinema play of kaflo's bytes",
                              {"asciinema", "play", cast.path().string()},
                              {},
                              {},
                              {},
                              {},
                              0});
    }
    // Every contender runs once before any runs again, so a slow spell of the host is spread over
    // them instead of falling on one.
    for (int i = 0; i < o.runs; ++i) {
        for (Contender &c : contenders) {
            run_in_xterm(x, c);
        }
    }
    std::printf("   %s:\n", s.name.c_str());
    for (const Contender &c : contenders) {
        const Summary w = summarize(c.wall);
        std::printf("     %-40s %6.3f s (%.3f-%.3f)  cpu: program %.3f s, xterm %.3f s  %6.2f MB\n",
                    c.name.c_str(), w.median, w.min, w.max, median(c.program_cpu),
                    median(c.xterm_cpu), static_cast<double>(c.bytes) / 1e6);
    }
    // Ratios of medians, so below 1 means the player was faster. A player at 0.60 s against a full
    // redraw at 2.40 s gives 0.25, which meets a target of 0.30.
    const double k = median(contenders[0].wall);
    const double full = k / median(contenders[2].wall);
    std::printf("     kaflo / cat of its bytes %.2f;  kaflo / cat of a full redraw %.2f",
                k / median(contenders[1].wall), full);
    // Only a subject with a target gets a verdict. It is printed and does not change the exit
    // status.
    if (s.target > 0) {
        std::printf(" (target <= %.2f: %s)", s.target, verdict(full <= s.target));
    }
    // The same condition as the one that added the baseline; without it index 3 would be asciinema
    // or past the end.
    if (!o.baseline.empty()) {
        std::printf(";  kaflo / the player before %.2f", k / median(contenders[3].wall));
    }
    std::printf("\n");
}

constexpr const char *usage = "Usage: kaflo_bench_xterm [OPTION]...\n"
                              "Times xterm on a virtual X server (Xvfb) showing the animations.\n"
                              "\n"
                              "  -r, --runs N          runs of each program (default 5)\n"
                              "      --player PATH     measure this build of the player\n"
                              "      --baseline PATH   a player that redraws every picture whole\n"
                              "      --examples DIR    where caribou.txt and blocks.txt are\n"
                              "  -h, --help            show this help and exit\n"
                              "  -V, --version         show the version and exit\n";

Options parse(int argc, char **argv) {
    // Values from 256 up cannot collide with the characters getopt_long returns for short options,
    // so these three have a long form only.
    enum { player = 256, baseline, examples };
    static const option long_options[] = {
        {"runs", required_argument, nullptr, 'r'},
        {"player", required_argument, nullptr, player},
        {"baseline", required_argument, nullptr, baseline},
        {"examples", required_argument, nullptr, examples},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    Options o;
    for (int c; (c = ::getopt_long(argc, argv, "r:hV", long_options, nullptr)) != -1;) {
        switch (c) {
        case 'r':
            // At least one run, as the medians need a value. atoi gives 0 for text that is no
            // number, so \"-r abc\" means 1 run.
            o.runs = std::max(1, std::atoi(optarg));
            break;
        case player:
            o.player = optarg;
            break;
        case baseline:
            o.baseline = optarg;
            break;
        case examples:
            o.examples = optarg;
            break;
        case 'h':
            std::fputs(usage, stdout);
            std::exit(0);
        case 'V':
            std::printf("kaflo_bench_xterm %s\n", KAFLO_VERSION);
            std::exit(0);
        default:
            std::fputs("Try 'kaflo_bench_xterm --help'.\n", stderr);
            std::exit(2);
        }
    }
    // getopt_long moves operands behind the options, so whatever is left at optind is an argument
    // this program does not take.
    if (optind < argc) {
        std::fprintf(stderr, "kaflo_bench_xterm: unexpected argument '%s'\n", argv[optind]);
        std::exit(2);
    }
    return o;
}

} // namespace

int main(int argc, char **argv) {
    const Options o = parse(argc, argv);
    try {
        // Checked before the server starts or an animation is written, so that a missing package
        // is reported at once and by name.
        if (!!kaflo_test::find_in_path("xterm").empty() ||
            !!kaflo_test::find_in_path("Xvfb").empty()) {
            throw std::runtime_error("needs xterm and Xvfb (Debian packages xterm xvfb)");
        }
        // Lives to the end of the try block. When a measurement throws, unwinding stops Xvfb
        // before the message is printed.
        const XServer x;
        const fs::path examples = o.examples;
        // Built in place at its final size, each with a temporary file of its own. The files are
        // filled here and then only read by measure.
        std::vector<Subject> subjects(5);
        subjects[0].name = "caribou.txt, " + std::to_string(example_loops) + " times over";
        subjects[0].height = "20";
        subjects[0].target = caribou_target;
        // The height is given twice, as text for the commands and as a number here, and the two
        // have to agree. The last argument is how many times over the animation is played.
        write_marked_copy(subjects[0].file.path(), examples / "caribou.txt", 20, example_loops);
        subjects[1].name = "blocks.txt, " + std::to_string(example_loops) + " times over";
        subjects[1].height = "22";
        write_marked_copy(subjects[1].file.path(), examples / "blocks.txt", 22, example_loops);
        {
            // Needed only as the source of the marked copy, so it is confined to this block.
            const TempFile block("kaflo-bench-xterm-block");
            write_moving_block(block.path(), block_pictures);
            subjects[2].name = "a block moving, " + std::to_string(block_pictures) + " pictures";
            subjects[2].height = "24";
            write_marked_copy(subjects[2].file.path(), block.path(), 24, 1);
        }
        subjects[3].name =
            "ASCII 24x79 every cell changing, " + std::to_string(changing_pictures) + " pictures";
        subjects[3].height = "24";
        write_changing_animation(subjects[3].file.path(), changing_pictures, Glyphs::ascii);
        subjects[4].name = "code page 437 art every cell changing, " +
                           std::to_string(changing_pictures) + " pictures";
        subjects[4].height = "24";
        write_changing_animation(subjects[4].file.path(), changing_pictures, Glyphs::cp437_art);

        std::printf("6. xterm on Xvfb (%s), %dx%d, UTF-8, its default font; the time from the\n"
                    "   start of the program until xterm answers a cursor query sent after the\n"
                    "   last picture's update (it has worked through every byte before it);\n"
                    "   pause 0, %d runs each interleaved, medians (min-max)\n",
                    x.display().c_str(), cols, rows, o.runs);
        // Subjects are measured one after another on the same server; only the contenders within a
        // subject are interleaved.
        for (const Subject &s : subjects) {
            measure(o, x, s);
        }
        std::printf("\n");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kaflo_bench_xterm: %s\n", e.what());
        return 1;
    }
    return 0;
}
