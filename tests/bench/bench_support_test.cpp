// The benchmarks' helpers: a wrong one would make a figure wrong without a
// sign (a mark found twice, a picture cut in the wrong place, an animation
// whose cells do not all change).

#include "animation.h"
#include "files.h"
#include "programs.h"
#include "pty_run.h"
#include "recording.h"
#include "tty/sequences.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using kaflo_test::read_file;

// Splits at the line feeds, which are dropped. The one that ends the text starts no further line:
// "a\nb\n" gives two lines.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t lf = text.find('\n', at);
        lines.push_back(text.substr(at, lf - at));
        at = lf + 1;
    }
    return lines;
}

// True for a single character of the mark anywhere in s, not just for the whole mark, so a stray
// part of it is caught too.
bool has_mark_character(std::string_view s) {
    return s.find_first_of(bench::last_picture_mark) != std::string_view::npos;
}

// Every place the needle ends in the stream, as offsets in the whole stream,
// whatever the pieces it is fed in.
TEST(StreamFinder, FindsEveryOccurrenceWhereverThePiecesAreCut) {
    const std::string stream = "xxABCAByABCABCz";
    const std::vector<std::size_t> expected = {5, 11, 14}; // ends of "ABC"
    for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
        bench::StreamFinder finder("ABC");
        std::vector<std::size_t> ends;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            // The finder reports an end relative to the piece it was fed, so the piece's start is
            // added: in pieces of 4, the first match ends at 1 in the piece starting at 4, which
            // is 5 in the stream.
            finder.feed(std::string_view(stream).substr(at, piece),
                        [&](std::size_t end) { ends.push_back(at + end); });
        }
        EXPECT_EQ(ends, expected) << "pieces of " << piece;
    }
    // A caller that only counts.
    bench::StreamFinder finder("ABC");
    int found = 0;
    // The first piece holds one match and the start of a second; the next completes that one and
    // holds a third.
    finder.feed("ABCAB", [&] { ++found; });
    finder.feed("CABC", [&] { ++found; });
    EXPECT_EQ(found, 3);
}

TEST(Recording, SplitsAtTheStartOfEveryUpdate) {
    const std::string begin(tty::seq::begin_update);
    const std::string output = "hide" + begin + "one" + begin + "two" + begin;
    const std::vector<std::string_view> pieces = bench::split_updates(output);
    ASSERT_EQ(pieces.size(), 3U);
    // What comes before the first update stays with it rather than making a piece of its own.
    EXPECT_EQ(pieces[0], "hide" + begin + "one");
    EXPECT_EQ(pieces[1], begin + "two");
    EXPECT_EQ(pieces[2], begin);
}

TEST(Recording, LaterPicturesEndJustBeforeTheMark) {
    const std::string b(tty::seq::begin_update);
    const std::string output =
        b + "clear" + b + "p1" + b + "p2" + b + "p3" + b + "MARK" + b + "end";
    // The three pictures before the mark are p1, p2 and p3; the first of them is left out, as are
    // the clear before them and everything from the mark's update on.
    const std::vector<std::string_view> later = bench::later_pictures(output, 3, "MARK");
    ASSERT_EQ(later.size(), 2U);
    EXPECT_EQ(later[0], b + "p2");
    EXPECT_EQ(later[1], b + "p3");
    // Four updates come before the mark, too few for five pictures; a mark that is not found is an
    // error too, not an empty result.
    EXPECT_THROW(bench::later_pictures(output, 5, "MARK"), std::runtime_error);
    EXPECT_THROW(bench::later_pictures(output, 2, "ABSENT"), std::runtime_error);
}

TEST(Recording, AsciicastEscapesWhatJsonMust) {
    const bench::TempFile cast("bench-support-test-cast");
    bench::write_asciicast(cast.path(), std::string("\x1b[?2026h\"a\\b\"\r\n\xe2\x96\x91"), 80, 25);
    EXPECT_EQ(read_file(cast.path()),
              "{\"version\": 2, \"width\": 80, \"height\": 25}\n"
              "[0.0, \"o\", \"\\u001b[?2026h\\\"a\\\\b\\\"\\u000d\\u000a\xe2\x96\x91\"]\n");
}

