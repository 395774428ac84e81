// End-to-end figures of the built player in a pseudo-terminal: its time
// against cat of its own bytes in the same terminal modes, bytes per picture
// against a full redraw, writes per picture, the real period at 10 pictures
// per second, and peak memory.
//
// --wrap runs the player of the throughput section under another program,
// to profile it in the same pseudo-terminal (perf record, strace -c).

#include "player_bench.h"

#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <sstream>
#include <stdexcept>

namespace {

// Reads the command line into one Options value, then runs the wanted sections one after another
// in this process, each of which prints its own figures. The options do not change once parsed and
// every section gets the same ones, while the list of --only stays in main. Help, version and
// usage errors end the process inside the parser, so no section starts after them. An exception
// from a section reaches main, which reports it and leaves out the sections after it.
constexpr const char *usage =
    "Usage: kaflo_bench_player [OPTION]...\n"
    "Measures the built player end to end in a pseudo-terminal and prints every figure.\n"
    "\n"
    "  -r, --runs N          runs of each timed program (default 7)\n"
    "  -p, --pictures N      pictures of the throughput animations (default 5000)\n"
    "      --no-huge         leave out the 1 GiB animation\n"
    "  -o, --only LIST       only these sections, by comma: throughput, low-change,\n"
    "                        proportion, bytes, writes, period, memory\n"
    "      --player PATH     measure this build of the player\n"
    "      --baseline PATH   a player that redraws every picture whole, for the bytes\n"
    "      --examples DIR    where caribou.txt and blocks.txt are\n"
    "      --wrap COMMAND    run the timed player of the throughput, low-change and\n"
    "                        proportion sections under COMMAND\n"
    "      --keep-bytes DIR  keep the player's bytes of each animation of proportion\n"
    "                        in DIR, to compare two builds\n"
    "      --versus PATH     time this other build of the player in the same rounds\n"
    "                        as the player in proportion (kaflo / versus)\n"
    "  -h, --help            show this help and exit\n"
    "  -V, --version         show the version and exit\n";

// Fills only with the list of --only and returns the rest; an option not given keeps the default
// that Options declares. It returns only for a command line that asks for a run: help and version
// exit with 0, a bad option or a stray word with 2.
bench::Options parse(int argc, char **argv, std::string &only) {
    // Codes for the options without a short letter start at 256, above every character code, so
    // that none can equal 'r', 'p' or another letter in the switch below.
    enum { no_huge = 256, player, baseline, examples, wrap, keep_bytes, versus };
    static const option long_options[] = {
        {"runs", required_argument, nullptr, 'r'},
        {"pictures", required_argument, nullptr, 'p'},
        {"no-huge", no_argument, nullptr, no_huge},
        {"only", required_argument, nullptr, 'o'},
        {"player", required_argument, nullptr, player},
        {"baseline", required_argument, nullptr, baseline},
        {"examples", required_argument, nullptr, examples},
        {"wrap", required_argument, nullptr, wrap},
        {"keep-bytes", required_argument, nullptr, keep_bytes},
        {"versus", required_argument, nullptr, versus},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    bench::Options o;
    for (int c; (c = ::getopt_long(argc, argv, "r:p:o:hV", long_options, nullptr)) != -1;) {
        switch (c) {
        case 'r':
            // atoi gives 0 for text without a number, so "--runs x" means one run; with none there
            // would be no times to take a median of.
            o.runs = std::max(1, std::atoi(optarg));
            break;
        case 'p':
            // Raised to 2 while still signed: -1 becomes 2 here, where a cast first would make it
            // an enormous count.
            o.pictures = static_cast<std::uint64_t>(std::max(2LL, std::atoll(optarg)));
            break;
        case no_huge:
            o.huge = false;
            break;
        case 'o':
            only = optarg;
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
        case keep_bytes:
            o.keep_bytes = optarg;
            break;
        case versus:
            o.versus = optarg;
            break;
        // Split at white space with no regard to quotes: "strace -c" gives two words, and a word
        // with a space in it cannot be passed. A second --wrap adds its words after those of the
        // first. The braces end the life of words before the next case label.
        case wrap: {
            std::istringstream words(optarg);
            for (std::string w; words >> w;) {
                o.wrap.push_back(w);
            }
            break;
        }
        case 'h':
            std::fputs(usage, stdout);
            std::exit(0);
        case 'V':
            std::printf("kaflo_bench_player %s\n", KAFLO_VERSION);
            std::exit(0);
        default:
            std::fputs("Try 'kaflo_bench_player --help'.\n", stderr);
            std::exit(2);
        }
    }
    // The program takes options only, so a word left over, such as a value without its option,
    // stops it before anything is measured.
    if (optind < argc) {
        std::fprintf(stderr, "kaflo_bench_player: unexpected argument '%s'\n", argv[optind]);
        std::exit(2);
    }
    return o;
}

bool wanted(const std::string &only, const std::string &section) {
    if (only.empty()) {
        return true;
    }
    // Commas around both sides make only whole names match: "writes" is found in ",bytes,writes,",
    // but "byte" is not. A space after a comma counts as part of the name.
    return ("," + only + ",").find("," + section + ",") != std::string::npos;
}

} // namespace

int main(int argc, char **argv) {
    std::string only;
    const bench::Options o = parse(argc, argv, only);
    struct Section {
        const char *name;
        void (*run)(const bench::Options &);
    };
    // Sections run in this order, whatever order --only lists them in. The names are the ones
    // --only is compared with, so they must agree with the usage text.
    static constexpr Section sections[] = {
        {"throughput", bench::throughput},     {"low-change", bench::low_change},
        {"proportion", bench::proportion},     {"bytes", bench::bytes_per_picture},
        {"writes", bench::writes_per_picture}, {"period", bench::period_at_ten_per_second},
        {"memory", bench::peak_memory},
    };
    try {
        for (const Section &s : sections) {
            if (wanted(only, s.name)) {
                s.run(o);
            }
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kaflo_bench_player: %s\n", e.what());
        return 1;
    }
    return 0;
}
