// A console font read from its file, gzip'd or not.
#pragma once

#include "psf_font.h"

#include <string>

namespace vga {

// Reads and checks the font; throws BadFont naming path and the fault.
PsfFont read_font_file(const std::string &path);

} // namespace vga