// For both kinds of glyphs: each cell differs from the same cell of the
// picture before, and the mark is only where it belongs.
TEST(Animation, EveryCellChangesAndTheMarkIsAlone) {
    constexpr bench::AnimationShape shape{3, 20};
    for (const bench::Glyphs glyphs : {bench::Glyphs::ascii, bench::Glyphs::cp437_art}) {
        const bench::TempFile file("bench-support-test-changing");
        bench::write_changing_animation(file.path(), 6, glyphs, shape);
        const std::vector<std::string> lines = lines_of(read_file(file.path()));
        // Six pictures of three rows, with one byte for each cell.
        ASSERT_EQ(lines.size(), 18U);
        for (std::size_t l = 0; l < lines.size(); ++l) {
            ASSERT_EQ(lines[l].size(), 20U);
            const bool last = l + 1 == lines.size();
            EXPECT_EQ(lines[l].starts_with(bench::last_picture_mark), last) << l;
            // On the last line the mark is cut off first, so that the rest can be checked for its
            // characters.
            EXPECT_FALSE(
                has_mark_character(lines[l].substr(last ? bench::last_picture_mark.size() : 0)));
            // Three lines back is the same row of the picture before; the first picture has none.
            if (l >= 3) {
                for (std::size_t c = 0; c < 20; ++c) {
                    EXPECT_NE(lines[l][c], lines[l - 3][c]) << "line " << l << " column " << c;
                }
            }
            for (const char ch : lines[l]) {
                // Where char is signed, the bytes from 0x80 up would compare as negative without
                // this cast. In the art, the mark's characters may be ASCII; the others must lie
                // in 0xB0 to 0xDF.
                const auto u = static_cast<unsigned char>(ch);
                if (glyphs == bench::Glyphs::ascii || has_mark_character(std::string(1, ch))) {
                    EXPECT_TRUE(u >= 0x20 && u < 0x7F);
                } else {
                    EXPECT_TRUE(u >= 0xB0 && u <= 0xDF);
                }
            }
        }
    }
}

// The block moves one cell diagonally: only the cells at its edges change.
TEST(Animation, MovingBlockChangesOnlyAtTheBlocksEdges) {
    constexpr bench::AnimationShape shape{10, 30};
    constexpr bench::MovingBlock block{6, 3};
    const bench::TempFile file("bench-support-test-block");
    bench::write_moving_block(file.path(), 40, block, shape);
    const std::vector<std::string> lines = lines_of(read_file(file.path()));
    ASSERT_EQ(lines.size(), 400U);
    for (std::size_t p = 0; p < 40; ++p) {
        int blocks = 0;
        int changed = 0;
        for (std::size_t l = 0; l < 10; ++l) {
            const std::string &row = lines[p * 10 + l];
            ASSERT_EQ(row.size(), 30U);
            blocks += static_cast<int>(std::count(row.begin(), row.end(), '\xdb'));
            if (p > 0) {
                const std::string &before = lines[(p - 1) * 10 + l];
                for (std::size_t c = 0; c < 30; ++c) {
                    changed += row[c] != before[c] ? 1 : 0;
                }
            }
        }
        EXPECT_EQ(blocks, block.width * block.height) << "picture " << p;
        // The first picture has nothing to differ from, so 1 is added to let it pass.
        EXPECT_GT(changed + (p == 0 ? 1 : 0), 0) << "picture " << p;
        // A 6 x 3 block moved one cell diagonally overlaps its old place in 5 x 2 = 10 cells, so 8
        // are cleared and 8 filled: 16, within the limit of 18.
        EXPECT_LE(changed, 2 * (block.width + block.height)) << "picture " << p;
    }
}

TEST(Animation, MarkedCopyLoopsAndEndsOnTheMarkedLastPicture) {
    const bench::TempFile source("bench-support-test-source");
    bench::write_file(source.path(), "a1\na2\nb1\nb2 long line\n");
    const bench::TempFile copy("bench-support-test-copy");
    EXPECT_EQ(bench::write_marked_copy(copy.path(), source.path(), 2, 2), 2U);
    const std::string mark(bench::last_picture_mark);
    // Two rounds of pictures a and b, then b once more with its last row replaced by the mark.
    EXPECT_EQ(read_file(copy.path()),
              "a1\na2\nb1\nb2 long line\na1\na2\nb1\nb2 long line\nb1\n" + mark + "\n");

    bench::write_file(source.path(), "a1\n@\n");
    EXPECT_THROW(bench::write_marked_copy(copy.path(), source.path(), 2, 1), std::runtime_error);
}

TEST(Programs, ModesSurviveTheirTextForm) {
    termios modes{};
    modes.c_oflag = 0x1234;
    modes.c_lflag = 0xBEEF;
    modes.c_cc[VMIN] = 7;
    const termios back = bench::modes_from_hex(bench::modes_to_hex(modes));
    EXPECT_EQ(back.c_oflag, modes.c_oflag);
    EXPECT_EQ(back.c_lflag, modes.c_lflag);
    EXPECT_EQ(back.c_cc[VMIN], 7);
    // Valid hex digits, but their two bytes are too few for a termios.
    EXPECT_THROW(bench::modes_from_hex("abcd"), std::runtime_error);
}

} // namespace
