// Reading an animation file as DOS text mode does, from memory and from
// real descriptors (a temporary file, a pipe).
#include "pc/textfile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using pc::TextReader;

constexpr int line_size = 100; // the player's buffer: 99 characters and a NUL
constexpr std::size_t max_read = line_size - 1;
// The boundary cases build their contents around this size to put a chosen byte just before or
// just after the edge.
constexpr std::size_t buffer = TextReader::buffer_size;

// What one call of gets gave, and the end-of-file indicator as it stood right after that call.
// Both must match.
struct Read {
    std::optional<std::string> text; // nullopt: the read returned nullptr
    bool eof;
    bool operator==(const Read &) const = default;
};

// Used by the test messages. Long texts are cut to 20 characters, but the full length follows, so
// two reads that differ only in length can be told apart.
std::ostream &operator<<(std::ostream &os, const Read &r) {
    if (r.text) {
        os << '"' << (r.text->size() > 20 ? r.text->substr(0, 20) + "..." : *r.text) << "\" ("
           << r.text->size() << ")";
    } else {
        os << "nullptr";
    }
    return os << (r.eof ? " eof" : "");
}

// Reads as the player does: until the end-of-file indicator is set.
std::vector<Read> read_all(TextReader &reader) {
    std::vector<Read> reads;
    std::array<char, line_size> s{};
    for (int guard = 0; guard < 100000 && !reader.eof(); ++guard) {
        const char *got = reader.gets(s.data(), line_size);
        // The length the reader found is the string's, as strlen finds it.
        if (got != nullptr) {
            EXPECT_EQ(reader.string_length(), std::strlen(got));
        }
        reads.push_back({got ? std::optional<std::string>(got) : std::nullopt, reader.eof()});
        if (got == nullptr && !reader.eof()) {
            break; // an error
        }
    }
    return reads;
}

std::vector<Read> read_all(std::string_view bytes) {
    TextReader reader(bytes);
    return read_all(reader);
}

// The read that meets the end with nothing before it: it follows a last line that had a line end,
// or a last piece that filled the buffer.
const Read end{std::nullopt, true};

std::string repeat(char c, std::size_t n) {
    return std::string(n, c);
}

struct Case {
    std::string name;
    std::string bytes;
    std::vector<Read> reads;
};

