// The input turned into the animation: frames taken at the player's times
// (each picture shows the last frame at or before its time), their tones,
// their glyphs, written as lines of code page 437.
#pragma once

#include "options.h"

#include <string>

namespace pc {
class OutputFile;
}
namespace vga {
class CellPainter;
}

namespace make {

struct Outcome {
    int pictures = 0;
    int fps = 0;
    long changed_cells = 0; // summed over the pictures after the first
    // With --report, the means over the pictures (likeness.h), the tone's
    // of the squared differences.
    double tone = 0;
    double structure = 0;
    double old_likeness = 0;
    // How much of an input that decodes only in part was read, naming it;
    // empty when all of it decoded.
    std::string damage;
};

// Writes the animation into out and commits it; with o.report, prints each
// picture's likeness on stdout (on stderr when the animation goes to
// stdout). Shows a progress line on stderr where it is a terminal. Throws
// Failure.
Outcome convert(const Options &o, const vga::CellPainter &painter, pc::OutputFile &out);

} // namespace make
