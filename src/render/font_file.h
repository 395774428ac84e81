// A console font read from its file, gzip'd or not.
#pragma once

#include "vga/psf_font.h"

#include <string>

namespace render {

// Reads and checks the font; throws Failure naming path and the fault.
vga::PsfFont load_font(const std::string &path);

} // namespace render
