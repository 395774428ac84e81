/*
 * Builds an animated SVG in which each picture is a group holding just the cells that changed,
 * painted over the groups before it. frame() records for each cell the group that drew it last,
 * and a group whose cells have all been drawn over gets the time at which it can be hidden. Glyphs
 * are defined once and referred to by id. The text is gathered in memory, because the style at the
 * top needs the hiding times and the total length; finish() then writes header, style, definitions
 * and groups in that order.
 */
#include "svg_writer.h"

#include "pc/failure.h"

#include "pc/attr.h"
#include "pc/number.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace render {
namespace {

constexpr std::size_t no_group = SIZE_MAX;
constexpr int percent = 100;
// A time within this fraction of a millisecond of its keyframe's.
constexpr double ms_precision = 0.5;
// A group's two states in its keyframes: display where a browser animates
// it, visibility where it does not.
constexpr std::string_view hidden = "{visibility:hidden;display:none}";
constexpr std::string_view shown = "{visibility:visible;display:inline}";

// The VGA's colours are in steps of 0x55: one hex digit a channel says them.
std::string colour(std::uint8_t pc_colour) {
    constexpr std::string_view digits = "0123456789abcdef";
    const pc::attr::Rgb c = pc::attr::vga[pc_colour];
    // A three-digit colour repeats each digit, so a channel of 0xAA is exactly the digit a, and
    // its low four bits are enough.
    return {'#', digits[c.r & 0xF], digits[c.g & 0xF], digits[c.b & 0xF]};
}

void append(std::string &out, std::initializer_list<std::string_view> parts) {
    for (const std::string_view p : parts) {
        out += p;
    }
}

template <typename N> std::string number(N n) {
    std::string s;
    pc::append_number(s, n);
    return s;
}

// "Mx yhWvHh-Wz": a rectangle in a path.
void append_rect(std::string &d, int x, int y, int w, int h) {
    append(d,
           {"M", number(x), " ", number(y), "h", number(w), "v", number(h), "h-", number(w), "z"});
}

// The bits of the run from x0 to x1 (excluded) in a row of dots bits.
std::uint16_t run_bits(int x0, int x1, int dots) {
    // The leftmost pixel is the highest of the dots bits. From 2 to 5 in 8 dots, three ones move
    // up by 3 and give 0x38.
    const auto ones = static_cast<unsigned>((1U << (x1 - x0)) - 1U);
    return static_cast<std::uint16_t>(ones << (dots - x1));
}

bool pixel_on(std::uint16_t bits, int x, int dots) {
    return ((bits >> (dots - 1 - x)) & 1U) != 0;
}

// Whether the row has a run from x0 to x1 (excluded), neither longer nor
// shorter.
bool has_run(std::uint16_t bits, int x0, int x1, int dots) {
    const std::uint16_t run = run_bits(x0, x1, dots);
    // The mask is one pixel wider on each side, held within the row, so a lit neighbour makes the
    // comparison fail. For 2 to 5 in 8 dots it is 0x7C: a row of 0x38 matches, one of 0x3C does
    // not.
    const std::uint16_t around = run_bits(std::max(x0 - 1, 0), std::min(x1 + 1, dots), dots);
    return (bits & around) == run;
}

// The glyph's pixels as rectangles: each run of a row, as far down as the
// rows below have the very same run.
std::string glyph_path(const vga::CellPainter::Rows &rows, int dots) {
    std::string d;
    std::vector<std::uint16_t> left(rows.begin(), rows.end()); // not yet drawn
    for (std::size_t y = 0; y < left.size(); ++y) {
        for (int x = 0; x < dots; ++x) {
            if (!pixel_on(left[y], x, dots)) {
                continue;
            }
            int x1 = x;
            while (x1 < dots && pixel_on(left[y], x1, dots)) {
                ++x1;
            }
            std::size_t y1 = y;
            while (y1 < left.size() && has_run(left[y1], x, x1, dots)) {
                // Pixels already in a rectangle are cleared, so the rows below do not draw them
                // again. The first row always matches its own run, which makes each rectangle at
                // least one high. Two rows of 0x38 from the top give "M2 0h3v2h-3z".
                left[y1] = static_cast<std::uint16_t>(left[y1] & ~run_bits(x, x1, dots));
                ++y1;
            }
            append_rect(d, x, static_cast<int>(y), x1 - x, static_cast<int>(y1 - y));
            // The loop's own step then passes over x1, which is either unlit or past the row's
            // end.
            x = x1;
        }
    }
    return d;
}

// A time as a percentage of the animation's length, to the digits that tell
// the millisecond.
std::string percentage(std::uint64_t ms, std::uint64_t length_ms) {
    // For 20,000 ms the argument is 400 and its logarithm about 2.6, so 3 digits are kept: 5 ms is
    // then 0.025%, distinct from its neighbours.
    const double tenths_needed =
        std::log10(static_cast<double>(length_ms) / percent / ms_precision);
    const int digits = std::max(0, static_cast<int>(std::ceil(tenths_needed)));
    std::array<char, 32> buf{};
    const double p = static_cast<double>(ms) * percent / static_cast<double>(length_ms);
    const auto [end, ec] =
        std::to_chars(buf.data(), buf.data() + buf.size(), p, std::chars_format::fixed, digits);
    (void)ec; // at most 100 and a few digits
    std::string s(buf.data(), end);
    // Trailing zeros may go only after a decimal point: 50.000 becomes 50, but a plain 100 must
    // stay whole.
    if (s.find('.') != std::string::npos) {
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.') {
            s.pop_back();
        }
    }
    return s + "%";
}

} // namespace

