// The refinement of a still's glyphs against the likeness: the SSIM maps it
// keeps up to date agree with the likeness measured afresh on the pixels
// the painter draws, and what it changes never makes the picture less alike.
#include "chooser.h"
#include "glyphs.h"
#include "likeness.h"
#include "refiner.h"
#include "ssim_map.h"

#include "vga/canvas.h"
#include "vga/cell_painter.h"
#include "vga/font_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// Read once, at the first call, and kept to the end of the program, so that the painter of every
// Screen can be given the same font. The tests need this console font installed at that path.
const vga::PsfFont &font() {
    static const vga::PsfFont f = vga::read_font_file("/usr/share/consolefonts/default8x16.psf.gz");
    return f;
}

// A small text screen to draw and measure on. The glyphs are built from the painter, so the
// painter must stay declared before them: members are initialised in the order of their
// declaration. The tests name only columns and rows.
struct Screen {
    vga::CellPainter painter{font(), vga::CellPainter::nine_dots, 1};
    make::Glyphs glyphs{painter};
    int columns;
    int rows;
    [[nodiscard]] int width() const { return columns * glyphs.cell_width(); }
    [[nodiscard]] int height() const { return rows * glyphs.cell_height(); }

    // The cells as the painter draws them, in the screen's tones.
    [[nodiscard]] std::vector<float> painted(const std::vector<std::size_t> &cells) const {
        vga::Canvas canvas(width(), height());
        pc::Cell cell;
        cell.a = make::picture_attribute;
        cell.flags = 0;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                // The cells hold glyph indices, row by row, not character codes; the painter needs
                // the byte.
                cell.ch = glyphs.byte(cells[static_cast<std::size_t>(r * columns + c)]);
                painter.paint(canvas, r, c, cell);
            }
        }
        // The cell left over from the loop serves for all of them, as they differ only in their
        // character.
        const std::uint8_t fg = vga::CellPainter::foreground(cell);
        std::vector<float> tones;
        for (int y = 0; y < height(); ++y) {
            for (const std::uint8_t p : canvas.row(y)) {
                tones.push_back(p == fg ? make::ink : make::paper);
            }
        }
        return tones;
    }

    // The reference for both tests: the whole screen is painted and measured again, with nothing
    // carried over from an earlier state.
    [[nodiscard]] make::Likeness measured(const std::vector<std::size_t> &cells,
                                          const std::vector<float> &target) const {
        return make::likeness(painted(cells), target, width(), height());
    }

    // A target: tone(x, y) for each pixel, in 0..1 of the screen's range.
    [[nodiscard]] std::vector<float> target(const std::function<double(int, int)> &tone) const {
        std::vector<float> t;
        for (int y = 0; y < height(); ++y) {
            for (int x = 0; x < width(); ++x) {
                // The clamp matters for the shaded picture, whose sum can fall as low as 0.5 -
                // 0.35 - 0.15 - 0.2 = -0.2.
                t.push_back(static_cast<float>(std::clamp(tone(x, y), 0.0, 1.0) * make::paper));
            }
        }
        return t;
    }
};

// A black disc on white: its outline crosses cells every way.
std::function<double(int, int)> disc(const Screen &s) {
    // The screen is captured by reference and must outlive the function returned. The radius is
    // 0.4 of the height across and 0.4 / 0.9, about 0.44, down, so the outline stays clear of the
    // top and bottom edges.
    return [&s](int x, int y) {
        const double dx = x - s.width() / 2.0;
        const double dy = (y - s.height() / 2.0) * 0.9;
        return std::hypot(dx, dy) < s.height() * 0.4 ? 0.0 : 1.0;
    };
}

// Soft light and shade with a texture: a photo's kind of picture.
std::function<double(int, int)> shaded(const Screen &s) {
    return [&s](int x, int y) {
        return 0.5 + 0.35 * std::sin(x * 0.09) * std::cos(y * 0.05) +
               0.15 * std::sin((x + 2 * y) * 0.7) - 0.2 * y / s.height();
    };
}

