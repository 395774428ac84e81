/*
 * Turns a console font file, plain or gzipped, into glyph bitmaps and lookups from characters to
 * glyphs. load reads the whole file into memory and hands it to parse, which checks the header,
 * copies the glyph bytes and notes which glyph the Unicode table, if there is one, gives each code
 * point. parse finishes with map_bytes, which settles a glyph for every code page 437 byte;
 * index_for_code_point falls back on that result. Input that breaks a rule ends in a Failure, so a
 * half-read font is never returned.
 */
#include "psf_font.h"

#include "failure.h"
#include "pc/cp437.h"

#include <zlib.h>

#include <cerrno>
#include <memory>

namespace render {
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

// The caller must have checked that at + 3 is inside b. Each byte is widened before its shift, so
// a high top byte cannot run into the sign bit of an int. The bytes 20 00 00 00 give 32.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Lets the unique_ptr in load close the file on every way out, the throws included.
struct GzFile {
    void operator()(gzFile f) const { gzclose(f); }
};

// One UTF-8 character of a PSF2 table from p; advances p. Returns false on
// a malformed one.
bool next_utf8(std::span<const std::uint8_t> t, std::size_t &p, char32_t &c) {
    // p must be inside t on entry. The lead byte's high bits tell how many bytes follow, and each
    // of those adds six bits: E2 94 80 starts as 2, becomes 0x94, then 0x2500.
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
        // A separator or sequence mark in the middle of a character fails this test too, so a
        // cut-off character cannot swallow the end of its glyph's entry.
        if (p >= t.size() || (t[p] & 0xC0) != 0x80) {
            return false;
        }
        c = (c << 6) | (t[p++] & 0x3F);
    }
    return true;
}

} // namespace

