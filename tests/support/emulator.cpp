/*
 * Runs terminal output through libvterm and turns the resulting screen into plain values that
 * tests can compare. feed() first makes whole UTF-8 characters of the bytes, then libvterm updates
 * its cells and calls the static callbacks, which find their Emulator through the user pointer and
 * record cursor visibility, title changes, bells and scrollback there. grid() copies the cells
 * out, so a Grid stays as it was while the emulator goes on. Cells and pen go through the same
 * colour conversion and can be compared with each other.
 */
#include "emulator.h"

#include "utf8.h"

#include <sstream>

namespace kaflo_test {
namespace {

// The default flags are tested first because libvterm keeps them beside the colour's RGB or
// indexed type: a default colour would otherwise pass for an explicit one of the same value.
Colour to_colour(const VTermColor &c) {
    if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) {
        return Colour::terminal_default();
    }
    if (VTERM_COLOR_IS_INDEXED(&c)) {
        return Colour::indexed(c.indexed.idx);
    }
    // The index is -1 as in Colour::rgb(), since the defaulted == compares the unused fields too.
    return {Colour::Kind::rgb, -1, c.rgb.red, c.rgb.green, c.rgb.blue};
}

std::string text_of(const VTermScreenCell &c) {
    std::string s;
    // The list of code points ends at a zero, or at the array's end when it is full; combining
    // marks follow their base character and join the same string.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) {
        append_utf8(s, c.chars[i]);
    }
    return s.empty() ? " " : s;
}

Cell to_cell(const VTermScreenCell &c) {
    return {text_of(c), to_colour(c.fg), to_colour(c.bg)};
}

std::string rstrip(std::string s) {
    // On a string of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
    // string is erased.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

} // namespace

std::string Colour::describe() const {
    std::ostringstream s;
    switch (kind) {
    case Kind::terminal_default:
        return "default";
    case Kind::indexed:
        s << "index " << index;
        return s.str();
    case Kind::rgb:
        // The three bytes are packed into one hex number without padding: 0xAA three times gives
        // "rgb aaaaaa", but black gives "rgb 0".
        s << "rgb " << std::hex
          << (static_cast<unsigned>(r) << 16 | static_cast<unsigned>(g) << 8 |
              static_cast<unsigned>(b));
        return s.str();
    }
    return "?";
}

std::string Grid::row_text(int row) const {
    std::string s;
    for (int c = 0; c < cols; ++c) {
        s += cell(row, c).text;
    }
    return rstrip(s);
}

bool Grid::blank_in(const Colour &fg, const Colour &bg) const {
    for (const Cell &c : cells) {
        if (c.text != " " || c.fg != fg || c.bg != bg) {
            return false;
        }
    }
    return true;
}

bool Grid::all_in(const Colour &fg, const Colour &bg) const {
    for (const Cell &c : cells) {
        if (c.fg != fg || c.bg != bg) {
            return false;
        }
    }
    return true;
}

std::string Grid::dump() const {
    std::string s;
    for (int r = 0; r < rows; ++r) {
        s += '|';
        s += row_text(r);
        s += "|\n";
    }
    // Needs at least one cell, because cell() reads through at(), which throws on an empty grid.
    s += "colours at the top-left: " + cell(0, 0).fg.describe() + " on " +
         cell(0, 0).bg.describe() + "\n";
    return s;
}

std::string first_difference(const Grid &got, const Grid &want) {
    if (got.rows != want.rows || got.cols != want.cols) {
        return "different sizes";
    }
    // With the sizes known to be equal, the same indexes are valid in both grids. Text and colours
    // count, cursor visibility does not. Positions are reported from 1, so cell(0, 4) is "row 1
    // column 5".
    for (int r = 0; r < got.rows; ++r) {
        for (int c = 0; c < got.cols; ++c) {
            const Cell &g = got.cell(r, c);
            const Cell &w = want.cell(r, c);
            if (g != w) {
                std::ostringstream s;
                s << "cell row " << r + 1 << " column " << c + 1 << ": got '" << g.text << "' "
                  << g.fg.describe() << " on " << g.bg.describe() << ", want '" << w.text << "' "
                  << w.fg.describe() << " on " << w.bg.describe() << "\ngot:\n"
                  << got.dump() << "want:\n"
                  << want.dump();
                return s.str();
            }
        }
    }
    return "";
}

// ---------------------------------------------------------------- Emulator

int Emulator::on_settermprop(VTermProp prop, VTermValue *val, void *user) {
    auto *self = static_cast<Emulator *>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) {
        self->cursor_visible_ = val->boolean != 0;
    } else if (prop == VTERM_PROP_TITLE || prop == VTERM_PROP_ICONNAME) {
        // Title and icon name share one counter, so a sequence that sets both counts for each.
        ++self->title_changes_;
    }
    return 1;
}

int Emulator::on_pushline(int cols, const VTermScreenCell *cells, void *user) {
    auto *self = static_cast<Emulator *>(user);
    std::string line;
    for (int i = 0; i < cols; ++i) {
        line += text_of(cells[i]);
    }
    // Only the text is kept, without colours; appending keeps the oldest line first.
    self->scrollback_.push_back(rstrip(line));
    return 1;
}