TEST(TextReader, Table) {
    const std::string x98 = repeat('x', 98);
    const std::string x99 = repeat('x', 99);
    const std::vector<Case> cases = {
        {"empty file", "", {end}},
        {"one line with its line end", "a\n", {{"a\n", false}, end}},
        {"last line without a line end", "a", {{"a", true}}},
        {"two lines", "ab\ncd\n", {{"ab\n", false}, {"cd\n", false}, end}},
        {"empty lines", "\n\n", {{"\n", false}, {"\n", false}, end}},
        {"CR LF", "a\r\nb\r\n", {{"a\n", false}, {"b\n", false}, end}},
        {"CR anywhere", "\ra\rb\r", {{"ab", true}}},
        {"only CRs", "\r\r\r", {end}},
        {"Ctrl-Z in a line",
         "ab\x1a"
         "cd\n",
         {{"ab", true}}},
        {"Ctrl-Z first",
         "\x1a"
         "after\n",
         {end}},
        {"Ctrl-Z after a line end",
         "line\n\x1a"
         "after\n",
         {{"line\n", false}, end}},
        {"CR before Ctrl-Z", "a\r\x1a\n", {{"a", true}}},
        {"98 characters and LF: one read", x98 + "\n", {{x98 + "\n", false}, end}},
        {"99 characters and LF: two reads", x99 + "\n", {{x99, false}, {"\n", false}, end}},
        {"99 characters at the end", x99, {{x99, false}, end}},
        {"200 characters",
         repeat('y', 200),
         {{repeat('y', 99), false}, {repeat('y', 99), false}, {"yy", true}}},
        {"a NUL in a line: the string ends there, the read goes on",
         std::string("a\0b\nc\n", 6),
         {{"a", false}, {"c\n", false}, end}},
        {"a NUL first", std::string("\0x\n", 3), {{"", false}, end}},
        {"NULs past the first",
         std::string(40, 'n') + std::string(30, '\0') + "\n",
         {{std::string(40, 'n'), false}, end}},
        {"CRs do not count against the 99",
         repeat('\r', 150) + x98 + "\r\n",
         {{x98 + "\n", false}, end}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(read_all(c.bytes), c.reads) << c.name;
    }
}

TEST(TextReader, EndOfFileLeavesTheBufferAsItWas) {
    TextReader reader(std::string_view("a\n"));
    std::array<char, line_size> s{};
    ASSERT_NE(reader.gets(s.data(), line_size), nullptr);
    const std::string keep = "keep this";
    std::copy(keep.begin(), keep.end() + 1, s.begin());
    // As with fgets, a read that meets the end before any character must not touch the buffer, not
    // even to put a NUL at its start.
    EXPECT_EQ(reader.gets(s.data(), line_size), nullptr);
    EXPECT_EQ(std::string(s.data()), keep);
}

// Once the end is met, by the real end or by a Ctrl-Z, every further read
// gives nothing and the indicator stays set: nothing after a Ctrl-Z is ever
// read, whoever goes on reading (the player stops at the indicator, but the
// reader must not depend on that).
TEST(TextReader, NothingIsReadAfterTheEnd) {
    const std::array<std::string_view, 6> files = {
        "",
        "a\n",
        "a",
        "ab\x1a"
        "cd\n",
        "\x1a"
        "after\n",
        "line\n\x1a"
        "after\n",
    };
    for (const std::string_view bytes : files) {
        TextReader reader(bytes);
        std::array<char, line_size> s{};
        // Ten reads are more than any of these files needs, so if the indicator is still unset
        // afterwards, it never came.
        for (int guard = 0; guard < 10 && !reader.eof(); ++guard) {
            reader.gets(s.data(), line_size);
        }
        ASSERT_TRUE(reader.eof()) << testing::PrintToString(std::string(bytes));
        for (int again = 0; again < 3; ++again) {
            const char *got = reader.gets(s.data(), line_size);
            // A string cannot be made from a null pointer, and got is null whenever the test
            // passes, hence the empty string in its place.
            EXPECT_EQ(got, nullptr) << testing::PrintToString(std::string(bytes)) << " gave "
                                    << testing::PrintToString(std::string(got ? got : ""));
            EXPECT_TRUE(reader.eof());
        }
    }
}

// What text mode reads out of bytes: the reads that the player's loop gets.
std::vector<Read> reference_reads(std::string_view bytes) {
    // Text mode is applied to the whole contents first: everything from the Ctrl-Z on is cut and
    // each CR dropped. Only then is the text split into reads, so no buffer edge can play a part
    // in the expected result.
    std::string text;
    for (const char c : bytes) {
        if (c == TextReader::end_of_file_mark) {
            break;
        }
        if (c != '\r') {
            text += c;
        }
    }
    std::vector<Read> reads;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t n = 0;
        // The piece grows until it has 99 characters, the text runs out, or the character just
        // taken was a line end. The test for n == 0 keeps the first step from looking at the line
        // end of the piece before.
        while (n < max_read && pos + n < text.size() && (n == 0 || text[pos + n - 1] != '\n')) {
            ++n;
        }
        const std::string piece = text.substr(pos, n);
        pos += n;
        // Only a piece that is short and has no line end ran into the end of the text. Of 200
        // characters, the first two pieces of 99 are full and leave the indicator unset, and the
        // last 2 set it.
        const bool met_end = piece.back() != '\n' && piece.size() < max_read;
        reads.push_back({piece, met_end});
        if (met_end) {
            break;
        }
    }
    // If the last piece did not meet the end, or there was none, the player's loop makes one more
    // read, which gives nothing.
    if (reads.empty() || !reads.back().eof) {
        reads.push_back(end);
    }
    return reads;
}

