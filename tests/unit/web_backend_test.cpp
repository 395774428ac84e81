// The web page's back end under kaflo's own program: which pictures the page
// is given, a run cut short, a download that breaks off, a file that cannot
// be opened; on a page of the test's that keeps what it is given.
#include "dos/web_backend.h"
#include "screen_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Runs kaflo_player through dos::run_on_page against a fake page, then compares what the page
// recorded with the PageRun that comes back. The run helper builds the command line; the program's
// file comes from TestPage::open as a Bytes source, and its pictures and key waits return through
// picture and take_key. Tests steer a run by setting the page's fields beforehand, or during it
// from the on_picture callback. The page and the source it hands out share one stopping flag, so a
// stop raised in a callback also ends the reading.
int kaflo_player(int argc, char *argv[]);

namespace {

class Bytes final : public pc::ByteSource {
  public:
    Bytes(std::string bytes, bool breaks_off, const bool &stopping)
        : bytes_(std::move(bytes)), breaks_off_(breaks_off), stopping_(stopping) {}

    // A stop is checked first and reads as a plain end of file, even with bytes left or
    // breaks_off_ set.
    long read(std::span<char> into) override {
        if (stopping_) {
            return 0;
        }
        // The break comes only once every byte has been handed over, so the reader gets all the
        // data before the -1.
        if (at_ == bytes_.size()) {
            return breaks_off_ ? -1 : 0;
        }
        // Seven bytes at a time, as a slow network would give them.
        const std::size_t n = std::min({into.size(), bytes_.size() - at_, std::size_t{7}});
        std::copy_n(bytes_.data() + at_, n, into.data());
        at_ += n;
        return static_cast<long>(n);
    }

  private:
    std::string bytes_;
    std::size_t at_ = 0;
    bool breaks_off_;
    // A reference to the page's flag, not a copy: a stop raised after opening is seen by the next
    // read. The page must outlive this source.
    const bool &stopping_;
};

// What the page was given: the first row of each picture, by number.
class TestPage final : public dos::Page {
  public:
    bool stopping() override { return stopping_; }

    void picture(const pc::TextScreen &screen, int number, std::uint16_t ms) override {
        shown.push_back({number, row_text(screen, 0)});
        delays.push_back(ms);
        // Runs after the picture is recorded, so a picture that triggers a key or a stop still
        // counts as shown. An empty std::function would throw if called.
        if (on_picture) {
            on_picture(number);
        }
    }

    bool key_waiting() override { return keys > 0; }

    int take_key(const pc::TextScreen &screen, int number) override {
        // Recorded before the stop is looked at, so a wait made by a stopping run would show up in
        // waited_at.
        waited_at.push_back({number, row_text(screen, 0)});
        if (stopping_) {
            return -1;
        }
        return 'k';
    }

    std::unique_ptr<pc::ByteSource> open(const char *name) override {
        opened.emplace_back(name);
        if (file == nullptr) {
            return nullptr;
        }
        return std::make_unique<Bytes>(*file, breaks_off, stopping_);
    }

    // Not owned; open copies the string into the source. Left null, it makes open fail.
    const std::string *file = nullptr;
    bool breaks_off = false;
    int keys = 0;
    bool stopping_ = false;
    std::function<void(int)> on_picture;

