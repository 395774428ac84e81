/*
 * Writes three kinds of animation file: pictures whose every cell changes, a block moving over a
 * still page, and a looped copy of an existing file with the mark at its end. Each writer gathers
 * lines in an Output, offers it the chance to write after a picture or a loop, and must finish
 * with close(), which sends the remainder and reports a failed write. The mark's characters are
 * kept out of the ASCII letters and refused in a file to be copied, so that put_mark's text stands
 * out. Random starts from a fixed state, so equal arguments give equal bytes.
 */
#include "animation.h"

#include "files.h"
#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace bench {
namespace {

constexpr std::size_t write_chunk = 1 << 20;
constexpr unsigned char full_block = 0xDB;
constexpr unsigned char first_art = 0xB0;
constexpr unsigned char last_art = 0xDF;

bool in_mark(unsigned char c) {
    return last_picture_mark.find(static_cast<char>(c)) != std::string_view::npos;
}

// The bytes a cell may hold. ASCII has 95 printable characters, of which the mark uses four, so 91
// remain; the art range gives 48.
std::string alphabet(Glyphs glyphs) {
    std::string letters;
    if (glyphs == Glyphs::ascii) {
        for (unsigned char c = ' '; c <= '~'; ++c) {
            if (!in_mark(c)) {
                letters += static_cast<char>(c);
            }
        }
    } else {
        // The mark is plain ASCII, so no byte of this range can belong to it and no filter is
        // needed.
        for (unsigned c = first_art; c <= last_art; ++c) {
            letters += static_cast<char>(c);
        }
    }
    return letters;
}

// A small fixed generator: the same files on every run and every machine.
class Random {
  public:
    std::uint64_t below(std::uint64_t n) {
        // A linear congruential step; the product wraps modulo 2^64, which is well defined for
        // unsigned numbers. The low bits of such a generator repeat after short periods, so the
        // result is taken from the top 31. n must not be 0.
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return (state_ >> 33) % n;
    }

  private:
    std::uint64_t state_ = 0x6b61666c6fULL;
};

// Gathers the file's bytes and writes them in large pieces.
class Output {
  public:
    explicit Output(const std::filesystem::path &path)
        : path_(path), out_(path, std::ios::binary | std::ios::trunc) {
        if (!out_) {
            throw std::runtime_error("cannot create " + path.string());
        }
        // The buffer passes the chunk size by up to one addition before it is written; the second
        // chunk is room for that without moving the string.
        buffer_.reserve(2 * write_chunk);
    }
    std::string &buffer() { return buffer_; }
    // Writes what has gathered once it is large.
    void maybe_write() {
        if (buffer_.size() >= write_chunk) {
            write();
        }
    }
    // Must be called last: no destructor writes what is still in the buffer. A failed write leaves
    // the stream in a failed state, so this one check also catches errors of earlier writes.
    void close() {
        write();
        if (!out_.flush()) {
            throw std::runtime_error("cannot write " + path_.string());
        }
    }

  private:
    void write() {
        out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        buffer_.clear();
    }
    std::filesystem::path path_;
    std::ofstream out_;
    std::string buffer_;
};

// A line shorter than the mark is first padded to its 16 characters; a longer one keeps its
// length, so a line of 79 keeps its last 63.
void put_mark(std::string &line) {
    const std::size_t room = std::max(line.size(), last_picture_mark.size());
    line.resize(room, ' ');
    line.replace(0, last_picture_mark.size(), last_picture_mark);
}

} // namespace

void write_changing_animation(const std::filesystem::path &path, std::uint64_t pictures,
                              Glyphs glyphs, AnimationShape shape) {
    const std::string letters = alphabet(glyphs);
    const auto cells =
        static_cast<std::size_t>(shape.lines) * static_cast<std::size_t>(shape.columns);
    // The index in letters of every cell of the picture before.
    std::vector<std::size_t> before(cells, 0);
    Random random;
    Output out(path);
    std::string line;
    for (std::uint64_t p = 0; p < pictures; ++p) {
        for (int l = 0; l < shape.lines; ++l) {
            line.clear();
            for (int c = 0; c < shape.columns; ++c) {
                // A reference, so that the choice made here is what the next picture moves on
                // from. The step is 1 to size - 1: with 91 letters it is 1 to 90, never a full
                // turn, so the cell cannot come back to the same letter.
                std::size_t &index = before[static_cast<std::size_t>(l * shape.columns + c)];
                // Any letter but the one before (every letter in the first picture).
                index = (index + 1 + random.below(letters.size() - 1)) % letters.size();
                line += letters[index];
            }
            if (p + 1 == pictures && l + 1 == shape.lines) {
                put_mark(line);
            }
            out.buffer() += line;
            out.buffer() += '\n';
        }
        // At the default shape a picture is 24 * 80 = 1920 bytes, so a write comes every 547
        // pictures.
        out.maybe_write();
    }
    out.close();
}