// A temporary file holding bytes, opened for reading at its start; the
// name is gone at once, so parallel runs never meet.
int file_holding(std::string_view bytes) {
    std::string name = ::testing::TempDir() + "kaflo-unit-XXXXXX";
    // mkstemp writes the name it chose over the Xs, so it needs a string it may change.
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        return -1;
    }
    ::unlink(name.c_str());
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than it was given, so the loop goes on from the count done
        // so far.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    ::lseek(fd, 0, SEEK_SET);
    // The writes left the offset at the end of the file. Without the seek back the reader would
    // find an empty file.
    return fd;
}

std::vector<Read> read_file(std::string_view bytes) {
    const int fd = file_holding(bytes);
    if (fd < 0) {
        ADD_FAILURE() << "cannot make a temporary file";
        // An empty list cannot match the expected reads, as every file gives at least one, so the
        // caller's size check fails as well.
        return {};
    }
    TextReader reader(fd);
    return read_all(reader);
}

// Contents whose interesting bytes sit at the edge of the reader's buffer.
std::vector<Case> boundary_cases() {
    std::string lines;
    // Each line is 99 bytes long, and the contents run to more than two buffers, so the reader has
    // to refill in the course of them.
    while (lines.size() < 2 * buffer + 500) {
        lines += repeat('l', 97) + "\r\n";
    }
    // The lengths place the bytes exactly. For the CR last in the buffer, 40 characters, a line
    // end, buffer - 42 more and the CR make one full buffer. For CR LF across the edge, the CR is
    // the last byte of the first buffer and the LF the first of the next.
    std::vector<Case> cases = {
        {"many CR LF lines", lines, {}},
        {"CR LF across the edge", repeat('a', buffer - 1) + "\r\n" + "tail\n", {}},
        {"LF just after the edge", repeat('a', buffer) + "\n" + "tail\n", {}},
        {"CR last in the buffer", repeat('a', 40) + "\n" + repeat('b', buffer - 42) + "\r", {}},
        {"Ctrl-Z first after the edge", repeat('z', buffer) + "\x1a" + "after\n", {}},
        {"Ctrl-Z last in the buffer", repeat('z', buffer - 1) + "\x1a" + "after\n", {}},
        {"file of exactly one buffer with a line end", repeat('e', buffer - 1) + "\n", {}},
        {"file of exactly one buffer without a line end", repeat('e', buffer), {}},
        {"a long line over the edge",
         repeat('s', buffer - 10) + "\n" + repeat('L', 500) + "\n",
         {}},
    };
    for (Case &c : cases) {
        // The expected reads are left empty in the list above and worked out here from the bytes,
        // so a new case needs only its contents.
        c.reads = reference_reads(c.bytes);
    }
    return cases;
}

TEST(TextReader, ReferenceAgreesWithTheTable) {
    // The reference used below, checked on a few of the table's cases.
    EXPECT_EQ(reference_reads(""), (std::vector<Read>{end}));
    EXPECT_EQ(reference_reads("a\n"), (std::vector<Read>{{"a\n", false}, end}));
    EXPECT_EQ(reference_reads("a"), (std::vector<Read>{{"a", true}}));
    EXPECT_EQ(reference_reads(repeat('x', 99) + "\n"),
              (std::vector<Read>{{repeat('x', 99), false}, {"\n", false}, end}));
}

TEST(TextReader, FileAcrossTheBufferEdge) {
    for (const Case &c : boundary_cases()) {
        const std::vector<Read> got = read_file(c.bytes);
        // The sizes must agree before the loop, which uses one index for both lists.
        ASSERT_EQ(got.size(), c.reads.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i], c.reads[i]) << c.name << ", read " << i;
        }
    }
}

