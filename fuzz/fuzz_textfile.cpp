// Reads arbitrary bytes as a DOS text file, as the player does: fgets-like
// reads into a buffer of 100 until the end, and checks what each read gives.
//
// A read's length cannot be told from its NUL alone, since the file may hold
// NUL bytes; so two readers go through the same bytes in step, each into a
// buffer prefilled with a different pattern: the bytes a read wrote are
// those where the two buffers agree.

#include "pc/textfile.h"
#include "require.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

constexpr int line_size = 100; // the player's ligne[100]
constexpr char pattern_a = '\xAA';
constexpr char pattern_b = '\x55';
constexpr char cr = '\r';
constexpr char lf = '\n';

using Buffer = std::array<char, line_size>;

// What a DOS program reads from these bytes: everything before the first
// Ctrl-Z, without the carriage returns.
std::string dos_text(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        if (c == pc::TextReader::end_of_file_mark) {
            break;
        }
        if (c != cr) {
            text += c;
        }
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const std::string expected = dos_text(bytes);

    pc::TextReader a(bytes);
    pc::TextReader b(bytes);
    std::string got;
    for (;;) {
        REQUIRE(!a.eof()); // set by the read that meets the end, never earlier
        Buffer buf_a;
        Buffer buf_b;
        buf_a.fill(pattern_a);
        buf_b.fill(pattern_b);
        char *const ra = a.gets(buf_a.data(), line_size);
        char *const rb = b.gets(buf_b.data(), line_size);
        REQUIRE((ra == nullptr) == (rb == nullptr));
        REQUIRE(a.eof() == b.eof());
        if (ra == nullptr) {
            // Nothing read: the buffer is as it was.
            REQUIRE(std::all_of(buf_a.begin(), buf_a.end(), [](char c) { return c == pattern_a; }));
            REQUIRE(a.eof());
            break;
        }
        REQUIRE(ra == buf_a.data());
        REQUIRE(rb == buf_b.data());

        const auto differ = std::mismatch(buf_a.begin(), buf_a.end(), buf_b.begin()).first;
        const auto written = static_cast<std::size_t>(differ - buf_a.begin());
        // The two fills differ everywhere, so past the written bytes nothing
        // may agree again.
        REQUIRE(std::equal(differ, buf_a.end(),
                           buf_b.begin() + static_cast<std::ptrdiff_t>(written),
                           [](char x, char y) { return x != y; }));
        REQUIRE(written >= 2); // at least one character and the NUL
        const std::size_t count = written - 1;
        REQUIRE(count <= line_size - 1);
        REQUIRE(buf_a[count] == '\0');

        const std::string_view piece(buf_a.data(), count);
        REQUIRE(piece.find(cr) == std::string_view::npos);
        REQUIRE(piece.find(pc::TextReader::end_of_file_mark) == std::string_view::npos);
        // A line feed ends a read, so there is at most one, at the end.
        const std::size_t first_lf = piece.find(lf);
        REQUIRE(first_lf == std::string_view::npos || first_lf == count - 1);
        const bool full = count == line_size - 1;
        const bool ends_line = piece.back() == lf;
        // A read that stops short, without a line feed, stopped at the end.
        REQUIRE(full || ends_line || a.eof());
        got += piece;
        if (a.eof()) {
            // The end was met: nothing more comes, and the next read says so,
            // also after a Ctrl-Z with bytes behind it (the seed
            // regression_read_after_ctrl_z: "a", 0x1A, "b").
            REQUIRE(got.size() == expected.size());
            Buffer after;
            after.fill(pattern_a);
            REQUIRE(a.gets(after.data(), line_size) == nullptr);
            REQUIRE(std::all_of(after.begin(), after.end(), [](char c) { return c == pattern_a; }));
            break;
        }
        REQUIRE(got.size() <= expected.size());
    }
    REQUIRE(got == expected);
    REQUIRE(a.eof());
    return 0;
}
