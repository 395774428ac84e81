// Reading a file the way DOS text mode does: carriage returns dropped, a
// Ctrl-Z (0x1A) ends the file, and the end is only known once a read meets it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace pc {

// How one stretch of bytes ended the read it was taken into.
enum class ReadCut {
    more, // the bytes ran out before the read was complete
    line, // a line feed, kept, ended it
    full, // it holds as many characters as it may
    mark, // a Ctrl-Z: the file ends there
};

struct ReadStep {
    static constexpr std::size_t no_nul = ~std::size_t{0};
    std::size_t used = 0;   // bytes taken, the CRs and the mark among them
    std::size_t copied = 0; // characters written out
    ReadCut cut = ReadCut::more;
    // Characters written out before the first NUL among them, where the
    // string the read makes ends; no_nul when none is.
    std::size_t nul = no_nul;
};

// The DOS text file's rules for one read, once: takes bytes from into out,
// CRs dropped, until the read is complete or the bytes run out. out has
// room for room characters (the read's remaining ones).
ReadStep read_step(std::span<const char> bytes, char *out, std::size_t room);

// Where a file's bytes come from (a descriptor, a web page's download): read
// fills the start of into and returns how many bytes it gave, 0 at the end of
// the file, a negative number on an error. It may wait.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual long read(std::span<char> into) = 0;
};

class TextReader {
  public:
    static constexpr std::size_t buffer_size = std::size_t{64} * 1024;
    static constexpr char end_of_file_mark = 0x1A;

    // Called when fd has nothing to read yet (a pipe whose writer is slow, on a
    // non-blocking descriptor); returns once it may have.
    using Waiter = void (*)(int fd);
    // Reads from fd, which the reader owns from now on.
    explicit TextReader(int fd, Waiter wait = nullptr);
    // Reads what source gives, as it comes.
    explicit TextReader(std::unique_ptr<ByteSource> source);
    // Reads from bytes in memory, which must outlive the reader.
    explicit TextReader(std::string_view bytes);
    ~TextReader();
    TextReader(const TextReader &) = delete;
    TextReader &operator=(const TextReader &) = delete;

    // As fgets: at most n - 1 characters, up to and including a line feed,
    // then a NUL. Returns nullptr, leaving s as it was, when the end of the
    // file (or an error) comes before any character.
    char *gets(char *s, int n);
    // The length of the string the last gets that gave one stored: up to its
    // first NUL, as strlen would find it.
    [[nodiscard]] std::size_t string_length() const { return string_length_; }

    // Set by the read that meets the end of the file, never earlier.
    [[nodiscard]] bool eof() const { return eof_; }
    [[nodiscard]] bool error() const { return error_; }

  private:
    struct Line;
    bool refill();
    // The read from its count-th character on, by every rule of the file.
    Line take_line(char *s, std::size_t limit, std::size_t count);
    char *gets_rest(char *s, std::size_t limit, std::size_t count);

    std::unique_ptr<ByteSource> source_; // none: the bytes are all in memory
    std::unique_ptr<char[]> storage_;
    const char *data_ = nullptr;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    std::size_t string_length_ = 0;
    bool eof_ = false;
    bool error_ = false;
    bool ended_ = false; // no byte will come any more (end met, or Ctrl-Z)
};

// The reads a TextReader makes of a file, cut from its bytes as they come
// in pieces rather than asked for: for counting them ahead of the reader
// that will make them. Each read takes at most n - 1 characters, as gets's
// (n of 2 at least: a read of none would never get past a byte).
class ReadCutter {
  public:
    explicit ReadCutter(int n);

    // The next bytes of the file. on_read(offset) is called for each read
    // they complete without meeting the file's end, with the offset of
    // the byte after it. A Ctrl-Z ends the file: nothing after it counts.
    template <typename OnRead> void feed(std::span<const char> bytes, OnRead on_read) {
        while (!bytes.empty() && !ended_) {
            const ReadStep step = read_step(bytes, scratch_.get() + count_, room_ - count_);
            bytes = bytes.subspan(step.used);
            offset_ += step.used;
            count_ += step.copied;
            if (step.cut == ReadCut::mark) {
                ended_ = true;
            } else if (step.cut != ReadCut::more) {
                count_ = 0;
                on_read(offset_);
            }
        }
    }

    // Bytes of the file taken so far (up to its Ctrl-Z, when there is one).
    [[nodiscard]] std::uint64_t offset() const { return offset_; }
    [[nodiscard]] bool ended() const { return ended_; }

  private:
    std::unique_ptr<char[]> scratch_;
    std::size_t room_;
    std::size_t count_ = 0; // characters of the read not complete yet
    std::uint64_t offset_ = 0;
    bool ended_ = false;
};

} // namespace pc
