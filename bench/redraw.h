// The player's own screen in memory and terminal view, driven directly: what
// each picture of an animation costs when only its changes are sent, and
// when the same view repaints every cell (the full redraw the changes are
// measured against).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

struct Rendering {
    std::vector<std::size_t> changes; // bytes of each picture's update, as the player sends it
    std::vector<std::size_t> repaint; // bytes of each picture's update, every cell repainted
    std::string repaint_stream;       // every repainted update one after another
};

// Reads the animation as the player does (lines of at most 99 characters,
// `height` to a picture, black on light grey) and renders each picture to a
// terminal of cols x rows that fills erased cells with the background. The
// empty picture the player shows after a file that ends on a whole picture
// is left out.
Rendering render_animation(const std::filesystem::path &animation, int height, int cols, int rows);

} // namespace bench
