/*
 * Sets the reads per picture; the header does the counting.
 */
#include "picture_index.h"

namespace web {

// Unchecked: zero or less makes endless() true, which guards the divisions.
PictureIndex::PictureIndex(int height) : height_(height) {}

} // namespace web
