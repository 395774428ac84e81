/*
 * Turns the command line into an Options, or throws a UsageError with the message for the user.
 * parse_options first takes the options, then the operands that getopt_long leaves from optind on,
 * then finds the format from the output's extension, and last checks which options that format
 * accepts. Those checks need the format, so they cannot be made while the options are being read.
 * The format_traits table drives both the search for the format and the checks, and Given carries
 * which options were typed from the first step to the last.
 */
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

// These start above the range of a char, so that no long option's code can equal a short option's
// letter or the ':' and '?' that getopt_long returns.
enum LongOnly : int {
    opt_picture = 0x100,
    opt_font,
    opt_eight_dots,
    opt_scale,
    opt_banner,
    opt_loop,
    opt_hold,
    opt_quality,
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
    {"quality", required_argument, nullptr, opt_quality},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, opt_version},
    {nullptr, 0, nullptr, 0},
};

// An hour: a GIF delay is 16-bit centiseconds, and longer holds are chained.
constexpr std::uint64_t max_hold_ms = 3'600'000;
// The animation and the height are required, the rate may be left out.
constexpr int positional_min = 2;
constexpr int positional_max = 3;

// The player's argument, read as the player reads it.
std::int16_t player_number(const char *name, const std::string &text) {
    std::int16_t n = 0;
    // The result is the count of numbers read, as with scanf, so anything but 1 is text that holds
    // no number the player would take.
    if (pc::scan_int16(text.c_str(), n) != 1) {
        throw pc::UsageError(std::string(name) + " '" + text +
                             "': not a number from -32768 to 32767");
    }
    return n;
}

