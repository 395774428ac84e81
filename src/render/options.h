// kaflo-render's command line:
//
//   kaflo-render [options] <fichier> <hauteur> [fps]
//
// The arguments are the player's; the numbers are read as the player reads
// them (scan.h), and checked here so that a bad one is a message rather
// than the player's usage screen.
#pragma once

#include "failure.h"

#include <cstdint>
#include <optional>
#include <string>

namespace render {

enum class Format { gif, png, cast };

struct Options {
    std::string output;
    Format format = Format::gif;
    std::uint64_t picture = 1;    // as many as the file has: no 16-bit count
    std::uint32_t hold_ms = 3000; // the GIF's last picture, as the banner
    std::string font;             // empty: the default font
    bool eight_dots = false;
    int scale = 1;
    bool banner = false;
    int loop = 0;

    std::string file;
    std::string height;
    std::optional<std::string> rate;

    bool help = false;
    bool version = false;
};

// Throws UsageError; with --help or --version nothing else is checked.
Options parse_options(int argc, char *argv[]);

// The --help text, naming the default font.
std::string usage_text(const std::string &default_font);

} // namespace render
