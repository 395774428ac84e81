// A console font read from its file, gzip'd or not.
#pragma once

#include "psf_font.h"

#include <string>

namespace vga {

// Reads and checks the font; throws BadFont naming path and the fault.
PsfFont read_font_file(const std::string &path);

// The font a program's --font names, or when it names none (given empty)
// the default one, which comes with Debian's console-data: a default that
// is missing is told so, with where to get it.
PsfFont load_font(const std::string &given, const std::string &default_path);

} // namespace vga
