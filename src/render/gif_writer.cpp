/*
 * Writes each frame one step late, because a GIF frame states its delay before its pixels and that
 * delay is known only when the next frame starts or the animation ends. frame() finds the changed
 * rectangle, writes the held frame out of shown_, and only then copies the new pixels into shown_
 * and holds the new rectangle. viewer_ trails behind with what the written frames have drawn, so
 * that write_frame() can tell which pixels are unchanged. finish() writes the last held frame and
 * closes the GIF.
 */
#include "gif_writer.h"

#include "pc/failure.h"

#include "pc/attr.h"

#include <algorithm>
#include <array>

namespace render {
namespace {

constexpr int palette_bits = 4;
constexpr int palette_size = 1 << palette_bits;
constexpr int colour_resolution = 8;
constexpr int background_index = 0;
constexpr std::uint64_t max_delay_cs = 0xFFFF;
constexpr std::array<GifByteType, 11> netscape_id = {'N', 'E', 'T', 'S', 'C', 'A',
                                                     'P', 'E', '2', '.', '0'};
constexpr GifByteType netscape_loop_block = 1;
constexpr int gce_size = 4;

// Rounds to the nearest, halves up. Times 0, 25 and 50 ms become 0, 3 and 5, so two frames of 25
// ms last 3 and 2 centiseconds and their sum is exact.
std::uint64_t to_centiseconds(std::uint64_t ms) {
    return (ms + 5) / 10;
}

struct FreeMap {
    void operator()(ColorMapObject *m) const { GifFreeMapObject(m); }
};

} // namespace

// Runs when the writer goes before finish() has released the GIF, as when an exception ends the
// playback. The close's error is dropped here; finish() is where it is reported.
void GifWriter::Close::operator()(GifFileType *g) const {
    int error = 0;
    EGifCloseFile(g, &error);
}

// The base is built first, so picture_width() and picture_height() can be used for the canvases,
// and shown_ is declared before the members sized from it.
GifWriter::GifWriter(pc::OutputFile &out, const vga::CellPainter &painter, pc::ScreenSize size,
                     int loop, std::uint32_t hold_ms)
    : AnimatedSink(painter, size, {min_frame_ms, hold_ms}), out_(out),
      shown_(picture_width(), picture_height()), viewer_(shown_.width(), shown_.height()),
      line_(static_cast<std::size_t>(shown_.width())), chooser_(palette_bits) {
    int error = 0;
    gif_.reset(EGifOpen(this, write_bytes, &error));
    if (!gif_) {
        throw pc::Failure(pc::about(out_.path(), GifErrorString(error)));
    }
    // Must come before the screen descriptor, which puts out the version stamp; the extensions
    // used below belong to GIF89a.
    EGifSetGifVersion(gif_.get(), true);

    std::array<GifColorType, palette_size> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        colours[i] = {pc::attr::vga[i].r, pc::attr::vga[i].g, pc::attr::vga[i].b};
    }
    const std::unique_ptr<ColorMapObject, FreeMap> map(
        GifMakeMapObject(palette_size, colours.data()));
    if (!map) {
        throw std::bad_alloc();
    }
    check(EGifPutScreenDesc(gif_.get(), shown_.width(), shown_.height(), colour_resolution,
                            background_index, map.get()));

    // The NETSCAPE2.0 application block: how many times to play it again.
    check(EGifPutExtensionLeader(gif_.get(), APPLICATION_EXT_FUNC_CODE));
    check(EGifPutExtensionBlock(gif_.get(), netscape_id.size(), netscape_id.data()));
    // The count goes low byte first: 300 (0x012C) is stored as 0x2C, 0x01. Bits above max_loop
    // would be lost.
    const std::array<GifByteType, 3> repeat = {netscape_loop_block,
                                               static_cast<GifByteType>(loop & 0xFF),
                                               static_cast<GifByteType>((loop >> 8) & 0xFF)};
    check(EGifPutExtensionBlock(gif_.get(), repeat.size(), repeat.data()));
    check(EGifPutExtensionTrailer(gif_.get()));
}