TEST(TextReader, FileLinesComeBackWhole) {
    // 1400 lines of 97 characters and CR LF, two and more buffers' worth.
    std::string bytes;
    // The letter changes from line to line, so a line lost, doubled or out of place at an edge
    // shows up. With the CR gone each line has 98 characters and fits in one read.
    for (int i = 0; i < 1400; ++i) {
        bytes += repeat(static_cast<char>('A' + i % 26), 97) + "\r\n";
    }
    const std::vector<Read> got = read_file(bytes);
    ASSERT_EQ(got.size(), 1401U); // and the read that meets the end
    for (int i = 0; i < 1400; ++i) {
        ASSERT_EQ(got[static_cast<std::size_t>(i)],
                  (Read{repeat(static_cast<char>('A' + i % 26), 97) + "\n", false}))
            << "line " << i;
    }
}

// RAII for the two ends of a pipe.
struct Pipe {
    Pipe() {
        if (::pipe(fds.data()) != 0) {
            // With both ends at -1 the destructor closes nothing after a failed pipe call.
            fds = {-1, -1};
        }
    }
    ~Pipe() {
        for (const int fd : fds) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    // A copy would close the same two descriptors a second time.
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;
    // The reader takes this descriptor over. The -1 left behind keeps the destructor from closing
    // it under the reader or closing a number that has since been reused.
    int release_read_end() { return std::exchange(fds[0], -1); }
    // The reader sees the end of a pipe only when its write end is closed, so the writers call
    // this as soon as they are done.
    void close_write_end() { ::close(std::exchange(fds[1], -1)); }
    std::array<int, 2> fds{};
};

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        // A failed write ends the sending without a message. The missing bytes then show in the
        // comparison of the reads.
        if (n <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// A pipe hands the reader short pieces, so reads end in the middle of lines.
TEST(TextReader, PipeInSmallPieces) {
    std::mt19937 rng(7);
    for (const Case &c : boundary_cases()) {
        Pipe p;
        ASSERT_GE(p.fds[0], 0);
        TextReader reader(p.release_read_end());
        // Writing needs a thread of its own: a pipe holds a limited amount, and these contents
        // could fill it and block the writer before anything was read. From here to the join only
        // the writer uses rng and the write end.
        std::thread writer([&] {
            std::string_view rest = c.bytes;
            while (!rest.empty()) {
                const std::size_t n = std::min<std::size_t>(rest.size(), 1 + rng() % 5000);
                write_all(p.fds[1], rest.substr(0, n));
                rest.remove_prefix(n);
            }
            p.close_write_end();
        });
        const std::vector<Read> got = read_all(reader);
        // The join comes before the assertions because a failed ASSERT leaves the test, and
        // destroying a thread that was not joined ends the whole program.
        writer.join();
        ASSERT_EQ(got.size(), c.reads.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i], c.reads[i]) << c.name << ", read " << i;
        }
    }
}

// A descriptor left non-blocking is waited on, not taken for the end.
TEST(TextReader, NonBlockingPipeWaitsForData) {
    Pipe p;
    ASSERT_GE(p.fds[0], 0);
    // The flag is added to those already set, and before the reader gets the descriptor.
    ASSERT_EQ(::fcntl(p.fds[0], F_SETFL, ::fcntl(p.fds[0], F_GETFL) | O_NONBLOCK), 0);
    TextReader reader(p.release_read_end());
    std::thread writer([&] {
        // The pause gives the reader time to find the pipe empty but still open, where a
        // non-blocking read fails with EAGAIN instead of returning 0 for the end.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        write_all(p.fds[1], "late\n");
        p.close_write_end();
    });
    const std::vector<Read> got = read_all(reader);
    writer.join();
    EXPECT_EQ(got, (std::vector<Read>{{"late\n", false}, end}));
}

