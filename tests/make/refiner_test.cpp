// The refinement of a still's glyphs against the likeness: the maps it keeps
// up to date (the SSIM's and the tone's squared differences) agree with the
// likeness measured afresh on the pixels the painter draws, and what it
// changes draws more of the structure with the tone held to the naive
// shading's.
#include "chooser.h"
#include "error_map.h"
#include "glyphs.h"
#include "likeness.h"
#include "refiner.h"
#include "shading.h"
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

struct Change {
    int column, row;
    unsigned char to;
};

// Changes at the corners and edges of an 8x5 picture, small enough that
// the widest blur folds back at every edge, and one cell changed twice.
const std::vector<Change> changes = {
    {0, 0, 0xDB}, {7, 4, 'A'}, {3, 0, ' '}, {0, 2, 0xB1},
    {4, 2, 0xDB}, {7, 0, ' '}, {4, 2, 'A'}, {3, 4, 0xB1},
};

struct Start {
    Screen s{.columns = 8, .rows = 5};
    std::vector<float> target = s.target(shaded(s));
    std::vector<std::size_t> cells = chosen();

    std::vector<std::size_t> chosen() const {
        make::Chooser chooser(s.glyphs, s.columns, s.rows);
        chooser.choose(target);
        return {chooser.chosen().begin(), chooser.chosen().end()};
    }
};

TEST(SsimMap, GainsWhatTheLikenessMeasuredAfreshGains) {
    Start start;
    const Screen &s = start.s;
    const std::vector<float> &target = start.target;
    std::vector<std::size_t> &cells = start.cells;
    std::vector<make::SsimMap> maps;
    for (const float sigma : make::Likeness::blurs) {
        maps.emplace_back(s.glyphs, s.columns, s.rows, sigma);
        maps.back().start(cells, target);
    }
    make::Likeness before = s.measured(cells, target);
    for (const Change &c : changes) {
        SCOPED_TRACE("cell " + std::to_string(c.column) + "," + std::to_string(c.row));
        const std::size_t to = s.glyphs.index_of(c.to);
        cells[static_cast<std::size_t>(c.row * s.columns + c.column)] = to;
        const make::Likeness after = s.measured(cells, target);
        for (std::size_t d = 0; d < maps.size(); ++d) {
            const double counted = static_cast<double>(maps[d].counted());
            const double gain = maps[d].gain(c.column, c.row, to);
            maps[d].change(c.column, c.row, to);
            EXPECT_NEAR(gain / counted, after.at_blur[d] - before.at_blur[d], 1e-5);
            EXPECT_NEAR(maps[d].sum() / counted, after.at_blur[d], 1e-5);
        }
        before = after;
    }
}

TEST(ErrorMap, GainsWhatTheToneMeasuredAfreshGains) {
    Start start;
    const Screen &s = start.s;
    std::vector<std::size_t> &cells = start.cells;
    make::ErrorMap map(s.glyphs, s.columns, s.rows, make::Likeness::tone_blur);
    map.start(cells, start.target);
    double before = s.measured(cells, start.target).tone;
    EXPECT_NEAR(make::psnr(map.sum() / static_cast<double>(map.counted())), before, 1e-4);
    for (const Change &c : changes) {
        SCOPED_TRACE("cell " + std::to_string(c.column) + "," + std::to_string(c.row));
        const std::size_t to = s.glyphs.index_of(c.to);
        cells[static_cast<std::size_t>(c.row * s.columns + c.column)] = to;
        const double after = s.measured(cells, start.target).tone;
        const double sum = map.sum();
        const double gain = map.gain(c.column, c.row, to);
        map.change(c.column, c.row, to);
        EXPECT_NEAR(make::psnr((sum - gain) / static_cast<double>(map.counted())), after, 1e-4);
        EXPECT_NEAR(make::psnr(map.sum() / static_cast<double>(map.counted())), after, 1e-4);
        before = after;
    }
}

TEST(Refiner, DrawsMoreStructureWithTheShadingsTone) {
    struct Case {
        std::string name;
        std::function<double(int, int)> (*picture)(const Screen &);
        double least_rise; // of the structure, over the chooser's
    };
    // The disc's outline is where the cell-by-cell choice falls short.
    const std::vector<Case> cases = {{"a black disc on white", disc, 0.01},
                                     {"light and shade", shaded, 0.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Screen s{.columns = 20, .rows = 8};
        const std::vector<float> target = s.target(c.picture(s));
        make::Chooser chooser(s.glyphs, s.columns, s.rows);
        chooser.keep_likest(make::Refiner::likest_tried);
        chooser.choose(target);
        std::vector<std::size_t> cells(chooser.chosen().begin(), chooser.chosen().end());
        const make::Likeness before = s.measured(cells, target);
        const double shading =
            s.measured(make::naive_shading(s.glyphs, target, s.columns, s.rows), target).tone;

        make::Refiner refiner(s.glyphs, s.columns, s.rows);
        const int changed = refiner.refine(target, cells, chooser.likest());
        const make::Likeness after = s.measured(cells, target);
        EXPECT_GE(after.structure(), before.structure() + c.least_rise)
            << changed << " cells changed";
        EXPECT_GE(after.tone, shading - make::Refiner::tone_allowance);
        EXPECT_NEAR(refiner.structure(), after.structure(), 1e-5);
        EXPECT_NEAR(refiner.tone(), after.tone, 1e-4);
    }
}

} // namespace