    struct Shown {
        int number;
        std::string first_row;
        bool operator==(const Shown &) const = default;
    };
    std::vector<Shown> shown;
    std::vector<Shown> waited_at;
    std::vector<std::uint16_t> delays;
    std::vector<std::string> opened;
};

// The arguments are taken by value because argv needs writable characters; these strings and name
// live until the call returns.
dos::PageRun run(TestPage &page, std::vector<std::string> args, int first_shown = 1) {
    std::vector<char *> argv;
    std::string name = "kaflo";
    argv.push_back(name.data());
    for (std::string &a : args) {
        argv.push_back(a.data());
    }
    // Counted before the closing null is added, so argc leaves it out.
    const int argc = static_cast<int>(argv.size());
    argv.push_back(nullptr);
    return dos::run_on_page(kaflo_player, argc, argv.data(), page, first_shown);
}

// Three pictures of two lines: "p1", "p2", "p3" on their first rows.
const std::string three = "p1\r\na\r\np2\r\nb\r\np3\r\nc\r\n";

using Shown = TestPage::Shown;

TEST(WebBackend, EveryPictureIsShownThenTheKeyIsWaitedFor) {
    TestPage page;
    page.file = &three;
    const dos::PageRun r = run(page, {"anim.txt", "2", "4"});
    EXPECT_EQ(page.opened, std::vector<std::string>{"anim.txt"});
    EXPECT_EQ(page.shown, (std::vector<Shown>{{1, "p1"}, {2, "p2"}, {3, "p3"}, {4, ""}}));
    // Four pictures a second gives 1000 / 4 = 250 ms each.
    EXPECT_EQ(page.delays, (std::vector<std::uint16_t>{250, 250, 250, 250}));
    EXPECT_EQ(page.waited_at, (std::vector<Shown>{{4, ""}}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.pictures, 4);
    EXPECT_NE(row_text(r.last, 2).find(".-.-."), std::string::npos) << "the banner";
}

TEST(WebBackend, PicturesBeforeTheFirstShownAreNeitherShownNorWaitedFor) {
    for (const int first : {1, 2, 3, 4, 9}) {
        // A fresh page each time, since its records only accumulate. With first = 3, pictures 3
        // and 4 are expected; with 9, none.
        TestPage page;
        page.file = &three;
        const dos::PageRun r = run(page, {"anim.txt", "2"}, first);
        std::vector<Shown> expected;
        const std::vector<Shown> all = {{1, "p1"}, {2, "p2"}, {3, "p3"}, {4, ""}};
        std::copy_if(all.begin(), all.end(), std::back_inserter(expected),
                     [first](const Shown &s) { return s.number >= first; });
        EXPECT_EQ(page.shown, expected) << "from " << first;
        // Past the end, the key is waited for on the last screen all the same.
        EXPECT_EQ(page.waited_at, (std::vector<Shown>{{4, ""}})) << "from " << first;
        EXPECT_EQ(r.pictures, 4);
    }
}

TEST(WebBackend, AKeyEndsThePlaybackAndIsTaken) {
    TestPage page;
    page.file = &three;
    // Sets the key at picture 2 and otherwise leaves the count alone; take_key never lowers it.
    page.on_picture = [&page](int n) { page.keys = n == 2 ? 1 : page.keys; };
    const dos::PageRun r = run(page, {"anim.txt", "2"});
    EXPECT_EQ(page.shown, (std::vector<Shown>{{1, "p1"}, {2, "p2"}}));
    EXPECT_EQ(page.waited_at, (std::vector<Shown>{{2, "p2"}}));
    EXPECT_EQ(r.status, 0);
}

TEST(WebBackend, StoppingEndsTheRunAtOnceWithNothingMoreShown) {
    TestPage page;
    page.file = &three;
    page.on_picture = [&page](int n) { page.stopping_ = page.stopping_ || n == 2; };
    const dos::PageRun r = run(page, {"anim.txt", "2"});
    EXPECT_EQ(page.shown, (std::vector<Shown>{{1, "p1"}, {2, "p2"}}));
    EXPECT_TRUE(page.waited_at.empty()) << "no key is waited for by a run that stops";
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.pictures, 2) << "the next kbhit is true: the loop ends";
}

TEST(WebBackend, ADownloadThatBreaksOffEndsThePlaybackAsAKey) {
    TestPage page;
    // Eight bytes, read as seven and then one, before the -1. The second picture lacks its second
    // line but is still shown.
    const std::string cut = "p1\na\np2\n";
    page.file = &cut;
    page.breaks_off = true;
    const dos::PageRun r = run(page, {"anim.txt", "2"});
    EXPECT_EQ(page.shown, (std::vector<Shown>{{1, "p1"}, {2, "p2"}}));
    EXPECT_EQ(page.waited_at, (std::vector<Shown>{{2, "p2"}}));
    EXPECT_TRUE(r.read_error);
}

TEST(WebBackend, AFileThatCannotBeOpenedShowsTheOpenError) {
    TestPage page;
    // The page's file stays null, so open returns nullptr.
    const dos::PageRun r = run(page, {"gone.txt", "20"});
    EXPECT_TRUE(page.shown.empty());
    EXPECT_TRUE(page.waited_at.empty());
    EXPECT_EQ(r.status, -1);
    bool found = false;
    // Looks through every row, so the test does not depend on where the message lands.
    for (int row = 0; row < r.last.size().rows; ++row) {
        found = found || row_text(r.last, row) == "Impossible d'ouvrir gone.txt!";
    }
    EXPECT_TRUE(found);
}

} // namespace