TEST(TextReader, ReadErrorGivesNullptrWithoutEof) {
    struct Source {
        const char *name;
        int fd;
    };
    const std::string write_only = ::testing::TempDir() + "kaflo-unit-wo-XXXXXX";
    std::string name = write_only;
    const int wo = ::mkstemp(name.data());
    ASSERT_GE(wo, 0);
    ::unlink(name.c_str());
    // mkstemp opens for reading and writing, so the file is opened again for writing only. The
    // path under /proc reaches it through the open descriptor although its name is gone, which is
    // why wo is closed only afterwards.
    const int wo_only = ::open(("/proc/self/fd/" + std::to_string(wo)).c_str(), O_WRONLY);
    ::close(wo);
    // Both descriptors open without trouble and fail only at the first read, so the error has to
    // come from reading.
    const std::array<Source, 2> sources = {{
        {"a directory", ::open("/", O_RDONLY | O_DIRECTORY)},
        {"a write-only descriptor", wo_only},
    }};
    for (const Source &src : sources) {
        ASSERT_GE(src.fd, 0) << src.name;
        TextReader reader(src.fd);
        // The k stands for what the caller had in the buffer, which a failed read must leave
        // alone.
        std::array<char, line_size> s{'k', '\0'};
        EXPECT_EQ(reader.gets(s.data(), line_size), nullptr) << src.name;
        EXPECT_FALSE(reader.eof()) << src.name;
        EXPECT_TRUE(reader.error()) << src.name;
        EXPECT_EQ(std::string(s.data()), "k") << src.name;
    }
}

// Bytes handed over by a source (a web page's download) in pieces of
// any size, then its end or an error.
class PieceSource final : public pc::ByteSource {
  public:
    PieceSource(std::string bytes, unsigned seed, bool fails_at_end)
        : bytes_(std::move(bytes)), rng_(seed), fails_at_end_(fails_at_end) {}

    // Returns the number of bytes put into the span, 0 at the end or -1 for an error. The position
    // stays at the end, so further calls give the same answer.
    long read(std::span<char> into) override {
        if (at_ == bytes_.size()) {
            return fails_at_end_ ? -1 : 0;
        }
        // At least one byte is handed over while some are left and there is room, since 0 would be
        // taken for the end. At most 5000 come at once, and never more than fit.
        const std::size_t n =
            std::min({into.size(), bytes_.size() - at_, std::size_t{1} + rng_() % 5000});
        std::copy_n(bytes_.data() + at_, n, into.data());
        at_ += n;
        return static_cast<long>(n);
    }

  private:
    std::string bytes_;
    std::size_t at_ = 0;
    std::mt19937 rng_;
    bool fails_at_end_;
};

TEST(TextReader, SourceInPieces) {
    unsigned seed = 11;
    for (const Case &c : boundary_cases()) {
        // Each case gets its own seed and so its own cuts, the same ones in every run.
        TextReader reader(std::make_unique<PieceSource>(c.bytes, seed++, false));
        const std::vector<Read> got = read_all(reader);
        ASSERT_EQ(got.size(), c.reads.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i], c.reads[i]) << c.name << ", read " << i;
        }
        EXPECT_FALSE(reader.error()) << c.name;
    }
}

TEST(TextReader, SourceErrorGivesNullptrWithoutEof) {
    TextReader reader(std::make_unique<PieceSource>("one\ntw", 3, true));
    std::array<char, line_size> s{};
    ASSERT_NE(reader.gets(s.data(), line_size), nullptr);
    EXPECT_EQ(std::string(s.data()), "one\n");
    // The bytes before the error still come; then nothing, and no end.
    ASSERT_NE(reader.gets(s.data(), line_size), nullptr);
    EXPECT_EQ(std::string(s.data()), "tw");
    // A short piece without a line end normally sets the indicator, as "a" does in the table. Here
    // the source failed instead of ending, so it must stay unset.
    EXPECT_FALSE(reader.eof());
    EXPECT_EQ(reader.gets(s.data(), line_size), nullptr);
    EXPECT_FALSE(reader.eof());
    EXPECT_TRUE(reader.error());
}

} // namespace

namespace {

// One read by the rules, a byte at a time: every character it stores, NULs
// among them (nullopt: the read gives nullptr), and whether the end of the
// file is known after it.
struct ModelRead {
    std::optional<std::string> chars;
    bool eof;
};

class ReadModel {
  public:
    explicit ReadModel(std::string_view bytes) : bytes_(bytes) {}
    ModelRead gets(int n) {
        std::string out;
        bool met_end = false;
        while (out.size() < static_cast<std::size_t>(n - 1)) {
            if (at_ == bytes_.size() || bytes_[at_] == TextReader::end_of_file_mark) {
                met_end = true;
                at_ = bytes_.size();
                break;
            }
            const char c = bytes_[at_++];
            if (c == '\r') {
                continue;
            }
            out += c;
            if (c == '\n') {
                break;
            }
        }
        eof_ = eof_ || met_end;
        if (out.empty() && met_end) {
            return {std::nullopt, true};
        }
        return {out, eof_};
    }

