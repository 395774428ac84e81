// The naive shading a picture's tone is held to: each cell the one of
// space, ░, ▒, ▓ and █ whose shown mean tone is nearest the source cell's.
#pragma once

#include "glyphs.h"

#include <span>
#include <vector>

namespace make {

// target: the picture's tones, columns x rows cells of the glyphs' size.
// Returns each cell's glyph, row by row.
std::vector<std::size_t> naive_shading(const Glyphs &glyphs, std::span<const float> target,
                                       int columns, int rows);

} // namespace make
