// kaflo-render's command line:
//
//   kaflo-render [options] <fichier> <hauteur> [fps]
//
// The arguments are the player's; the numbers are read as the player reads
// them (scan.h), and checked here so that a bad one is a message rather
// than the player's usage screen.
#pragma once

#include "pc/failure.h"

#include <cstdint>
#include <optional>
#include <string>

namespace render {

enum class Format { gif, png, cast, svg, webp, mp4, webm };

// What a format has: which of the options that only some outputs take apply.
struct FormatTraits {
    const char *extension; // with its dot
    bool pictures;         // drawn in pixels: --font, --8-dot, --scale
    bool loops;            // --loop
    bool holds;            // --hold
    bool quality;          // --quality
};
const FormatTraits &traits(Format f);

// The videos' --quality: 100 is lossless. H.264's lossless profile is one
// that few players play; VP9's is played wherever VP9 is.
constexpr int max_quality = 100;
constexpr int default_quality(Format f) {
    return f == Format::mp4 ? 80 : max_quality;
}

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
    std::optional<int> quality; // empty: the format's default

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
