/*
 * Turns the command line into an Options. getopt_long hands over one option at a time, take_option
 * sends its text to the reader for that kind of value, and the tones' options fall through to
 * take_tone. The two file names are taken last, once getopt has passed the options. Bad input
 * leaves as a UsageError that quotes what was typed or says what is needed. The parse runs on
 * getopt's global variables, so two must not run at once.
 */
#include "options.h"

#include "pc/command_line.h"

#include <getopt.h>

#include <charconv>
#include <cmath>
#include <string_view>

namespace make {
namespace {

// Numbered from past the range of a char, so that none can be taken for a short option's letter or
// for the ':' and '?' getopt returns on errors.
enum LongOnly : int {
    opt_start = 0x100,
    opt_gamma,
    opt_brightness,
    opt_contrast,
    opt_invert,
    opt_report,
    opt_font,
    opt_fit,
    opt_version,
};

// With a null flag, getopt_long returns the last member: a long name with a letter there shares
// the short option's case. The entry of nulls ends the table and must stay last.
constexpr option long_options[] = {
    {"size", required_argument, nullptr, 's'},
    {"fit", required_argument, nullptr, opt_fit},
    {"fps", required_argument, nullptr, 'r'},
    {"start", required_argument, nullptr, opt_start},
    {"duration", required_argument, nullptr, 't'},
    {"gamma", required_argument, nullptr, opt_gamma},
    {"brightness", required_argument, nullptr, opt_brightness},
    {"contrast", required_argument, nullptr, opt_contrast},
    {"invert", no_argument, nullptr, opt_invert},
    {"report", no_argument, nullptr, opt_report},
    {"font", required_argument, nullptr, opt_font},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, opt_version},
    {nullptr, 0, nullptr, 0},
};

constexpr int positional_count = 2;
constexpr double seconds_per_minute = 60;
constexpr double max_seconds = 1e7; // some four months: past it, a mistake
// Above 0, because the tone curve's exponent is 1 / gamma.
constexpr double min_gamma = 0.1;
constexpr double max_gamma = 10;
constexpr double max_contrast = 10;

// A finite decimal number, all of the text.
bool decimal(std::string_view s, double &x) {
    if (s.empty() || s.front() == '+') {
        return false;
    }
    // Text left over, as in "12x", leaves end short of the text's end; "inf" and "nan" do parse,
    // and isfinite turns them away.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
    return ec == std::errc{} && end == s.data() + s.size() && std::isfinite(x);
}

// range: how the bounds are said, e.g. "-1 to 1".
double number(const char *name, const char *text, double low, double high, const char *range) {
    double x = 0;
    // The bounds themselves are allowed. No NaN gets as far as these comparisons, which it would
    // pass.
    if (!decimal(text, x) || x < low || x > high) {
        throw pc::UsageError(std::string(name) + " '" + text + "': a number from " + range +
                             " is needed");
    }
    return x;
}

// SECONDS, MM:SS or HH:MM:SS, the seconds with a fraction if need be.
double time_of(const char *name, const char *text) {
    const std::string_view s = text;
    // Each further field multiplies what came before by 60: 1:02:03 goes 1, then 62, then 3723
    // seconds.
    double total = 0;
    std::size_t from = 0;
    int fields = 0;
    bool ok = true;
    for (;;) {
        const std::size_t colon = s.find(':', from);
        // For the last field colon is npos, and the length is still at least what remains, so
        // substr stops at the text's end.
        const std::string_view field = s.substr(from, colon - from);
        ++fields;
        if (colon == std::string_view::npos) {
            double seconds = 0;
            // Seconds standing alone may pass 59, so "90" is a minute and a half, but "1:90" is
            // refused.
            ok = ok && decimal(field, seconds) && seconds >= 0 && (fields == 1 || seconds < 60);
            total = total * seconds_per_minute + seconds;
            break;
        }
        // Only the first field may be large: "90:00" is 5400 seconds. The fields before the last
        // take no fraction.
        const std::optional<int> whole_part =
            pc::whole_number(field, 0, fields == 1 ? 1000000 : 59);
        // A bad field is only noted, and the loop runs on to the last one, so that every mistake
        // ends in the one message below.
        ok = ok && whole_part.has_value();
        total = total * seconds_per_minute + whole_part.value_or(0);
        from = colon + 1;
    }
    if (!ok || fields > 3 || total > max_seconds) {
        throw pc::UsageError(std::string(name) + " '" + text +
                             "': a time is needed, in seconds (12.5) or as MM:SS or HH:MM:SS");
    }
    return total;
}

void read_size(const char *text, Options &o) {
    const std::string_view s = text;
    const std::size_t x = s.find_first_of("xX");
    // Without an x the rows' text is empty, which is no number.
    const std::string_view rows_text = x == std::string_view::npos ? "" : s.substr(x + 1);
    // The bounds are far wider than the screen's, so that a size like 100x24 gets past here and is
    // told about the columns, not about its form.
    const std::optional<int> columns = pc::whole_number(s.substr(0, x), 1, 100000);
    const std::optional<int> lines = pc::whole_number(rows_text, 1, 100000);
    if (!columns || !lines) {
        throw pc::UsageError(std::string("--size '") + text +
                             "': COLUMNSxROWS is needed, e.g. 79x24");
    }
    const int cols = *columns;
    const int rows = *lines;
    if (cols > max_columns) {
        throw pc::UsageError(std::string("--size '") + text + "': at most " +
                             std::to_string(max_columns) +
                             " columns, or each line would wrap on the player's 80-column screen");
    }
    if (rows > max_rows) {
        throw pc::UsageError(std::string("--size '") + text + "': at most " +
                             std::to_string(max_rows) +
                             " rows, or each picture would scroll the player's 25-line screen");
    }
    // Written only after all the checks, so a refused size leaves the options as they were.
    o.columns = cols;
    o.rows = rows;
}

} // namespace

