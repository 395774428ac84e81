// The pictures as an animated SVG that plays where no script runs (an
// <img>, a README on a code host): no script, no font, no outside
// reference.
//
// - Each glyph shown is drawn once, as a path of its pixels in <defs>
//   (vga::CellPainter's rows, so the same pixels as a PNG's), and placed in
//   its cells with <use>; crispEdges keeps the pixels sharp at any zoom.
// - The first picture is a group of every cell; each later picture a group
//   of the cells that changed since the one before, over it: a background
//   path for them, then their glyphs.
// - Each group is shown from its picture's time by a CSS animation of its
//   visibility and display with step-end timing, all of the animation's
//   length, and taken out again once later groups have covered all its
//   cells: display:none spares the browser the walk over the groups not
//   seen at every picture, visibility keeps the pictures right where
//   display is not animated.
// - A browser draws every group shown at every picture, the cells under
//   later groups too: once the groups shown would draw more than
//   max_overdraw screens of cells, the picture is a group of every cell,
//   which covers them all.
// - The times are every animated output's (animated_sink.h); --scale sets
//   the size the SVG asks for, the drawing stays in the font's pixels.
//
// The groups are kept until the end, when the times they are hidden are
// known. Past max_bytes, or max_pictures (a browser samples every animation
// at every frame it draws, so its work grows with their number), the SVG is
// refused: a video holds such an animation better.
#pragma once

#include "animated_sink.h"
#include "pc/output_file.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace render {

class SvgWriter : public AnimatedSink {
  public:
    static constexpr std::size_t max_bytes = std::size_t{16} << 20;
    static constexpr std::size_t max_pictures = 1000;
    static constexpr std::size_t max_overdraw = 2;

    // loop: how many times a viewer plays it again after the first (0:
    // forever); hold_ms: the last picture's hold.
    SvgWriter(pc::OutputFile &out, const vga::CellPainter &painter, pc::ScreenSize size, int loop,
              std::uint32_t hold_ms, int scale);

  private:
    struct Group {
        std::uint64_t start_ms = 0;
        std::uint64_t hidden_ms = 0; // 0: shown to the end
        std::size_t cells = 0;       // cells it shows that no later group covers
        std::size_t drawn = 0;       // cells it draws
        std::string body;
    };

    void frame(const vga::ScreenPicture &picture, std::span<const pc::Cell> before,
               std::uint64_t start_ms) override;
    // The cells the group of a picture draws: those that changed, or every
    // cell once the groups shown would draw too many.
    [[nodiscard]] std::vector<bool> cells_drawn(std::span<const pc::Cell> cells,
                                                std::span<const pc::Cell> before) const;
    void finish(std::uint64_t end_ms) override;

    // The group's cells are covered at start_ms: they stop counting for the
    // groups that showed them.
    void cover(std::size_t index, std::uint64_t start_ms);
    void add_backgrounds(std::string &body, const std::vector<bool> &changed,
                         std::span<const pc::Cell> cells) const;
    void add_glyphs(std::string &body, const std::vector<bool> &changed,
                    std::span<const pc::Cell> cells);
    // The id of the glyph's path, added to the defs when it is new; empty
    // for a glyph with no pixel.
    const std::string &glyph_id(const pc::Cell &cell);
    // Throws Failure when the SVG would pass what is said.
    void refuse_past(const std::string &what) const;
    [[nodiscard]] std::string header() const;
    [[nodiscard]] std::string style(std::uint64_t end_ms) const;

    pc::OutputFile &out_;
    const vga::CellPainter &painter_;
    pc::ScreenSize size_;
    int loop_;
    int scale_;
    int cell_width_;
    int cell_height_;
    std::vector<Group> groups_;
    std::vector<std::size_t> owner_; // by cell: the group that shows it
    std::map<vga::CellPainter::Rows, std::string> glyph_ids_;
    std::string defs_;
    std::size_t bytes_ = 0;
    std::size_t drawn_ = 0; // cells the groups shown draw
};

} // namespace render