// The block starts at the top left and must be smaller than the page both ways, so that a step
// turned at an edge has a free cell to go to.
void write_moving_block(const std::filesystem::path &path, std::uint64_t pictures,
                        MovingBlock block, AnimationShape shape) {
    // A still page of words, the same in every picture.
    Random random;
    std::vector<std::string> page(static_cast<std::size_t>(shape.lines));
    for (std::string &row : page) {
        while (static_cast<int>(row.size()) < shape.columns) {
            // Words of 2 to 9 letters.
            const std::uint64_t word = 2 + random.below(8);
            for (std::uint64_t i = 0; i < word; ++i) {
                row += static_cast<char>('a' + random.below(26));
            }
            row += ' ';
        }
        // The last word may overshoot: 78 characters plus a word of nine and its space make 88,
        // cut back to 79. Every row then has the full width, which the replacement at x relies on.
        row.resize(static_cast<std::size_t>(shape.columns));
    }
    int x = 0;
    int y = 0;
    int dx = 1;
    int dy = 1;
    Output out(path);
    for (std::uint64_t p = 0; p < pictures; ++p) {
        for (int l = 0; l < shape.lines; ++l) {
            // A copy, because the page must stay whole to show again the cells the block leaves.
            std::string line = page[static_cast<std::size_t>(l)];
            if (l >= y && l < y + block.height) {
                line.replace(static_cast<std::size_t>(x), static_cast<std::size_t>(block.width),
                             static_cast<std::size_t>(block.width), static_cast<char>(full_block));
            }
            out.buffer() += line;
            out.buffer() += '\n';
        }
        out.maybe_write();
        // The turn is decided before the step, so the block never leaves the page. With 79 columns
        // and a width of 8, x reaches 71; there 71 + 1 + 8 is over 79, and the next x is 70. Each
        // direction turns on its own.
        if (x + dx < 0 || x + dx + block.width > shape.columns) {
            dx = -dx;
        }
        if (y + dy < 0 || y + dy + block.height > shape.lines) {
            dy = -dy;
        }
        x += dx;
        y += dy;
    }
    out.close();
}

// Unlike the two writers above, this one holds its whole source in memory, once as text and once
// as lines.
std::uint64_t write_marked_copy(const std::filesystem::path &path,
                                const std::filesystem::path &animation, int height, int loops) {
    const std::string text = kaflo_test::read_file(animation);
    if (text.empty()) {
        throw std::runtime_error("cannot read " + animation.string() + ", or it is empty");
    }
    if (std::any_of(text.begin(), text.end(),
                    [](char c) { return in_mark(static_cast<unsigned char>(c)); })) {
        throw std::runtime_error(animation.string() + " holds a character of the mark");
    }
    std::vector<std::string> lines;
    // A last line without a line end still counts, and a line end at the very end adds no empty
    // line: "a\nb" and "a\nb\n" both give two lines.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t lf = text.find('\n', at);
        const std::size_t end = lf == std::string::npos ? text.size() : lf;
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    // A negative height becomes a huge size here and so fails the next check as well. Past that
    // check the division by h and the subtraction of one picture below cannot go wrong.
    const auto h = static_cast<std::size_t>(height);
    if (h == 0 || lines.size() < h) {
        throw std::runtime_error(animation.string() + " holds less than one picture");
    }
    // Opened only after the checks, since opening truncates: a refused source leaves an existing
    // file at path as it was.
    Output out(path);
    for (int l = 0; l < loops; ++l) {
        out.buffer() += text;
        // Without this the last line of one loop would run into the first line of the next.
        if (!text.empty() && text.back() != '\n') {
            out.buffer() += '\n';
        }
        out.maybe_write();
    }
    // The last whole picture, once more, with the mark.
    const std::size_t first = (lines.size() / h - 1) * h;
    for (std::size_t l = first; l < first + h; ++l) {
        std::string line = lines[l];
        if (l + 1 == first + h) {
            put_mark(line);
        }
        out.buffer() += line;
        out.buffer() += '\n';
    }
    out.close();
    // Rounded up, so a partial picture at the end counts: 50 lines at a height of 24 give 3,
    // though the marked picture above is the second, the last whole one.
    return (lines.size() + h - 1) / h;
}

} // namespace bench
