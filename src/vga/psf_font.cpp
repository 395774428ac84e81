/*
 * Turns the bytes of a PSF console font into glyph rows plus lookups from characters to glyph
 * indexes. parse has layout_of recognise the version by its magic and reduce either header to one
 * Layout, after which the two versions differ only in how table entries are decoded. It then
 * copies the glyphs, lets read_table fill by_code_point_, and last has map_bytes work out a glyph
 * for each of the 256 code page bytes. The lookups afterwards only read what these steps stored.
 */
#include "psf_font.h"

#include "pc/cp437.h"

#include <optional>
#include <string>

namespace vga {
namespace {

// PSF version 1: a 4-byte header, 256 or 512 glyphs of `height` bytes, then
// the optional Unicode table as 16-bit little-endian values.
constexpr std::uint8_t psf1_magic[2] = {0x36, 0x04};
constexpr std::size_t psf1_header_size = 4;
constexpr std::uint8_t psf1_mode_512 = 0x01;
constexpr std::uint8_t psf1_mode_has_table = 0x02;
constexpr std::uint8_t psf1_mode_has_sequences = 0x04;
constexpr std::uint16_t psf1_separator = 0xFFFF;
constexpr std::uint16_t psf1_start_sequence = 0xFFFE;

// PSF version 2: a header of little-endian 32-bit fields, the glyphs, then
// the optional Unicode table in UTF-8.
constexpr std::uint8_t psf2_magic[4] = {0x72, 0xB5, 0x4A, 0x86};
constexpr std::size_t psf2_min_header_size = 32;
constexpr std::uint32_t psf2_has_table = 0x01;
constexpr std::uint8_t psf2_separator = 0xFF;
constexpr std::uint8_t psf2_start_sequence = 0xFE;

constexpr char32_t replacement_character = 0xFFFD;
constexpr unsigned char blank_byte = ' ';

// The caller makes sure that at + 3 is inside b. Each byte is widened before its shift, as a byte
// of 0x80 or more shifted by 24 would not fit an int. Bytes 20 00 00 00 give 32.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// One UTF-8 character of a PSF2 table from p; advances p. Returns false on
// a malformed one.
bool next_utf8(std::span<const std::uint8_t> t, std::size_t &p, char32_t &c) {
    // Needs p < t.size(), which next_entry has checked. The lead byte's high bits tell how many
    // continuation bytes follow, each adding six bits: C3 A9 gives 0x03, then 0x03 << 6 | 0x29 =
    // 0xE9.
    const std::uint8_t lead = t[p++];
    int more = 0;
    if (lead < 0x80) {
        c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        c = lead & 0x1F;
        more = 1;
    } else if ((lead & 0xF0) == 0xE0) {
        c = lead & 0x0F;
        more = 2;
    } else if ((lead & 0xF8) == 0xF0) {
        c = lead & 0x07;
        more = 3;
    } else {
        return false;
    }
    for (; more > 0; --more) {
        if (p >= t.size() || (t[p] & 0xC0) != 0x80) {
            return false;
        }
        c = (c << 6) | (t[p++] & 0x3F);
    }
    return true;
}

// Where a font's parts lie, from its header.
struct Layout {
    std::size_t glyphs_at = 0;
    std::size_t glyph_size = 0;
    std::size_t glyph_count = 0;
    int height = 0;
    bool has_table = false;
    bool psf2 = false;
};

// Leaves the height as the file has it, zero included; parse checks its range for both versions. A
// mode of 0x03 means 512 glyphs followed by a table.
Layout psf1_layout(std::span<const std::uint8_t> b, const BadFont::Maker &fault) {
    if (b.size() < psf1_header_size) {
        throw fault("truncated PSF header");
    }
    const std::uint8_t mode = b[2];
    Layout l;
    l.glyph_count = (mode & psf1_mode_512) != 0 ? 512 : 256;
    l.height = b[3];
    // Either bit alone is enough for a table to be read.
    l.has_table = (mode & (psf1_mode_has_table | psf1_mode_has_sequences)) != 0;
    l.glyphs_at = psf1_header_size;
    l.glyph_size = static_cast<std::size_t>(l.height);
    return l;
}

Layout psf2_layout(std::span<const std::uint8_t> b, const BadFont::Maker &fault) {
    if (b.size() < psf2_min_header_size) {
        throw fault("truncated PSF header");
    }
    const std::uint32_t header_size = le32(b, 8);
    const std::uint32_t flags = le32(b, 12);
    const std::uint32_t count = le32(b, 16);
    const std::uint32_t char_size = le32(b, 20);
    const std::uint32_t height = le32(b, 24);
    const std::uint32_t glyph_width = le32(b, 28);
    // With a width of 8 each glyph row is exactly one byte, which the size check below and glyph()
    // both count on.
    if (glyph_width != PsfFont::width) {
        throw fault("glyphs " + std::to_string(glyph_width) + " pixels wide; only " +
                    std::to_string(PsfFont::width) + "-pixel fonts draw the text screen");
    }
    // The upper bound also keeps parse's subtraction of glyphs_at from the file size from wrapping
    // round.
    if (header_size < psf2_min_header_size || header_size > b.size()) {
        throw fault("bad PSF header size");
    }
    if (height == 0 || height > PsfFont::max_height || char_size != height) {
        throw fault("bad glyph size in the PSF header");
    }
    // Bounding the count keeps glyph_count * glyph_size small: at most 2^20 * 32 = 2^25, so the
    // product cannot overflow. Whether the file holds that many glyphs is checked in parse.
    if (count == 0 || count > PsfFont::max_file_size) {
        throw fault("bad glyph count in the PSF header");
    }
    Layout l;
    l.psf2 = true;
    l.glyph_count = count;
    l.height = static_cast<int>(height);
    l.has_table = (flags & psf2_has_table) != 0;
    // The header's own size is used, not the minimum of 32, so a longer header is stepped over
    // whole.
    l.glyphs_at = header_size;
    l.glyph_size = char_size;
    return l;
}

// Each size test comes before the bytes it guards are indexed, so an empty or tiny file ends at
// the throw.
Layout layout_of(std::span<const std::uint8_t> b, const BadFont::Maker &fault) {
    if (b.size() >= 2 && b[0] == psf1_magic[0] && b[1] == psf1_magic[1]) {
        return psf1_layout(b, fault);
    }
    if (b.size() >= 4 && b[0] == psf2_magic[0] && b[1] == psf2_magic[1] && b[2] == psf2_magic[2] &&
        b[3] == psf2_magic[3]) {
        return psf2_layout(b, fault);
    }
    throw fault("not a PSF console font");
}

// One entry of the Unicode table from p: a character, or the end of a
// glyph's entries, or the start of a sequence. Advances p.
enum class Entry { character, glyph_end, sequence_start };

Entry next_entry(std::span<const std::uint8_t> t, std::size_t &p, bool psf2, char32_t &c,
                 const BadFont::Maker &fault) {
    if (p >= t.size()) {
        throw fault("truncated: the Unicode table ends early");
    }
    if (psf2) {
        // Tested before decoding: 0xFE and 0xFF never occur in UTF-8, so neither marker can be
        // mistaken for part of a character.
        if (t[p] == psf2_separator || t[p] == psf2_start_sequence) {
            return t[p++] == psf2_separator ? Entry::glyph_end : Entry::sequence_start;
        }
        if (!next_utf8(t, p, c)) {
            throw fault("bad UTF-8 in the Unicode table");
        }
        return Entry::character;
    }
    // At least one byte is left here, so this catches a table that stops in the middle of a 16-bit
    // value.
    if (p + 2 > t.size()) {
        throw fault("truncated: the Unicode table ends early");
    }
    // Low byte first: C7 00 gives 0x00C7.
    const auto v = static_cast<std::uint16_t>(t[p] | t[p + 1] << 8);
    p += 2;
    if (v == psf1_separator) {
        return Entry::glyph_end;
    }
    if (v == psf1_start_sequence) {
        return Entry::sequence_start;
    }
    c = v;
    return Entry::character;
}

} // namespace

BadFont::BadFont(const std::string &name, const std::string &what)
    : pc::Failure(pc::about(name, what)) {}

PsfFont PsfFont::parse(std::span<const std::uint8_t> b, const std::string &name) {
    // Holds name by reference, so it must not outlive this call; the helpers only use it while
    // parse runs.
    const BadFont::Maker fault = [&name](const std::string &what) { return BadFont(name, what); };
    const Layout l = layout_of(b, fault);
    // The first range check a version 1 height meets; version 2 heights were already checked with
    // their header.
    if (l.height == 0 || l.height > max_height) {
        throw fault("glyphs " + std::to_string(l.height) + " pixels high; a font has 1 to " +
                    std::to_string(max_height));
    }
    const std::size_t glyphs_size = l.glyph_count * l.glyph_size;
    // Subtracting is sound because both layouts guarantee that glyphs_at is no greater than
    // b.size().
    if (b.size() - l.glyphs_at < glyphs_size) {
        throw fault("truncated: the glyphs end early");
    }
    PsfFont font;
    font.glyph_count_ = l.glyph_count;
    font.height_ = l.height;
    font.glyphs_.assign(b.begin() + static_cast<std::ptrdiff_t>(l.glyphs_at),
                        b.begin() + static_cast<std::ptrdiff_t>(l.glyphs_at + glyphs_size));
    if (l.has_table) {
        font.read_table(b.subspan(l.glyphs_at + glyphs_size), l.psf2, fault);
    }
    // Must follow read_table, as it chooses between table lookup and code page order by whether
    // by_code_point_ has entries.
    font.map_bytes();
    return font;
}

void PsfFont::read_table(std::span<const std::uint8_t> t, bool psf2, const BadFont::Maker &fault) {
    std::size_t p = 0;
    std::size_t glyph = 0;
    bool in_sequence = false;
    // Only a glyph_end moves on, so a glyph without characters still needs its terminator, and a
    // table with too few of them runs into next_entry's throw. Bytes after the last glyph's
    // terminator are ignored.
    while (glyph < glyph_count_) {
        char32_t c = 0;
        switch (next_entry(t, p, psf2, c, fault)) {
        case Entry::glyph_end:
            ++glyph;
            in_sequence = false;
            break;
        case Entry::sequence_start:
            // Stays set until the glyph ends, so single characters count only when they are listed
            // before the glyph's first sequence.
            in_sequence = true;
            break;
        case Entry::character:
            // A sequence (a character with combining marks) never stands for
            // a single cell's character; the first glyph listed for one wins.
            if (!in_sequence) {
                by_code_point_.try_emplace(c, glyph);
            }
            break;
        }
    }
}

void PsfFont::map_bytes() {
    const auto glyph_of = [this](char32_t c) -> std::optional<std::size_t> {
        const auto found = by_code_point_.find(c);
        return found != by_code_point_.end() ? std::optional(found->second) : std::nullopt;
    };
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        // A table that yielded no single character leaves the map empty, and the font is then
        // treated as one without a table.
        if (!has_unicode_table()) {
            // In code page 437 order; a short font draws the rest blank.
            lacks_byte_[byte] = byte >= glyph_count_;
            // Index 0 keeps the entry valid for glyph(), while lacks_byte_ records that it is not
            // the byte's own. With 128 glyphs, byte 0x41 gets glyph 65, and byte 0xC4 gets glyph 0
            // and is marked lacking.
            for_byte_[byte] = byte < glyph_count_ ? byte : 0;
            continue;
        }
        // Byte 0xC4 is U+2500, so a font that lists U+2500 for glyph 7 draws that byte with glyph
        // 7, wherever the glyph lies in the file.
        const std::optional<std::size_t> own = glyph_of(pc::cp437::code_point(byte));
        lacks_byte_[byte] = !own;
        // The glyph at the byte's position is some other character in such a
        // font: never used for this one.
        for_byte_[byte] = own.value_or(
            glyph_of(replacement_character)
                .value_or(glyph_of(static_cast<unsigned char>(pc::cp437::look_alike(byte)))
                              .value_or(glyph_of(blank_byte).value_or(0))));
    }
}

