/*
 * Leaves the reading to vga::read_font_file and turns its BadFont into a Failure with the same
 * text.
 */
#include "font_file.h"

#include "failure.h"
#include "vga/font_file.h"

namespace render {

vga::PsfFont load_font(const std::string &path) {
    try {
        return vga::read_font_file(path);
    } catch (const vga::BadFont &e) {
        throw Failure(e.what());
    }
}

} // namespace render