// giflib calls this for its output, with the writer as UserData. A count other than n tells it
// that the write failed; the message waits in write_error_ for check() or finish() to throw it.
int GifWriter::write_bytes(GifFileType *gif, const GifByteType *bytes, int n) {
    auto *self = static_cast<GifWriter *>(gif->UserData);
    try {
        self->out_.write(std::span(bytes, static_cast<std::size_t>(n)));
    } catch (const pc::OutputError &f) {
        // giflib is C: the failure goes round it.
        self->write_error_ = f.what();
        return 0;
    }
    return n;
}

void GifWriter::check(int result) {
    if (result == GIF_OK) {
        return;
    }
    // The output's own message goes first: giflib knows only that a write failed, not why.
    if (write_error_) {
        throw pc::Failure(*write_error_);
    }
    throw pc::Failure(pc::about(out_.path(), GifErrorString(gif_->Error)));
}

namespace {

// The pixels of the cells that differ between two screens of one size: the
// bounding box of the changed cells, empty when none changed.
vga::Rect changed_cells_box(std::span<const pc::Cell> now, std::span<const pc::Cell> before,
                            pc::ScreenSize size, int cell_width, int cell_height) {
    // The limits start inside out, so the first changed cell sets all four, and a bottom still at
    // -1 means that none changed. With cells of 9x16 pixels, changes at row 2, column 3 and row 4,
    // column 1 give left 9, top 32, width 27 and height 48.
    int top = size.rows;
    int bottom = -1;
    int left = size.cols;
    int right = -1;
    for (int r = 0; r < size.rows; ++r) {
        for (int c = 0; c < size.cols; ++c) {
            const auto i = static_cast<std::size_t>(r * size.cols + c);
            if (!(now[i] == before[i])) {
                top = std::min(top, r);
                bottom = std::max(bottom, r);
                left = std::min(left, c);
                right = std::max(right, c);
            }
        }
    }
    if (bottom < 0) {
        return {};
    }
    return {left * cell_width, top * cell_height, (right - left + 1) * cell_width,
            (bottom - top + 1) * cell_height};
}

// The box narrowed, side by side, to the pixels that differ.
vga::Rect narrowed_to_pixels(vga::Rect box, const vga::Canvas &now, const vga::Canvas &before) {
    auto row_differs = [&](int y) {
        const auto a = now.row(y).subspan(static_cast<std::size_t>(box.left),
                                          static_cast<std::size_t>(box.width));
        const auto b = before.row(y).subspan(static_cast<std::size_t>(box.left),
                                             static_cast<std::size_t>(box.width));
        return !std::equal(a.begin(), a.end(), b.begin());
    };
    auto column_differs = [&](int x, int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            if (now.at(x, y) != before.at(x, y)) {
                return true;
            }
        }
        return false;
    };
    // Rows are trimmed first, so the columns are compared only over the rows that remain. If no
    // pixel differs, y0 meets y1, every column then counts as equal, and the result has no width
    // or height.
    int y0 = box.top;
    int y1 = box.top + box.height;
    while (y0 < y1 && !row_differs(y0)) {
        ++y0;
    }
    while (y1 > y0 && !row_differs(y1 - 1)) {
        --y1;
    }
    int x0 = box.left;
    int x1 = box.left + box.width;
    while (x0 < x1 && !column_differs(x0, y0, y1)) {
        ++x0;
    }
    while (x1 > x0 && !column_differs(x1 - 1, y0, y1)) {
        --x1;
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

} // namespace

void GifWriter::frame(const vga::ScreenPicture &picture, std::span<const pc::Cell> before,
                      std::uint64_t start_ms) {
    const vga::Canvas &now = picture.canvas();
    vga::Rect changed{0, 0, now.width(), now.height()};
    // Cells are compared first as a cheap way to bound the pixel comparison. shown_ still holds
    // the frame before at this point.
    if (!before.empty()) {
        const pc::ScreenSize size = picture.size();
        changed =
            narrowed_to_pixels(changed_cells_box(picture.cells(), before, size,
                                                 now.width() / size.cols, now.height() / size.rows),
                               now, shown_);
    }
    if (changed.empty()) {
        return; // other cells, the same pixels: the frame shown lasts longer
    }
    if (held_) {
        write_held(start_ms); // from shown_, before it takes the new picture
    }
    // Outside the rectangle the two canvases agree already, so after this copy shown_ equals the
    // new picture.
    for (int y = changed.top; y < changed.top + changed.height; ++y) {
        const auto from = now.row(y).subspan(static_cast<std::size_t>(changed.left),
                                             static_cast<std::size_t>(changed.width));
        std::copy(from.begin(), from.end(), shown_.row(y).begin() + changed.left);
    }
    held_ = Held{changed, start_ms};
}

void GifWriter::write_held(std::uint64_t end_ms) {
    // The delay field has 16 bits. A frame of 70000 centiseconds is written with 65535, then a
    // one-pixel frame carries the other 4465. A difference of 0 still writes the frame once.
    std::uint64_t cs = to_centiseconds(end_ms) - to_centiseconds(held_->start_ms);
    write_frame(held_->rect, std::min(cs, max_delay_cs));
    // Longer than a GIF delay holds: frames of one unchanged pixel go on.
    for (cs -= std::min(cs, max_delay_cs); cs > 0; cs -= std::min(cs, max_delay_cs)) {
        write_frame({held_->rect.left, held_->rect.top, 1, 1}, std::min(cs, max_delay_cs));
    }
}

void GifWriter::write_frame(const vga::Rect &r, std::uint64_t centiseconds) {
    const FramePixels &frame = chooser_.choose(shown_, first_written_ ? &viewer_ : nullptr, r);
    GraphicsControlBlock gcb{};
    // What is drawn stays in place, which is what lets viewer_ build up from the frames and
    // transparent pixels show the picture beneath.
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.UserInputFlag = false;
    gcb.DelayTime = static_cast<int>(centiseconds);
    gcb.TransparentColor = frame.transparent;
    std::array<GifByteType, gce_size> gce{};
    EGifGCBToExtension(&gcb, gce.data());
    // The control block applies to the image that follows it, so it has to precede the image
    // descriptor.
    check(EGifPutExtension(gif_.get(), GRAPHICS_EXT_FUNC_CODE, gce_size, gce.data()));
    check(EGifPutImageDesc(gif_.get(), r.left, r.top, r.width, r.height, false, nullptr));
    const auto width = static_cast<std::size_t>(r.width);
    for (int y = 0; y < r.height; ++y) {
        // giflib takes the line as writable: it goes through line_.
        const auto from =
            std::span(frame.pixels).subspan(static_cast<std::size_t>(y) * width, width);
        std::copy(from.begin(), from.end(), line_.begin());
        check(EGifPutLine(gif_.get(), line_.data(), r.width));
        // viewer_ takes the colours from shown_, not from frame.pixels, where an unchanged pixel
        // may hold the transparent colour instead of its own.
        const auto now = shown_.row(r.top + y).subspan(static_cast<std::size_t>(r.left), width);
        std::copy(now.begin(), now.end(), viewer_.row(r.top + y).begin() + r.left);
    }
    first_written_ = true;
}

void GifWriter::finish(std::uint64_t end_ms) {
    // Nothing is held when no picture came.
    if (held_) {
        write_held(end_ms);
    }
    int error = 0;
    // Closing frees the GIF, so gif_ lets go of it first, or its deleter would close it again.
    // check() reads gif_->Error and cannot be used after this; the error comes back through the
    // argument. The close still writes the GIF's trailer, so write_error_ may be set here too.
    const int result = EGifCloseFile(gif_.release(), &error);
    if (result != GIF_OK) {
        if (write_error_) {
            throw pc::Failure(*write_error_);
        }
        throw pc::Failure(pc::about(out_.path(), GifErrorString(error)));
    }
}

} // namespace render