// Cells are measured in unscaled dots, so the painter's scale is divided out of the height here,
// and scale_ enters only in the header's outer size.
SvgWriter::SvgWriter(pc::OutputFile &out, const vga::CellPainter &painter, pc::ScreenSize size,
                     int loop, std::uint32_t hold_ms, int scale)
    : AnimatedSink(painter, size, {1, hold_ms}), out_(out), painter_(painter), size_(size),
      loop_(loop), scale_(scale), cell_width_(painter.dots()),
      cell_height_(painter.cell_height() / painter.scale()),
      owner_(static_cast<std::size_t>(size.rows) * static_cast<std::size_t>(size.cols), no_group) {}

std::vector<bool> SvgWriter::cells_drawn(std::span<const pc::Cell> cells,
                                         std::span<const pc::Cell> before) const {
    // Cells without a counterpart in before stay marked, so an empty before draws the whole
    // screen.
    std::vector<bool> changed(cells.size(), true);
    for (std::size_t i = 0; i < before.size(); ++i) {
        changed[i] = !(cells[i] == before[i]);
    }
    const auto count = static_cast<std::size_t>(std::count(changed.begin(), changed.end(), true));
    // drawn_ counts the cells of the groups not yet hidden, covered ones included. When these
    // layers would grow past the limit the whole screen is drawn again, which covers each older
    // group and lets it be hidden.
    if (drawn_ + count > max_overdraw * cells.size()) {
        changed.assign(cells.size(), true);
    }
    return changed;
}

void SvgWriter::frame(const vga::ScreenPicture &picture, std::span<const pc::Cell> before,
                      std::uint64_t start_ms) {
    const std::span<const pc::Cell> cells = picture.cells();
    const std::vector<bool> changed = cells_drawn(cells, before);
    const std::size_t index = groups_.size();
    // Checked before the group is added, so max_pictures itself is still allowed.
    if (index == max_pictures) {
        refuse_past(number(max_pictures) + " pictures");
    }
    groups_.push_back({start_ms, 0, 0, 0, {}});
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (changed[i]) {
            // The old owner has to be told before the new one takes the cell, or its count would
            // never fall to zero.
            cover(i, start_ms);
            owner_[i] = index;
        }
    }
    Group &group = groups_.back();
    // cells falls as later groups cover this one, while drawn keeps the first count, to be taken
    // off drawn_ when the group is hidden.
    group.cells = static_cast<std::size_t>(std::count(changed.begin(), changed.end(), true));
    group.drawn = group.cells;
    drawn_ += group.drawn;
    add_backgrounds(group.body, changed, cells);
    add_glyphs(group.body, changed, cells);
    bytes_ += group.body.size();
    // Counts the groups' text alone, without the glyph definitions or the style.
    if (bytes_ > max_bytes) {
        refuse_past(number(max_bytes >> 20) + " MiB");
    }
}

void SvgWriter::refuse_past(const std::string &what) const {
    throw pc::Failure(pc::about(out_.path(), "the SVG would pass " + what +
                                                 ", more than a browser plays well; make a .mp4 or "
                                                 ".webm of this animation"));
}

void SvgWriter::cover(std::size_t cell, std::uint64_t start_ms) {
    const std::size_t owner = owner_[cell];
    // A cell not drawn before has no owner to tell. The group is hidden from the moment its last
    // visible cell is covered, not earlier, since until then part of it still shows.
    if (owner != no_group && --groups_[owner].cells == 0) {
        groups_[owner].hidden_ms = start_ms;
        drawn_ -= groups_[owner].drawn;
    }
}

void SvgWriter::add_backgrounds(std::string &body, const std::vector<bool> &changed,
                                std::span<const pc::Cell> cells) const {
    std::array<std::string, 16> paths; // by colour
    const auto cols = static_cast<std::size_t>(size_.cols);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (!changed[i]) {
            continue;
        }
        const std::uint8_t bg = vga::CellPainter::background(cells[i]);
        std::size_t end = i + 1;
        // A run ends at the edge of the row, and that test comes first, so cells[end] is not read
        // past the last cell. With 80 columns and 9 dots, cells 78 and 79 become one rectangle at
        // x 702, 18 wide.
        while (end % cols != 0 && changed[end] && vga::CellPainter::background(cells[end]) == bg) {
            ++end;
        }
        append_rect(paths[bg], static_cast<int>(i % cols) * cell_width_,
                    static_cast<int>(i / cols) * cell_height_,
                    static_cast<int>(end - i) * cell_width_, cell_height_);
        i = end - 1;
    }
    for (std::size_t c = 0; c < paths.size(); ++c) {
        if (!paths[c].empty()) {
            append(body, {"<path fill=\"", colour(static_cast<std::uint8_t>(c)), "\" d=\"",
                          paths[c], "\"/>"});
        }
    }
}