PsfFont PsfFont::load(const std::string &path) {
    // gzopen can fail without setting errno, for instance when zlib has no memory, so a stale
    // value must not be reported as the reason.
    errno = 0;
    std::unique_ptr<gzFile_s, GzFile> f(gzopen(path.c_str(), "rb"));
    if (f == nullptr) {
        throw Failure(errno != 0 ? about_errno(path, errno) : about(path, "cannot be read"));
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[16384];
    for (;;) {
        // gzread unpacks gzip data and passes anything else through unchanged, so both kinds of
        // file take this path.
        const int n = gzread(f.get(), chunk, sizeof chunk);
        if (n < 0) {
            int code = 0;
            const char *message = gzerror(f.get(), &code);
            throw Failure(code == Z_ERRNO
                              ? about_errno(path, errno)
                              : about(path, std::string("damaged gzip data (") + message + ")"));
        }
        if (n == 0) {
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
        // Checked on the unpacked size after each chunk, so a small file that unpacks to a huge
        // one is given up at most one chunk past the limit.
        if (bytes.size() > max_file_size) {
            throw Failure(about(path, "too large for a console font"));
        }
    }
    return parse(bytes, path);
}

PsfFont PsfFont::parse(std::span<const std::uint8_t> b, const std::string &name) {
    auto fault = [&name](const std::string &what) { return Failure(about(name, what)); };
    PsfFont font;
    std::size_t glyphs_at = 0;
    std::size_t glyph_size = 0;
    bool has_table = false;
    bool psf2 = false;

    // Two bytes are enough to choose this format, so a file of two or three bytes is reported as
    // truncated and not as an unknown format.
    if (b.size() >= 2 && b[0] == psf1_magic[0] && b[1] == psf1_magic[1]) {
        if (b.size() < psf1_header_size) {
            throw fault("truncated PSF header");
        }
        const std::uint8_t mode = b[2];
        font.glyph_count_ = (mode & psf1_mode_512) != 0 ? 512 : 256;
        font.height_ = b[3];
        // Either bit announces a table; both kinds are read by the same loop below.
        has_table = (mode & (psf1_mode_has_table | psf1_mode_has_sequences)) != 0;
        glyphs_at = psf1_header_size;
        glyph_size = static_cast<std::size_t>(font.height_);
    } else if (b.size() >= 4 && b[0] == psf2_magic[0] && b[1] == psf2_magic[1] &&
               b[2] == psf2_magic[2] && b[3] == psf2_magic[3]) {
        // The fields read below reach up to byte 31, so this must come before the first le32.
        if (b.size() < psf2_min_header_size) {
            throw fault("truncated PSF header");
        }
        psf2 = true;
        const std::uint32_t header_size = le32(b, 8);
        const std::uint32_t flags = le32(b, 12);
        const std::uint32_t count = le32(b, 16);
        const std::uint32_t char_size = le32(b, 20);
        const std::uint32_t height = le32(b, 24);
        const std::uint32_t glyph_width = le32(b, 28);
        if (glyph_width != width) {
            throw fault("glyphs " + std::to_string(glyph_width) + " pixels wide; only " +
                        std::to_string(width) + "-pixel fonts draw the text screen");
        }
        // The glyphs start where the header says it ends, which may be past the 32 bytes known
        // here. The upper bound keeps the subtraction from b.size() below from wrapping round.
        if (header_size < psf2_min_header_size || header_size > b.size()) {
            throw fault("bad PSF header size");
        }
        // Requiring char_size to equal height means one byte for each pixel row, which glyph
        // relies on when it finds a glyph by height alone.
        if (height == 0 || height > max_height || char_size != height) {
            throw fault("bad glyph size in the PSF header");
        }
        if (count == 0 || count > max_file_size) {
            throw fault("bad glyph count in the PSF header");
        }
        font.glyph_count_ = count;
        font.height_ = static_cast<int>(height);
        has_table = (flags & psf2_has_table) != 0;
        glyphs_at = header_size;
        glyph_size = char_size;
    } else {
        throw fault("not a PSF console font");
    }
    // This is the check for version 1, whose height is a bare byte from 0 to 255; a version 2
    // height has already passed the same limits.
    if (font.height_ == 0 || font.height_ > max_height) {
        throw fault("glyphs " + std::to_string(font.height_) + " pixels high; a font has 1 to " +
                    std::to_string(max_height));
    }
    const std::size_t glyphs_size = font.glyph_count_ * glyph_size;
    // Both branches leave glyphs_at no greater than b.size(), so the subtraction cannot wrap. With
    // 256 glyphs of 16 rows, 4096 bytes must follow the header.
    if (b.size() - glyphs_at < glyphs_size) {
        throw fault("truncated: the glyphs end early");
    }
    font.glyphs_.assign(b.begin() + static_cast<std::ptrdiff_t>(glyphs_at),
                        b.begin() + static_cast<std::ptrdiff_t>(glyphs_at + glyphs_size));

    if (has_table) {
        const std::span<const std::uint8_t> t = b.subspan(glyphs_at + glyphs_size);
        std::size_t p = 0;
        std::size_t glyph = 0;
        bool in_sequence = false;
        // Each glyph's entry ends with a separator, and only that moves on to the next glyph. An
        // entry may be empty, the last one needs its separator too, and bytes after it are
        // ignored.
        while (glyph < font.glyph_count_) {
            if (p >= t.size()) {
                throw fault("truncated: the Unicode table ends early");
            }
            char32_t c = 0;
            if (psf2) {
                if (t[p] == psf2_separator) {
                    ++p;
                    ++glyph;
                    in_sequence = false;
                    continue;
                }
                if (t[p] == psf2_start_sequence) {
                    ++p;
                    // Stays set until the separator, so whatever follows the first mark in this
                    // entry is skipped, further sequences included.
                    in_sequence = true;
                    continue;
                }
                if (!next_utf8(t, p, c)) {
                    throw fault("bad UTF-8 in the Unicode table");
                }
            } else {
                if (p + 2 > t.size()) {
                    throw fault("truncated: the Unicode table ends early");
                }
                // Low byte first: 00 25 gives 0x2500.
                const auto v = static_cast<std::uint16_t>(t[p] | t[p + 1] << 8);
                p += 2;
                if (v == psf1_separator) {
                    ++glyph;
                    in_sequence = false;
                    continue;
                }
                if (v == psf1_start_sequence) {
                    in_sequence = true;
                    continue;
                }
                c = v;
            }
            // A sequence (a character with combining marks) never stands for a
            // single cell's character; the first glyph listed for one wins.
            if (!in_sequence) {
                font.by_code_point_.try_emplace(c, glyph);
            }
        }
    }
    // Has to come last, since it reads the finished code point map and the glyph count.
    font.map_bytes();
    return font;
}

// Tries the glyph for the byte's character, then the one for the replacement character, then the
// byte's own number as an index. Without a table, byte 0x41 gives glyph 65 in a font of 256
// glyphs, but glyph 0 in one of 64.
void PsfFont::map_bytes() {
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        if (has_unicode_table()) {
            const auto found = by_code_point_.find(pc::cp437::code_point(byte));
            if (found != by_code_point_.end()) {
                for_byte_[byte] = found->second;
                continue;
            }
            const auto replacement = by_code_point_.find(replacement_character);
            if (replacement != by_code_point_.end()) {
                for_byte_[byte] = replacement->second;
                continue;
            }
        }
        // In code page 437 order; a short font draws the rest blank.
        for_byte_[byte] = byte < glyph_count_ ? byte : 0;
    }
}

// A character that cannot be found still gets an index that glyph accepts: the replacement
// character's if the table has one, otherwise the one chosen for a space.
std::size_t PsfFont::index_for_code_point(char32_t c) const {
    if (has_unicode_table()) {
        auto found = by_code_point_.find(c);
        if (found == by_code_point_.end()) {
            found = by_code_point_.find(replacement_character);
        }
        return found != by_code_point_.end() ? found->second : for_byte_[blank_byte];
    }
    // Without a table the glyphs are known only by byte, so the code page is searched backwards
    // for a byte that stands for c.
    for (int b = 0; b < 256; ++b) {
        if (pc::cp437::code_point(static_cast<unsigned char>(b)) == c) {
            return for_byte_[static_cast<unsigned char>(b)];
        }
    }
    return for_byte_[blank_byte];
}

// index must be below the glyph count. At 16 rows, glyph 65 is bytes 1040 to 1055. The span points
// into the font's own storage and must not outlive it.
std::span<const std::uint8_t> PsfFont::glyph(std::size_t index) const {
    const auto h = static_cast<std::size_t>(height_);
    return std::span<const std::uint8_t>(glyphs_).subspan(index * h, h);
}

} // namespace render
