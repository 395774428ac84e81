// The writer of each output format, as this kaflo-render was built: the
// WebP writer where libwebp was found, the videos' where FFmpeg's libraries
// were.
#pragma once

#include "options.h"
#include "pc/output_file.h"
#include "picture_sink.h"
#include "vga/cell_painter.h"

#include <memory>

namespace render {

// Throws Failure for a format this build cannot write, naming what it lacks.
std::unique_ptr<PictureSink> make_picture_writer(const Options &o, pc::OutputFile &out,
                                                 const vga::CellPainter &painter);

} // namespace render