// The limits and defaults are spelled out in this text: a change to max_columns, max_rows,
// max_fps, the tones' bounds or the defaults in Options must be made here too.
std::string usage_text(const std::string &default_font) {
    return "Usage: kaflo-make [options] INPUT OUTPUT\n"
           "Turns a picture, an animated GIF or a video into a kaflo animation: code\n"
           "page 437 text whose glyphs are chosen against the pixels the PC's screen\n"
           "shows (black on light grey, the VGA's 9-dot font).\n"
           "\n"
           "  -s, --size COLSxROWS  the pictures' size in cells (default 79x24, at most\n"
           "                        79x24: an 80x25 screen without a wrap or a scroll)\n"
           "      --fit MODE        stretch: the source over the whole size (default);\n"
           "                        pad: in its shape, blank at two sides; crop: in its\n"
           "                        shape over the whole size, its overflow cut off\n"
           "  -r, --fps N           pictures per second, 1 to 1000 (default: the\n"
           "                        source's rate, as near as the player's pause goes)\n"
           "      --start TIME      begin TIME into the input (seconds, MM:SS, HH:MM:SS)\n"
           "  -t, --duration TIME   take TIME of the input (default: to its end)\n"
           "      --gamma G         tone curve, 0.1 to 10 (above 1 lightens; default 1)\n"
           "      --brightness B    -1 to 1, added to the tones (default 0)\n"
           "      --contrast C      0 to 10, around the middle grey (default 1)\n"
           "      --invert          light for dark\n"
           "      --report          print each picture's tone (dB) and structure against\n"
           "                        its source, and the whole's; it takes some 20 times\n"
           "                        as long as the conversion of a video alone\n"
           "      --font FILE       the console font the glyphs are chosen against;\n"
           "                        default: " +
           default_font +
           "\n"
           "  -h, --help            show this help and exit\n"
           "      --version         show the version and exit\n"
           "\n"
           "OUTPUT - writes the animation to standard output. Otherwise it ends by\n"
           "printing the command that plays OUTPUT.\n";
}