int Emulator::on_bell(void *user) {
    ++static_cast<Emulator *>(user)->bells_;
    return 1;
}

Emulator::Emulator(int rows, int cols, Encoding encoding)
    : vt_(vterm_new(rows, cols)), encoding_(encoding), rows_(rows), cols_(cols) {
    // Needed for both encodings, since feed() hands Latin-1 input over as UTF-8 too.
    vterm_set_utf8(vt_.get(), 1);
    screen_ = vterm_obtain_screen(vt_.get());
    state_ = vterm_obtain_state(vt_.get());
    // libvterm keeps the pointer to this table instead of copying it, so the table must outlive
    // the terminal. One table serves each Emulator, with the user pointer telling them apart.
    static const VTermScreenCallbacks callbacks = [] {
        VTermScreenCallbacks cb{};
        cb.settermprop = on_settermprop;
        cb.bell = on_bell;
        cb.sb_pushline = on_pushline;
        return cb;
    }();
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    // The screen layer must be reset before its first use; the callbacks are already in place and
    // may run during this call.
    vterm_screen_reset(screen_, 1);
    cursor_visible_ = true;
}

// Freeing the VTerm also frees its screen and state, so screen_ and state_ are borrowed pointers.
Emulator::~Emulator() = default;

namespace {

// How many bytes at the end of s begin a UTF-8 character that s does not
// hold whole.
std::size_t cut_utf8_tail(std::string_view s) {
    constexpr std::size_t longest = 4;
    // At most three bytes are looked at, as a cut character lacks at least one of its four. For a
    // tail E2 82, 82 is skipped and E2 announces 3 bytes where 2 are present, so 2 is returned;
    // with AC after them the character is whole and the result is 0.
    for (std::size_t back = 1; back < longest && back <= s.size(); ++back) {
        const auto b = static_cast<unsigned char>(s[s.size() - back]);
        if ((b & 0xC0) == 0x80) {
            continue; // a continuation byte: its lead is further back
        }
        const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    // No lead within reach: the string is empty, ends a whole four-byte character or is malformed,
    // and nothing is held back.
    return 0;
}

} // namespace

void Emulator::feed(std::string_view bytes) {
    std::string translated;
    if (encoding_ == Encoding::utf8) {
        translated = std::move(partial_) + std::string(bytes);
        // The tail is saved before the resize cuts it off. Feeding C3 alone thus writes nothing,
        // and A9 in the next call sends both bytes together.
        partial_ = translated.substr(translated.size() - cut_utf8_tail(translated));
        translated.resize(translated.size() - partial_.size());
        bytes = translated;
    } else {
        // libvterm decodes UTF-8 only: the same terminal in its terms. A C1
        // control is its 7-bit form, ESC and the byte less 0x40 (ECMA-48).
        for (const char ch : bytes) {
            const auto b = static_cast<unsigned char>(ch);
            if (b >= 0x80 && b < 0xA0) {
                translated += '\x1b';
                // For example 0x9B becomes ESC and 0x5B, which is "[", the 7-bit CSI.
                translated += static_cast<char>(b - 0x40);
            } else if (b >= 0xA0) {
                append_utf8(translated, b);
            } else {
                translated += ch;
            }
        }
        bytes = translated;
    }
    while (!bytes.empty()) {
        const std::size_t n = vterm_input_write(vt_.get(), bytes.data(), bytes.size());
        // No progress means that a further try would loop forever.
        if (n == 0) {
            break;
        }
        bytes.remove_prefix(n);
    }
}

void Emulator::resize(int rows, int cols) {
    // grid() and row_text() take their bounds from these copies, so they must change together with
    // libvterm's size.
    rows_ = rows;
    cols_ = cols;
    vterm_set_size(vt_.get(), rows, cols);
}

Grid Emulator::grid() const {
    Grid g;
    g.rows = rows_;
    g.cols = cols_;
    g.cursor_visible = cursor_visible_;
    g.cells.reserve(static_cast<std::size_t>(rows_ * cols_));
    for (int r = 0; r < rows_; ++r) {
        for (int c = 0; c < cols_; ++c) {
            // Cells are appended row by row because Grid::cell() finds them at row * cols + col.
            g.cells.push_back(to_cell(cell(r, c)));
        }
    }
    return g;
}

VTermScreenCell Emulator::cell(int row, int col) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
    return c;
}

std::string Emulator::text(int row, int col) const {
    return text_of(cell(row, col));
}

std::string Emulator::row_text(int row) const {
    std::string s;
    for (int c = 0; c < cols_; ++c) {
        s += text(row, c);
    }
    return rstrip(s);
}

VTermPos Emulator::cursor() const {
    VTermPos p{};
    vterm_state_get_cursorpos(state_, &p);
    return p;
}

// Read from the state layer, not from a cell: it can be checked before anything is written with
// it.
Colour Emulator::pen_fg() const {
    VTermValue v{};
    vterm_state_get_penattr(state_, VTERM_ATTR_FOREGROUND, &v);
    return to_colour(v.color);
}

Colour Emulator::pen_bg() const {
    VTermValue v{};
    vterm_state_get_penattr(state_, VTERM_ATTR_BACKGROUND, &v);
    return to_colour(v.color);
}

} // namespace kaflo_test
