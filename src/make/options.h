// kaflo-make's command line:
//
//   kaflo-make [options] INPUT OUTPUT
#pragma once

#include "fit.h"
#include "pc/failure.h"

#include <cstdio>
#include <optional>
#include <string>

namespace make {

struct Tone {
    double gamma = 1.0;      // applied last: out = in ^ (1 / gamma)
    double brightness = 0.0; // -1 .. 1, added
    double contrast = 1.0;   // around the middle grey
    bool invert = false;
};

struct Options {
    std::string input;
    std::string output;
    int columns = 79; // plays on an 80x25 screen without a wrap or a scroll
    int rows = 24;
    Fit fit = Fit::stretch;         // the pictures' whole size, whatever the source's shape
    std::optional<int> fps;         // empty: the source's rate
    double start = 0;               // seconds into the input
    std::optional<double> duration; // seconds; empty: to the end
    Tone tone;
    bool report = false;
    std::string font; // empty: the default font

    bool help = false;
    bool version = false;
};

// The largest picture a line of the player's screen and a read hold.
constexpr int max_columns = 79; // an 80th column would wrap onto the next row
constexpr int max_rows = 24;    // a 25th line would scroll the screen
constexpr int max_fps = 1000;   // the pause is 1000 / fps milliseconds

// The OUTPUT that means standard output.
inline bool to_standard_output(const Options &o) {
    return o.output == "-";
}

// Where --report's lines go: standard error when the animation itself goes
// to standard output.
inline std::FILE *report_stream(const Options &o) {
    return to_standard_output(o) ? stderr : stdout;
}

// Throws UsageError; with --help or --version nothing else is checked.
Options parse_options(int argc, char *argv[]);

// The --help text, naming the default font.
std::string usage_text(const std::string &default_font);

} // namespace make
