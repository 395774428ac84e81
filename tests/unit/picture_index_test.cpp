// The pictures counted from a file's bytes as they come (web::PictureIndex)
// against those kaflo's own program shows of the same bytes on the web back
// end: how many, and where each begins, a run from there showing it as the
// whole file's run does. Fed in pieces of every size, so that reads are cut
// across them.
#include "web/picture_index.h"

#include "dos/web_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Checks web::PictureIndex by sending the same bytes down two paths. play runs the program through
// dos::run_on_page with a Page that serves the file from memory and keeps the screens as text,
// while index_of feeds the file to the index piece by piece and collects the reported starts. The
// first test compares the counts. The second cuts the file at each start, plays the remainder and
// compares its screens with the tail of the whole run. A height of zero or less is tested apart,
// since only the page's limit ends that run.
int kaflo_player(int argc, char *argv[]);

namespace {

class Bytes final : public pc::ByteSource {
  public:
    explicit Bytes(std::string bytes) : bytes_(std::move(bytes)) {}
    long read(std::span<char> into) override {
        // at_ never passes the size, so the subtraction cannot wrap. Ten bytes read through a span
        // of 4 give 4, 4, 2 and then 0, which marks the end.
        const std::size_t n = std::min(into.size(), bytes_.size() - at_);
        std::copy_n(bytes_.data() + at_, n, into.data());
        at_ += n;
        return static_cast<long>(n);
    }

  private:
    std::string bytes_;
    std::size_t at_ = 0;
};

// Keeps every screen shown, as text; the program's pictures are cut off
// after a limit (an endless file's).
class Page final : public dos::Page {
  public:
    explicit Page(std::string file) : file_(std::move(file)) {}

    bool stopping() override { return false; }
    void picture(const pc::TextScreen &screen, int number, std::uint16_t /*ms*/) override {
        numbers.push_back(number);
        screens.push_back(text(screen));
    }
    // Reports a key once 50 pictures are kept, which ends a run that would otherwise go on for
    // ever. The files in cases() must stay below this limit, or their counts would be cut short.
    bool key_waiting() override { return numbers.size() >= max_pictures; }
    int take_key(const pc::TextScreen & /*screen*/, int /*number*/) override { return 'k'; }
    // The name is ignored, so no file need exist on disk; each open starts again at byte 0.
    std::unique_ptr<pc::ByteSource> open(const char * /*name*/) override {
        return std::make_unique<Bytes>(file_);
    }

    // Rows are joined with no separator and keep their trailing blanks, so equal strings mean
    // equal characters in equal cells for screens of one size. Attributes are not compared.
    static std::string text(const pc::TextScreen &screen) {
        std::string s;
        for (int r = 0; r < screen.size().rows; ++r) {
            for (const pc::Cell &c : screen.row_cells(r)) {
                s += static_cast<char>(c.ch);
            }
        }
        return s;
    }

    static constexpr std::size_t max_pictures = 50;
    std::vector<int> numbers;
    std::vector<std::string> screens;