bool PsfFont::lacks_code_point(char32_t c) const {
    if (has_unicode_table()) {
        return !by_code_point_.contains(c);
    }
    // Without a table only the code page's 256 characters can be drawn, so the byte that stands
    // for c is searched for and its flag answers; a character outside the page is lacking.
    for (int b = 0; b < 256; ++b) {
        if (pc::cp437::code_point(static_cast<unsigned char>(b)) == c) {
            return lacks_byte_[static_cast<unsigned char>(b)];
        }
    }
    return true;
}

bool PsfFont::has_replacement() const {
    // False for a font without a table, as its map is empty.
    return by_code_point_.contains(replacement_character);
}

// Unlike map_bytes this tries no ASCII look-alike: a character missing from the table goes to
// U+FFFD's glyph, then to the one map_bytes settled on for a space.
std::size_t PsfFont::index_for_code_point(char32_t c) const {
    if (has_unicode_table()) {
        auto found = by_code_point_.find(c);
        if (found == by_code_point_.end()) {
            found = by_code_point_.find(replacement_character);
        }
        return found != by_code_point_.end() ? found->second : for_byte_[blank_byte];
    }
    for (int b = 0; b < 256; ++b) {
        if (pc::cp437::code_point(static_cast<unsigned char>(b)) == c) {
            return for_byte_[static_cast<unsigned char>(b)];
        }
    }
    // No byte of the code page stands for c, so it is drawn as a space.
    return for_byte_[blank_byte];
}

std::span<const std::uint8_t> PsfFont::glyph(std::size_t index) const {
    const auto h = static_cast<std::size_t>(height_);
    // Needs index < glyph_count(), which holds for the indexes the lookups return. The span points
    // into glyphs_ and is valid only while the font keeps it. At height 16, glyph 65 is the 16
    // bytes from 1040.
    return std::span<const std::uint8_t>(glyphs_).subspan(index * h, h);
}

} // namespace vga