// Each change is made both to the cells, which are painted and measured afresh, and to the maps,
// which only update themselves; the two must agree after every step, so that an error that builds
// up shows as well.
TEST(SsimMap, GainsWhatTheLikenessMeasuredAfreshGains) {
    // Small enough that the widest blur folds back at every edge.
    const Screen s{.columns = 8, .rows = 5};
    const std::vector<float> target = s.target(shaded(s));
    make::Chooser chooser(s.glyphs, s.columns, s.rows);
    chooser.choose(target);
    std::vector<std::size_t> cells(chooser.chosen().begin(), chooser.chosen().end());
    std::vector<make::SsimMap> maps;
    for (const float sigma : make::Likeness::blurs) {
        // One map for each blur, in the order of the blurs, so that maps[d] answers to at_blur[d]
        // below.
        maps.emplace_back(s.glyphs, s.columns, s.rows, sigma);
        maps.back().start(cells, target);
    }
    const std::size_t ink = s.glyphs.index_of(0xDB);
    const std::size_t paper = s.glyphs.index_of(' ');
    const std::size_t letter = s.glyphs.index_of('A');
    const std::size_t shade = s.glyphs.index_of(0xB1);
    struct Change {
        int column, row;
        std::size_t to;
    };
    // Corners, edges and the middle of the 8 by 5 screen. Cell 4,2 comes twice, so its second
    // change starts from a glyph set by the first and not by the chooser.
    const std::vector<Change> changes = {
        {0, 0, ink}, {7, 4, letter}, {3, 0, paper},  {0, 2, shade},
        {4, 2, ink}, {7, 0, paper},  {4, 2, letter}, {3, 4, shade},
    };
    make::Likeness before = s.measured(cells, target);
    for (const Change &c : changes) {
        SCOPED_TRACE("cell " + std::to_string(c.column) + "," + std::to_string(c.row));
        cells[static_cast<std::size_t>(c.row * s.columns + c.column)] = c.to;
        const make::Likeness after = s.measured(cells, target);
        for (std::size_t d = 0; d < maps.size(); ++d) {
            const double counted = static_cast<double>(maps[d].counted());
            // The gain is asked for before the change is made, since it is counted from the glyph
            // the map holds at that moment. Gain and sum are totals over the counted pixels;
            // divided by their number they compare with the mean in at_blur.
            const double gain = maps[d].gain(c.column, c.row, c.to);
            maps[d].change(c.column, c.row, c.to);
            EXPECT_NEAR(gain / counted, after.at_blur[d] - before.at_blur[d], 1e-5);
            EXPECT_NEAR(maps[d].sum() / counted, after.at_blur[d], 1e-5);
        }
        // The next gain is measured from here, so each covers a single change.
        before = after;
    }
}

TEST(Refiner, NeverLessAlikeAndFarMoreAlongAnEdge) {
    struct Case {
        std::string name;
        std::function<double(int, int)> (*picture)(const Screen &);
        // How much the mean likeness must rise at the least; 0 asks only that it does not fall.
        double least_rise;
    };
    // The disc's outline is where the cell-by-cell choice falls short.
    const std::vector<Case> cases = {{"a black disc on white", disc, 0.01},
                                     {"light and shade", shaded, 0.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Screen s{.columns = 20, .rows = 8};
        const std::vector<float> target = s.target(c.picture(s));
        make::Chooser chooser(s.glyphs, s.columns, s.rows);
        // Set before choosing, because the refiner is later handed the candidates the chooser kept
        // for each cell.
        chooser.keep_likest(make::Refiner::likest_tried);
        chooser.choose(target);
        std::vector<std::size_t> cells(chooser.chosen().begin(), chooser.chosen().end());
        // Measured before the refiner runs, as it rewrites the cells in place.
        const double before = s.measured(cells, target).mean();

        make::Refiner refiner(s.glyphs, s.columns, s.rows);
        const int changed = refiner.refine(target, cells, chooser.likest());
        const double after = s.measured(cells, target).mean();
        EXPECT_GE(after, before + c.least_rise) << changed << " cells changed";
        // The refiner's own figure must also match the picture it leaves behind.
        EXPECT_NEAR(refiner.likeness(), after, 1e-5);
    }
}

} // namespace