namespace {

Fit fit_of(const char *text) {
    if (const std::optional<Fit> fit = fit_named(text)) {
        return *fit;
    }
    throw pc::UsageError(std::string("--fit '") + text + "': stretch, pad or crop is needed");
}

double duration_of(const char *text) {
    const double d = time_of("--duration", text);
    // time_of lets 0 through, which is a fair start but no length to take.
    if (d <= 0) {
        throw pc::UsageError(std::string("--duration '") + text + "': it must be above 0");
    }
    return d;
}

std::string font_of(const char *text) {
    // An empty name must not get into Options, where it stands for the default font.
    if (*text == '\0') {
        throw pc::UsageError("--font needs a file name");
    }
    return text;
}

// The tones' options; false for any other.
bool take_tone(int c, const char *arg, Tone &t) {
    // The ranges in words are for the message only and have to be kept in step with the bounds
    // beside them. --invert takes no value, so arg is not read there.
    switch (c) {
    case opt_gamma:
        t.gamma = number("--gamma", arg, min_gamma, max_gamma, "0.1 to 10");
        return true;
    case opt_brightness:
        t.brightness = number("--brightness", arg, -1, 1, "-1 to 1");
        return true;
    case opt_contrast:
        t.contrast = number("--contrast", arg, 0, max_contrast, "0 to 10");
        return true;
    case opt_invert:
        t.invert = true;
        return true;
    default:
        return false;
    }
}

// Option c with its argument into o. Throws UsageError for an option
// getopt did not know or one without its value.
void take_option(int c, const char *arg, const char *as_given, Options &o) {
    switch (c) {
    case 's':
        read_size(arg, o);
        break;
    case 'r':
        o.fps = pc::whole_option("--fps", arg, 1, max_fps);
        break;
    case opt_fit:
        o.fit = fit_of(arg);
        break;
    case opt_start:
        o.start = time_of("--start", arg);
        break;
    case 't':
        o.duration = duration_of(arg);
        break;
    case opt_report:
        o.report = true;
        break;
    case opt_font:
        o.font = font_of(arg);
        break;
    // Returned for a missing value because the option string given to getopt_long begins with a
    // colon.
    case ':':
        throw pc::UsageError(std::string("option '") + as_given + "' needs a value");
    default:
        // getopt's '?' for an option it does not know ends up here as well, since take_tone
        // declines it.
        if (!take_tone(c, arg, o.tone)) {
            throw pc::UsageError(std::string("unknown option '") + as_given + "'");
        }
    }
}

void take_files(int argc, char *argv[], Options &o) {
    // By default getopt_long moves the arguments that are no options to the end of argv, so files
    // may stand between options: "in.gif -s 40x12 out" leaves in.gif and out from optind on. A
    // lone "-" counts as a file, which is how standard output gets here.
    const int positional = argc - optind;
    if (positional != positional_count) {
        throw pc::UsageError(positional < positional_count
                                 ? "an INPUT and an OUTPUT file are needed"
                                 : "too many arguments");
    }
    o.input = argv[optind];
    o.output = argv[optind + 1];
    if (o.input.empty() || o.output.empty()) {
        throw pc::UsageError("a file name cannot be empty");
    }
}

} // namespace

Options parse_options(int argc, char *argv[]) {
    Options o;
    optind = 0; // glibc's full restart, also after a parse that threw mid-way through "-sr"
    opterr = 0; // the messages are ours
    for (;;) {
        const int c = getopt_long(argc, argv, ":s:r:t:h", long_options, nullptr);
        if (c == -1) {
            break;
        }
        // With --help or --version nothing else is read.
        o.help = c == 'h';
        o.version = c == opt_version;
        // Returns before the files are counted, so --help needs none. Options that stood before it
        // have already been read.
        if (o.help || o.version) {
            return o;
        }
        take_option(c, optarg, argv[optind - 1], o);
    }
    // Only now is optind final, with all the options behind it.
    take_files(argc, argv, o);
    return o;
}

} // namespace make
