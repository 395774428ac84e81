#include "options.h"

#include "gif_writer.h"
#include "vga/cell_painter.h"

#include "pc/command_line.h"
#include "pc/scan.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

namespace render {
namespace {

enum LongOnly : int {
    opt_picture = 0x100,
    opt_font,
    opt_eight_dots,
    opt_scale,
    opt_banner,
    opt_loop,
    opt_hold,
    opt_version,
};

constexpr option long_options[] = {
    {"output", required_argument, nullptr, 'o'},
    {"picture", required_argument, nullptr, opt_picture},
    {"font", required_argument, nullptr, opt_font},
    {"8-dot", no_argument, nullptr, opt_eight_dots},
    {"scale", required_argument, nullptr, opt_scale},
    {"banner", no_argument, nullptr, opt_banner},
    {"loop", required_argument, nullptr, opt_loop},
    {"hold", required_argument, nullptr, opt_hold},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, opt_version},
    {nullptr, 0, nullptr, 0},
};

// An hour: a GIF delay is 16-bit centiseconds, and longer holds are chained.
constexpr std::uint64_t max_hold_ms = 3'600'000;
constexpr int positional_min = 2;
constexpr int positional_max = 3;

// The player's argument, read as the player reads it.
std::int16_t player_number(const char *name, const std::string &text) {
    std::int16_t n = 0;
    if (pc::scan_int16(text.c_str(), n) != 1) {
        throw UsageError(std::string(name) + " '" + text + "': not a number from -32768 to 32767");
    }
    return n;
}

bool ends_with(std::string_view s, std::string_view tail) {
    if (s.size() < tail.size()) {
        return false;
    }
    return std::equal(tail.begin(), tail.end(), s.end() - static_cast<std::ptrdiff_t>(tail.size()),
                      [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

} // namespace

std::string usage_text(const std::string &default_font) {
    return "Usage: kaflo-render [options] <fichier> <hauteur> [fps]\n"
           "Renders a kaflo animation as the PC showed it: an animated GIF, one\n"
           "picture as a PNG, or an asciicast v2 recording.\n"
           "\n"
           "  -o, --output FILE  .gif (animated), .png (one picture), .cast (asciicast v2);\n"
           "                     required\n"
           "      --picture N    for .png: which picture (1 = the first; default 1)\n"
           "      --font FILE    a PSF (1 or 2) console font, 8 pixels wide; default:\n"
           "                     " +
           default_font +
           "\n"
           "      --8-dot        8-pixel cells (default: 9-pixel cells, as the VGA)\n"
           "      --scale N      each pixel N x N (1 to " +
           std::to_string(vga::CellPainter::max_scale) +
           "; default 1)\n"
           "      --banner       end on the banner screen, as the player does after its key\n"
           "      --loop N       GIF repeat count (0 = forever, the default)\n"
           "      --hold MS      GIF: how long the last picture stays before the banner or\n"
           "                     the start again, besides its pause, in ms (default 3000)\n"
           "  -h, --help         show this help and exit\n"
           "      --version      show the version and exit\n"
           "\n"
           "<fichier>, <hauteur> and [fps] are the player's: the animation, the height\n"
           "of a picture in lines, the rate in pictures per second (10 when left out).\n"
           "Put -- before a negative rate.\n";
}

namespace {

// Which of the options that only some outputs take were given.
struct Given {
    bool picture = false;
    bool scale = false;
    bool loop = false;
    bool hold = false;
    bool eight_dots = false;
    bool font = false;
};

// The options, up to the operands; false when --help or --version ends the
// reading there.
bool take_options(int argc, char *argv[], Options &o, Given &given) {
    optind = 1;
    opterr = 0; // the messages are ours
    for (;;) {
        const int c = getopt_long(argc, argv, ":o:h", long_options, nullptr);
        if (c == -1) {
            return true;
        }
        switch (c) {
        case 'o':
            o.output = optarg;
            break;
        case opt_picture:
            // Counted here, not by the player: any count the file has.
            o.picture = pc::whole_option<std::uint64_t>("--picture", optarg, 1,
                                                        std::numeric_limits<std::uint64_t>::max());
            given.picture = true;
            break;
        case opt_font:
            if (*optarg == '\0') {
                throw UsageError("--font needs a file name");
            }
            o.font = optarg;
            given.font = true;
            break;
        case opt_eight_dots:
            o.eight_dots = true;
            given.eight_dots = true;
            break;
        case opt_scale:
            o.scale = pc::whole_option("--scale", optarg, 1, vga::CellPainter::max_scale);
            given.scale = true;
            break;
        case opt_banner:
            o.banner = true;
            break;
        case opt_loop:
            o.loop = pc::whole_option("--loop", optarg, 0, GifWriter::max_loop);
            given.loop = true;
            break;
        case opt_hold:
            o.hold_ms = static_cast<std::uint32_t>(
                pc::whole_option<std::uint64_t>("--hold", optarg, 0, max_hold_ms));
            given.hold = true;
            break;
        case 'h':
            o.help = true;
            return false;
        case opt_version:
            o.version = true;
            return false;
        case ':':
            throw UsageError(std::string("option '") + argv[optind - 1] + "' needs a value");
        default:
            throw UsageError(std::string("unknown option '") + argv[optind - 1] + "'" +
                             (std::isdigit(optopt) != 0 ? " (put -- before a negative rate)" : ""));
        }
    }
}

// The player's arguments after the options.
void take_operands(int argc, char *argv[], Options &o) {
    const int positional = argc - optind;
    if (positional < positional_min || positional > positional_max) {
        throw UsageError(positional < positional_min
                             ? "the animation and the height of its pictures are needed"
                             : "too many arguments");
    }
    o.file = argv[optind];
    o.height = argv[optind + 1];
    if (positional == positional_max) {
        o.rate = argv[optind + 2];
    }
    if (player_number("height", o.height) < 1) {
        // The player would show empty pictures until a key, which never comes.
        throw UsageError("height '" + o.height + "': a picture needs at least 1 line");
    }
    if (o.rate) {
        player_number("fps", *o.rate);
    }
}

Format format_of(const std::string &output) {
    if (output.empty()) {
        throw UsageError("no output file: give one with -o FILE (.gif, .png or .cast)");
    }
    if (ends_with(output, ".gif")) {
        return Format::gif;
    }
    if (ends_with(output, ".png")) {
        return Format::png;
    }
    if (ends_with(output, ".cast")) {
        return Format::cast;
    }
    throw UsageError("output '" + output + "': the name must end in .gif, .png or .cast");
}

// The options that only some outputs take, and the pairs that exclude each
// other.
void check_combinations(const Options &o, const Given &given) {
    if (given.picture && o.format != Format::png) {
        throw UsageError("--picture is for a .png output");
    }
    if (given.picture && o.banner) {
        throw UsageError("--picture and --banner: a .png holds one picture, choose one");
    }
    if (given.loop && o.format != Format::gif) {
        throw UsageError("--loop is for a .gif output");
    }
    if (given.hold && o.format != Format::gif) {
        throw UsageError("--hold is for a .gif output");
    }
    if (o.format == Format::cast && (given.font || given.eight_dots || given.scale)) {
        throw UsageError("--font, --8-dot and --scale are for pictures, not a .cast output");
    }
}

} // namespace

Options parse_options(int argc, char *argv[]) {
    Options o;
    Given given;
    if (!take_options(argc, argv, o, given)) {
        return o;
    }
    take_operands(argc, argv, o);
    o.format = format_of(o.output);
    check_combinations(o, given);
    return o;
}

} // namespace render