void SvgWriter::add_glyphs(std::string &body, const std::vector<bool> &changed,
                           std::span<const pc::Cell> cells) {
    // The most common foreground is the group's; the others are the uses'.
    std::array<std::size_t, 16> counts{};
    for (std::size_t i = 0; i < cells.size(); ++i) {
        counts[vga::CellPainter::foreground(cells[i])] += changed[i] ? 1 : 0;
    }
    // Uses in this colour need no fill of their own, which shortens the text. On a tie the lowest
    // colour number wins.
    const auto fill = static_cast<std::uint8_t>(
        std::distance(counts.begin(), std::max_element(counts.begin(), counts.end())));
    append(body, {"<g fill=\"", colour(fill), "\">"});
    const auto cols = static_cast<std::size_t>(size_.cols);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const std::string &id = changed[i] ? glyph_id(cells[i]) : std::string();
        // Unchanged cells and glyphs without a lit pixel have no id, and the background alone is
        // enough for them.
        if (id.empty()) {
            continue;
        }
        append(body,
               {"<use href=\"#", id, "\" x=\"", number(static_cast<int>(i % cols) * cell_width_),
                "\" y=\"", number(static_cast<int>(i / cols) * cell_height_), "\""});
        const std::uint8_t fg = vga::CellPainter::foreground(cells[i]);
        if (fg != fill) {
            append(body, {" fill=\"", colour(fg), "\""});
        }
        body += "/>";
    }
    body += "</g>";
}

const std::string &SvgWriter::glyph_id(const pc::Cell &cell) {
    vga::CellPainter::Rows own;
    const vga::CellPainter::Rows &rows = painter_.glyph_rows(cell, own);
    // The key is the pixels, not the character, so two characters that look alike share one path.
    // A blank glyph is entered too, but with an empty id and no definition.
    const auto [it, added] = glyph_ids_.try_emplace(rows);
    if (added && std::any_of(rows.begin(), rows.end(), [](std::uint16_t r) { return r != 0; })) {
        // The size after the insertion is unique to this entry. Blank glyphs use up numbers as
        // well, so the ids may have gaps.
        it->second = "g" + number(glyph_ids_.size());
        append(defs_,
               {"<path id=\"", it->second, "\" d=\"", glyph_path(rows, painter_.dots()), "\"/>"});
    }
    return it->second;
}

std::string SvgWriter::header() const {
    const int width = size_.cols * cell_width_;
    const int height = size_.rows * cell_height_;
    std::string s;
    // The viewBox stays in dots and the outer size is multiplied: 80 columns of 9 dots at scale 2
    // give a width of 1440 over a viewBox of 720.
    append(s, {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"", number(width * scale_),
               "\" height=\"", number(height * scale_), "\" viewBox=\"0 0 ", number(width), " ",
               number(height), "\" shape-rendering=\"crispEdges\">\n"});
    return s;
}

std::string SvgWriter::style(std::uint64_t end_ms) const {
    // loop_ counts repeats and CSS counts plays, so 2 becomes 3. step-end holds each state until
    // the next keyframe without blending, and forwards keeps the final state after the last play.
    std::string s = "<style>g{animation:" + number(end_ms) + "ms step-end " +
                    (loop_ == 0 ? std::string("infinite") : number(loop_ + 1)) + " forwards}";
    for (std::size_t k = 0; k < groups_.size(); ++k) {
        const Group &g = groups_[k];
        if (g.start_ms == 0 && g.hidden_ms == 0) {
            continue; // shown throughout: not animated
        }
        // A group shown from 1000 to 3000 ms of 4000 is hidden at 0%, shown at 25%, and hidden at
        // 75% and 100%. One that starts at 0 is shown at 0% already, and one never covered stays
        // shown to 100%.
        append(s, {"\n@keyframes a", number(k), "{0%"});
        if (g.start_ms != 0) {
            append(s, {hidden, percentage(g.start_ms, end_ms)});
        }
        if (g.hidden_ms != 0) {
            append(s, {shown, percentage(g.hidden_ms, end_ms), ",100%", hidden, "}"});
        } else {
            append(s, {",100%", shown, "}"});
        }
    }
    return s + "</style>\n";
}

void SvgWriter::finish(std::uint64_t end_ms) {
    out_.write(header());
    out_.write(style(end_ms));
    out_.write("<defs>" + defs_ + "</defs>\n");
    for (std::size_t k = 0; k < groups_.size(); ++k) {
        const Group &g = groups_[k];
        // The same condition as in style(), so that each animation name written here has its
        // keyframes there.
        const bool animated = g.start_ms != 0 || g.hidden_ms != 0;
        out_.write(animated ? "<g style=\"animation-name:a" + number(k) + "\">" : "<g>");
        out_.write(g.body);
        out_.write("</g>\n");
    }
    out_.write("</svg>\n");
}

} // namespace render