bool ends_with(std::string_view s, std::string_view tail) {
    if (s.size() < tail.size()) {
        return false;
    }
    // Compares the last characters without regard to case, so clip.GIF counts as .gif. The casts
    // are needed because tolower is undefined for a negative char. The size check above keeps the
    // start of the comparison inside the string.
    return std::equal(tail.begin(), tail.end(), s.end() - static_cast<std::ptrdiff_t>(tail.size()),
                      [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

// By Format's order.
constexpr FormatTraits format_traits[] = {
    {".gif", true, true, true, false},     {".png", true, false, false, false},
    {".cast", false, false, false, false}, {".svg", true, true, true, false},
    {".webp", true, true, true, false},    {".mp4", true, false, true, true},
    {".webm", true, false, true, true},
};
// Written by hand for the messages: a format added to the table has to be added here too.
constexpr std::string_view extension_list = ".gif, .png, .cast, .svg, .webp, .mp4 or .webm";
// A WebP counts its plays, the first with them, in 16 bits.
constexpr int webp_max_loop = GifWriter::max_loop - 1;

} // namespace

const FormatTraits &traits(Format f) {
    // The enum's value is the index, so a new Format needs its row at the same place in the table.
    return format_traits[static_cast<std::size_t>(f)];
}

// The largest scale and the default qualities are put in from the constants the program uses, so
// they follow a change there. The other defaults, such as 3000 ms for --hold, are plain text and
// have to be kept equal to those in Options by hand.
std::string usage_text(const std::string &default_font) {
    return "Usage: kaflo-render [options] <fichier> <hauteur> [fps]\n"
           "Renders a kaflo animation as the PC showed it: an animated GIF, SVG or\n"
           "WebP, a video, one picture as a PNG, or an asciicast v2 recording.\n"
           "\n"
           "  -o, --output FILE  .gif (animated), .png (one picture), .cast (asciicast v2),\n"
           "                     .svg, .webp (animated), .mp4 (H.264), .webm (VP9);\n"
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
           "      --loop N       GIF, SVG, WebP repeat count (0 = forever, the default)\n"
           "      --hold MS      animations: how long the last picture stays before the\n"
           "                     banner or the start again, besides its pause, in ms\n"
           "                     (default 3000)\n"
           "      --quality N    .mp4, .webm: 1 to 100, 100 lossless, lower smaller\n"
           "                     (default: .mp4 " +
           std::to_string(default_quality(Format::mp4)) + ", .webm " +
           std::to_string(default_quality(Format::webm)) +
           ")\n"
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
    // A value alone cannot tell whether its option was typed, since it may equal the default:
    // --loop 0 is refused for a .mp4 although loop is 0 anyway.
    bool picture = false;
    bool scale = false;
    bool loop = false;
    bool hold = false;
    bool quality = false;
    bool eight_dots = false;
    bool font = false;
};

// The options, up to the operands; false when --help or --version ends the
// reading there.
bool take_options(int argc, char *argv[], Options &o, Given &given) {
    // getopt_long keeps its place in this global, so it is set back for a reading from the start.
    optind = 1;
    opterr = 0; // the messages are ours
    for (;;) {
        // The leading colon in the short options makes a missing value come back as ':', apart
        // from the '?' of an unknown option, so each gets its own message.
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
            // An empty font name in Options means the default font, so an empty value here would
            // pass for no option at all.
            if (*optarg == '\0') {
                throw pc::UsageError("--font needs a file name");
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
            // The upper bound of 3,600,000 fits well within 32 bits, so the cast loses nothing.
            o.hold_ms = static_cast<std::uint32_t>(
                pc::whole_option<std::uint64_t>("--hold", optarg, 0, max_hold_ms));
            given.hold = true;
            break;
        case opt_quality:
            o.quality = pc::whole_option("--quality", optarg, 1, max_quality);
            given.quality = true;
            break;
        case 'h':
            o.help = true;
            return false;
        case opt_version:
            o.version = true;
            return false;
        case ':':
            throw pc::UsageError(std::string("option '") + argv[optind - 1] + "' needs a value");
        default:
            // A rate such as -5 is taken for an option named 5, hence the hint when the unknown
            // letter is a digit.
            throw pc::UsageError(
                std::string("unknown option '") + argv[optind - 1] + "'" +
                (std::isdigit(optopt) != 0 ? " (put -- before a negative rate)" : ""));
        }
    }
}

// The player's arguments after the options.
void take_operands(int argc, char *argv[], Options &o) {
    // optind is the index of the first operand once getopt_long has returned -1, so this must run
    // after take_options.
    const int positional = argc - optind;
    if (positional < positional_min || positional > positional_max) {
        throw pc::UsageError(positional < positional_min
                                 ? "the animation and the height of its pictures are needed"
                                 : "too many arguments");
    }
    // The height and the rate stay text: the player parses them itself later, and the numbers read
    // below serve only to check them.
    o.file = argv[optind];
    o.height = argv[optind + 1];
    if (positional == positional_max) {
        o.rate = argv[optind + 2];
    }
    if (player_number("height", o.height) < 1) {
        // The player would show empty pictures until a key, which never comes.
        throw pc::UsageError("height '" + o.height + "': a picture needs at least 1 line");
    }
    if (o.rate) {
        // Called for its exception alone. The range is checked but not the sign, so a negative
        // rate goes through to the player.
        player_number("fps", *o.rate);
    }
}

Format format_of(const std::string &output) {
    // Both a missing -o and an empty name given to it end here.
    if (output.empty()) {
        throw pc::UsageError("no output file: give one with -o FILE (" +
                             std::string(extension_list) + ")");
    }
    // The index of the matching row is the Format, the reverse of what traits does.
    for (std::size_t f = 0; f < std::size(format_traits); ++f) {
        if (ends_with(output, format_traits[f].extension)) {
            return static_cast<Format>(f);
        }
    }
    throw pc::UsageError("output '" + output + "': the name must end in " +
                         std::string(extension_list));
}

// "--NAME is for a" the outputs that have it "output".
std::string is_for(const char *option, bool FormatTraits::*has) {
    std::vector<std::string_view> outputs;
    // The column to look at comes as a pointer to member, so the message names the outputs the
    // table allows and needs no change when a row does.
    for (const FormatTraits &t : format_traits) {
        if (t.*has) {
            outputs.emplace_back(t.extension);
        }
    }
    std::string list;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        // Commas go between the names and "or" before the last: the loops column gives ".gif, .svg
        // or .webp", the quality column ".mp4 or .webm".
        list += i == 0 ? "" : (i + 1 == outputs.size() ? " or " : ", ");
        list += outputs[i];
    }
    return std::string(option) + " is for a " + list + " output";
}

// The options of the animated outputs, for those that have them.
void check_animation_options(const Options &o, const Given &given) {
    const FormatTraits &t = traits(o.format);
    if (given.loop && !t.loops) {
        throw pc::UsageError(is_for("--loop", &FormatTraits::loops));
    }
    if (given.hold && !t.holds) {
        throw pc::UsageError(is_for("--hold", &FormatTraits::holds));
    }
    if (given.quality && !t.quality) {
        throw pc::UsageError(is_for("--quality", &FormatTraits::quality));
    }
    // The format's own limit is one below what --loop accepts in general, so it can be tested only
    // now that the format is known.
    if (o.format == Format::webp && o.loop > webp_max_loop) {
        throw pc::UsageError("--loop '" + std::to_string(o.loop) + "': a .webp plays at most " +
                             std::to_string(webp_max_loop) + " times again");
    }
}

// The options that only some outputs take, and the pairs that exclude each
// other.
void check_combinations(const Options &o, const Given &given) {
    if (given.picture && o.format != Format::png) {
        throw pc::UsageError("--picture is for a .png output");
    }
    // Reached with a .png only, since --picture with another output was refused just above.
    if (given.picture && o.banner) {
        throw pc::UsageError("--picture and --banner: a .png holds one picture, choose one");
    }
    check_animation_options(o, given);
    if (!traits(o.format).pictures && (given.font || given.eight_dots || given.scale)) {
        throw pc::UsageError("--font, --8-dot and --scale are for pictures, not a .cast output");
    }
}

} // namespace

Options parse_options(int argc, char *argv[]) {
    Options o;
    Given given;
    // With --help or --version the rest keeps its defaults, and neither the operands nor the
    // output need be there.
    if (!take_options(argc, argv, o, given)) {
        return o;
    }
    take_operands(argc, argv, o);
    o.format = format_of(o.output);
    check_combinations(o, given);
    return o;
}

} // namespace render
