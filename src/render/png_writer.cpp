/*
 * Writes one chosen picture of a playback, or the banner, as a PNG through libpng. picture()
 * counts the pictures and writes the one whose number matches; end() writes the banner if asked,
 * and fails when nothing has been written. libpng's errors leave by longjmp while the rest of the
 * program uses exceptions, so an Io object carries the messages from the callbacks back to
 * write(), which throws.
 */
#include "png_writer.h"

#include "pc/failure.h"

#include "pc/attr.h"

#include <png.h>

#include <array>
#include <csetjmp>
#include <vector>

namespace render {
namespace {

constexpr int bit_depth = 4;
constexpr int palette_size = 16;

struct Io {
    pc::OutputFile *out;
    std::string error; // a write failure, carried round libpng's C code
    std::string message;
};

extern "C" void on_write(png_structp png, png_bytep data, png_size_t n) {
    auto *io = static_cast<Io *>(png_get_io_ptr(png));
    bool failed = false;
    // An exception must not pass through libpng's C frames, so its text is kept in Io and the
    // failure goes on as a libpng error.
    try {
        io->out->write(std::span<const std::uint8_t>(data, n));
    } catch (const pc::OutputError &f) {
        io->error = f.what();
        failed = true;
    }
    if (failed) {
        png_error(png, "write failed"); // out of the handler first: it longjmps
    }
}

// Does nothing, but has to be given: with a null pointer libpng would use its own flush, which
// takes the io pointer for a FILE.
extern "C" void on_flush(png_structp) {}

extern "C" void on_error(png_structp png, png_const_charp message) {
    auto *io = static_cast<Io *>(png_get_error_ptr(png));
    io->message = message;
    // libpng requires that an error handler does not return. This lands at the setjmp in
    // write_png, which then returns false.
    png_longjmp(png, 1);
}

extern "C" void on_warning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp: nothing in here has a destructor to skip.
bool write_png(png_structp png, png_infop info, const vga::Canvas &canvas,
               const std::vector<png_bytep> &rows, const png_color *palette) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_write_fn(png, png_get_error_ptr(png), on_write, on_flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(canvas.width()),
                 static_cast<png_uint_32>(canvas.height()), bit_depth, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette, palette_size);
    png_write_info(png, info);
    // Colours 1 and 15 side by side become the one byte 0x1F.
    png_set_packing(png); // one pixel a byte in the rows, two in the file
    png_write_image(png, const_cast<png_bytepp>(rows.data()));
    png_write_end(png, info);
    return true;
}

} // namespace

PngWriter::PngWriter(pc::OutputFile &out, const vga::CellPainter &painter, pc::ScreenSize size,
                     std::uint64_t number, std::string animation)
    : out_(out), picture_(painter, size), number_(number), animation_(std::move(animation)) {}

void PngWriter::picture(pc::TextScreen &screen, std::uint32_t) {
    // Counting stops once the picture is written. A number of 0 never matches, as the count is 1
    // at the first test, so the banner's case passes every picture by.
    if (!written_ && ++seen_ == number_) {
        write(screen);
    }
}

void PngWriter::end(pc::TextScreen &screen, bool banner) {
    if (banner) {
        write(screen);
    }
    if (!written_) {
        throw pc::Failure(pc::about(animation_, "has " + std::to_string(seen_) + " picture" +
                                                    (seen_ == 1 ? "" : "s") + ", no picture " +
                                                    std::to_string(number_)));
    }
}

void PngWriter::write(const pc::TextScreen &screen) {
    picture_.draw(screen);
    const vga::Canvas &canvas = picture_.canvas();

    std::array<png_color, palette_size> palette{};
    for (std::size_t i = 0; i < palette.size(); ++i) {
        palette[i] = {pc::attr::vga[i].r, pc::attr::vga[i].g, pc::attr::vga[i].b};
    }
    std::vector<png_bytep> rows(static_cast<std::size_t>(canvas.height()));
    for (int y = 0; y < canvas.height(); ++y) {
        // libpng's signature wants pointers to non-const, though writing only reads the rows.
        rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(canvas.row(y).data());
    }

    // The vectors and this object live here, outside write_png, so the longjmp does not skip their
    // destructors.
    Io io{&out_, {}, {}};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, on_error, on_warning);
    if (png == nullptr) {
        throw std::bad_alloc();
    }
    png_infop info = png_create_info_struct(png);
    const bool ok = info != nullptr && write_png(png, info, canvas, rows, palette.data());
    png_destroy_write_struct(&png, &info);
    // The output file's own error is preferred, since libpng's message for it says only "write
    // failed".
    if (!ok) {
        throw pc::Failure(!io.error.empty() ? io.error
                                            : pc::about(out_.path(), "PNG: " + io.message));
    }
    written_ = true;
}

} // namespace render