  private:
    std::string file_;
};

struct Shown {
    std::vector<int> numbers;
    std::vector<std::string> screens;
};

// The program on file with height, its first picture numbered first.
Shown play(const std::string &file, const std::string &height, int first = 1) {
    Page page(file);
    // argv takes pointers to writable characters, so the arguments are local strings that live
    // until the run returns. The closing null is not counted in the 3.
    std::string name = "kaflo";
    std::string src = "anim.txt";
    std::string h = height;
    std::vector<char *> argv = {name.data(), src.data(), h.data(), nullptr};
    dos::run_on_page(kaflo_player, 3, argv.data(), page, 1, first);
    return {page.numbers, page.screens};
}

struct Index {
    std::int64_t pictures = 0;
    std::vector<std::uint64_t> starts; // of pictures 1, 2, ...
};

Index index_of(const std::string &file, int height, std::size_t piece) {
    web::PictureIndex index(height);
    Index got;
    // The index reports starts from picture 2 on, so picture 1's offset is entered by hand. The
    // first report then finds one entry and must carry number 2.
    got.starts.push_back(0);
    // An empty file is never fed at all, so its count must already be right in a new index. piece
    // must not be 0, or the loop would not advance.
    for (std::size_t at = 0; at < file.size(); at += piece) {
        const std::size_t n = std::min(piece, file.size() - at);
        index.feed({file.data() + at, n}, [&got](std::int64_t number, std::uint64_t offset) {
            EXPECT_EQ(number, static_cast<std::int64_t>(got.starts.size()) + 1);
            got.starts.push_back(offset);
        });
    }
    got.pictures = index.pictures();
    return got;
}

struct Case {
    const char *what;
    std::string file;
    int height;
};

// In the first case, height 2 puts the starts at 0, 4 and 8, the last being the file's end. The
// literals are split after \x1a because a hex escape would take a following a, c or d as another
// digit.
std::vector<Case> cases() {
    const std::string long_line(250, 'x'); // three reads: 99, 99, 52 and its line end
    return {
        {"lines ending the last picture: one more, empty picture", "a\nb\nc\nd\n", 2},
        {"no line end at the very end", "a\nb\nc\nd", 2},
        {"a short last picture", "a\nb\nc\n", 2},
        {"an empty file", "", 3},
        {"a line end alone", "\n", 1},
        {"CR LF, the CRs dropped", "p1\r\na\r\np2\r\nb\r\n", 2},
        {"CRs alone and at a read's edge", std::string(99, 'y') + "\r\r\nz\r\n" + "\r\r", 1},
        {"a long line takes several reads", long_line + "\n" + long_line + "\nend\n", 2},
        {"a line of exactly 99 characters and its line end", std::string(99, 'q') + "\nr\n", 1},
        {"a Ctrl-Z mid-file ends it",
         "a\nb\nc\x1a"
         "d\ne\nf\ng\n",
         2},
        {"a Ctrl-Z at a picture's start",
         "a\nb\n\x1a"
         "c\nd\n",
         2},
        {"a Ctrl-Z first",
         "\x1a"
         "a\n",
         1},
        {"pictures taller than the screen", std::string(60, '\n'), 30},
    };
}

TEST(PictureIndex, CountsThePicturesTheProgramShows) {
    for (const Case &c : cases()) {
        const Shown whole = play(c.file, std::to_string(c.height));
        // Size 1 puts a feed boundary between all neighbouring bytes; 1 << 20 exceeds every file
        // here, so that one goes in whole.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7},
                                        std::size_t{100}, std::size_t{1} << 20}) {
            const Index index = index_of(c.file, c.height, piece);
            EXPECT_EQ(index.pictures, static_cast<std::int64_t>(whole.numbers.size()))
                << c.what << ", in pieces of " << piece;
            EXPECT_EQ(index.starts.size(), whole.numbers.size()) << c.what << ", " << piece;
        }
    }
}

TEST(PictureIndex, ARunFromAPicturesStartShowsWhatTheWholeRunShows) {
    for (const Case &c : cases()) {
        const Shown whole = play(c.file, std::to_string(c.height));
        const Index index = index_of(c.file, c.height, 3);
        for (std::size_t p = 0; p < index.starts.size(); ++p) {
            // A start may equal the file's size; substr then gives an empty string, which still
            // has to play as one picture.
            const Shown from = play(c.file.substr(index.starts[p]), std::to_string(c.height),
                                    static_cast<int>(p) + 1);
            const std::size_t rest = whole.screens.size() - p;
            // Must stop the test on a mismatch: std::equal below takes its length from the first
            // range alone and would read past the end of whole.screens.
            ASSERT_EQ(from.screens.size(), rest) << c.what << ", from picture " << p + 1;
            EXPECT_TRUE(std::equal(from.screens.begin(), from.screens.end(),
                                   whole.screens.begin() + static_cast<std::ptrdiff_t>(p)))
                << c.what << ", from picture " << p + 1;
            EXPECT_EQ(from.numbers.front(), static_cast<int>(p) + 1) << c.what;
        }
    }
}

TEST(PictureIndex, AHeightOfZeroOrLessHasNoEnd) {
    for (const int height : {0, -3}) {
        web::PictureIndex index(height);
        int starts = 0;
        // Two lines would already fill pictures at a small positive height; here no start may be
        // reported.
        index.feed({"a\nb\n", 4}, [&starts](std::int64_t, std::uint64_t) { ++starts; });
        EXPECT_TRUE(index.endless());
        EXPECT_EQ(starts, 0);
        // The program plays on until a key (here the page's limit).
        EXPECT_EQ(play("a\nb\n", std::to_string(height)).numbers.size(), Page::max_pictures);
    }
}

} // namespace
