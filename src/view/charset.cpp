#include "charset.h"

#include "pc/cp437.h"
#include "pc/utf8.h"

#include <algorithm>
#include <iconv.h>
#include <langinfo.h>
#include <optional>
#include <string_view>

namespace view {
namespace {

// C0, DEL and C1: what a terminal obeys rather than draws.
constexpr bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

constexpr bool is_printable_ascii(char32_t c) {
    return c >= 0x20 && c < 0x7F;
}

// The bytes an 8-bit terminal takes as C1 controls whatever its character
// set draws there (xterm does so in KOI8-R: 0x9B is a CSI, 0x9D an OSC).
constexpr bool is_c1_byte(int b) {
    return b >= 0x80 && b < 0xA0;
}

// What one byte alone draws in a character set, through iconv.
class ByteDecoder {
  public:
    explicit ByteDecoder(const char *codeset) : cd_(::iconv_open("UTF-32LE", codeset)) {}
    ~ByteDecoder() {
        if (ok()) {
            ::iconv_close(cd_);
        }
    }
    ByteDecoder(const ByteDecoder &) = delete;
    ByteDecoder &operator=(const ByteDecoder &) = delete;

    [[nodiscard]] bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // The one character the byte is, or nothing when it is not a whole
    // character (the start of a multi-byte one, or no character at all).
    std::optional<char32_t> operator()(unsigned char b) {
        ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char in = static_cast<char>(b);
        unsigned char out[8] = {};
        char *src = &in;
        std::size_t src_left = 1;
        char *dst = reinterpret_cast<char *>(out);
        std::size_t dst_left = sizeof out;
        if (::iconv(cd_, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1) ||
            src_left != 0 || sizeof out - dst_left != 4) {
            return std::nullopt;
        }
        return static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
    }

  private:
    iconv_t cd_;
};

bool same_name(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return (x >= 'a' && x <= 'z' ? x - 'a' + 'A' : x) ==
               (y >= 'a' && y <= 'z' ? y - 'a' + 'A' : y);
    });
}

} // namespace

Charset Charset::utf8() {
    Charset c;
    for (int b = 0; b < 256; ++b) {
        const std::string_view g = pc::cp437::glyph(static_cast<unsigned char>(b));
        Encoded &e = c.glyphs_[static_cast<std::size_t>(b)];
        e.size = static_cast<std::uint8_t>(std::min(g.size(), e.bytes.size()));
        std::copy_n(g.begin(), e.size, e.bytes.begin());
    }
    c.kind_ = Kind::utf8;
    return c;
}

Charset Charset::ascii() {
    Charset c;
    for (int b = 0; b < 256; ++b) {
        Encoded &e = c.glyphs_[static_cast<std::size_t>(b)];
        e.bytes[0] = pc::cp437::look_alike(static_cast<unsigned char>(b));
        e.size = 1;
    }
    c.kind_ = Kind::ascii;
    return c;
}

Charset Charset::for_codeset(const char *codeset) {
    ByteDecoder decode(codeset);
    Charset c = ascii();
    if (!decode.ok()) {
        return c;
    }
    c.kind_ = Kind::single_byte;
    for (int b = 0x80; b < 0x100; ++b) {
        if (is_c1_byte(b)) {
            continue; // filtered by the byte: its glyph, if any, is not used
        }
        const std::optional<char32_t> ch = decode(static_cast<unsigned char>(b));
        if (ch && !is_control(*ch)) {
            c.high_[static_cast<std::size_t>(b - 0x80)] = *ch;
        }
    }
    for (int b = 0; b < 256; ++b) {
        const char32_t want = pc::cp437::code_point(static_cast<unsigned char>(b));
        const auto *found = std::find(c.high_.begin(), c.high_.end(), want);
        if (!is_printable_ascii(want) && found != c.high_.end()) {
            Encoded &e = c.glyphs_[static_cast<std::size_t>(b)];
            e.bytes[0] = static_cast<char>(0x80 + (found - c.high_.begin()));
            e.size = 1;
        }
    }
    return c;
}

Charset Charset::for_locale() {
    const char *codeset = ::nl_langinfo(CODESET);
    if (codeset == nullptr || *codeset == '\0' || same_name(codeset, "ANSI_X3.4-1968") ||
        same_name(codeset, "ASCII") || same_name(codeset, "US-ASCII")) {
        return ascii();
    }
    if (same_name(codeset, "UTF-8") || same_name(codeset, "UTF8")) {
        return utf8();
    }
    return for_codeset(codeset);
}

void Charset::append_unicode(std::string &out, char32_t c) const {
    if (is_printable_ascii(c)) {
        out += static_cast<char>(c);
        return;
    }
    if (kind_ == Kind::utf8 && !is_control(c) && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF)) {
        pc::utf8::append(out, c);
        return;
    }
    if (kind_ == Kind::single_byte && !is_control(c)) {
        const auto *found = std::find(high_.begin(), high_.end(), c);
        if (found != high_.end()) {
            out += static_cast<char>(0x80 + (found - high_.begin()));
            return;
        }
        // One of the PC's glyphs (KOI8-R's ⌡ at 0x9B, left out above) goes
        // as the PC's byte would: its look-alike here.
        for (int b = 0; b < 256; ++b) {
            if (pc::cp437::code_point(static_cast<unsigned char>(b)) == c) {
                out += glyph(static_cast<unsigned char>(b));
                return;
            }
        }
    }
    out += '?';
}

} // namespace view
