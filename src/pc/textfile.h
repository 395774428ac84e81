// Reading a file the way DOS text mode does: carriage returns dropped, a
// Ctrl-Z (0x1A) ends the file, and the end is only known once a read meets it.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

namespace pc {

class TextReader {
  public:
    static constexpr std::size_t buffer_size = std::size_t{64} * 1024;
    static constexpr char end_of_file_mark = 0x1A;

    // Called when fd has nothing to read yet (a pipe whose writer is slow, on a
    // non-blocking descriptor); returns once it may have.
    using Waiter = void (*)(int fd);

    // Bytes from elsewhere than a descriptor (a web page's download): read
    // fills the start of into and returns how many bytes it gave, 0 at the
    // end of the file, a negative number on an error. It may wait.
    class Source {
      public:
        virtual ~Source() = default;
        virtual long read(std::span<char> into) = 0;
    };

    // Reads from fd, which the reader owns from now on.
    explicit TextReader(int fd, Waiter wait = nullptr);
    // Reads what source gives, as it comes.
    explicit TextReader(std::unique_ptr<Source> source);
    // Reads from bytes in memory, which must outlive the reader.
    explicit TextReader(std::string_view bytes);
    ~TextReader();
    TextReader(const TextReader &) = delete;
    TextReader &operator=(const TextReader &) = delete;

    // As fgets: at most n - 1 characters, up to and including a line feed,
    // then a NUL. Returns nullptr, leaving s as it was, when the end of the
    // file (or an error) comes before any character.
    char *gets(char *s, int n);

    // Set by the read that meets the end of the file, never earlier.
    [[nodiscard]] bool eof() const { return eof_; }
    [[nodiscard]] bool error() const { return error_; }

  private:
    bool refill();

    int fd_ = -1;
    Waiter wait_ = nullptr;
    std::unique_ptr<Source> source_;
    std::unique_ptr<char[]> storage_;
    const char *data_ = nullptr;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    bool eof_ = false;
    bool error_ = false;
    bool ended_ = false; // no byte will come any more (end met, or Ctrl-Z)
};

} // namespace pc