  private:
    std::string_view bytes_;
    std::size_t at_ = 0;
    bool eof_ = false;
};

// Text with every byte a read decides on (line ends, CRs, NULs, now and then
// the mark), tabs and bytes above 0x7F, in lines of every length.
std::string random_text(std::mt19937 &rng, std::size_t size) {
    std::string text;
    while (text.size() < size) {
        const unsigned k = rng() % 100;
        char c = static_cast<char>('a' + rng() % 26);
        if (k < 3) {
            c = '\n';
        } else if (k < 6) {
            c = '\r';
        } else if (k < 7) {
            c = '\0';
        } else if (k < 9) {
            c = '\t';
        } else if (k < 20) {
            c = static_cast<char>(0x80 + rng() % 0x80);
        }
        text += c;
    }
    if (rng() % 4 == 0) {
        text[rng() % text.size()] = TextReader::end_of_file_mark;
    }
    return text;
}

// Reads of every size from memory, from a file and from a source in pieces,
// against the model: the characters stored and the NUL after them, the
// string's length as strlen finds it, the end of the file, and nothing
// written past the NUL (nor anything at all by a read that gives nullptr).
TEST(TextReader, ReadsOfEverySizeAgreeWithTheRules) {
    std::mt19937 rng(20260101);
    const int sizes[] = {1,  2,  3,  5,  16, 17, 18, 31,  32,  33,
                         34, 48, 49, 64, 65, 97, 99, 100, 101, 150};
    constexpr std::size_t guard = 16;
    constexpr char untouched = 0x55;
    for (int round = 0; round < 90; ++round) {
        const std::string bytes =
            random_text(rng, round % 3 == 0 ? 2 * buffer + rng() % 5000 : rng() % 3000);
        std::unique_ptr<TextReader> reader;
        if (round % 3 == 0) {
            const int fd = file_holding(bytes);
            ASSERT_GE(fd, 0);
            reader = std::make_unique<TextReader>(fd);
        } else if (round % 3 == 1) {
            reader = std::make_unique<TextReader>(std::string_view(bytes));
        } else {
            reader = std::make_unique<TextReader>(
                std::make_unique<PieceSource>(bytes, static_cast<unsigned>(round), false));
        }
        ReadModel model(bytes);
        for (int read = 0; read < 200000; ++read) {
            const int n = sizes[rng() % std::size(sizes)];
            std::vector<char> s(static_cast<std::size_t>(n) + guard, untouched);
            const ModelRead want = model.gets(n);
            const char *got = reader->gets(s.data(), n);
            const std::string where =
                "round " + std::to_string(round) + ", read " + std::to_string(read);
            ASSERT_EQ(reader->eof(), want.eof) << where;
            if (!want.chars) {
                ASSERT_EQ(got, nullptr) << where;
                ASSERT_EQ(std::count(s.begin(), s.end(), untouched), std::ssize(s)) << where;
                break;
            }
            ASSERT_EQ(got, s.data()) << where;
            const std::string &chars = *want.chars;
            ASSERT_EQ(std::string(s.data(), chars.size()), chars) << where << ", n " << n;
            ASSERT_EQ(s[chars.size()], '\0') << where;
            ASSERT_EQ(reader->string_length(), std::min(chars.find('\0'), chars.size())) << where;
            ASSERT_EQ(std::count(s.begin() + std::ssize(chars) + 1, s.end(), untouched),
                      std::ssize(s) - std::ssize(chars) - 1)
                << where << ": written past the string";
        }
        ASSERT_TRUE(reader->eof()) << "round " << round;
    }
}

} // namespace
