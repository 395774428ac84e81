// The output file, written to a temporary file beside it and renamed to its
// name only once it is complete: a run that fails, or is interrupted by a
// signal, leaves no output file behind (and an older one as it was).
#pragma once

#include "failure.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

// What went wrong with the output: "name: what".
class OutputError : public Failure {
  public:
    using Failure::Failure;
};

class OutputFile {
  public:
    static constexpr std::size_t buffer_size = std::size_t{64} * 1024;

    // Creates the temporary file; throws OutputError naming path when it cannot.
    explicit OutputFile(std::string path);
    ~OutputFile(); // removes the temporary file unless committed
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Throw OutputError naming the output on a write error.
    void write(std::span<const std::uint8_t> bytes);
    void write(std::string_view text);

    // Writes what is buffered and gives the file its name.
    void commit();

    [[nodiscard]] const std::string &path() const { return path_; }

  private:
    void flush();

    std::string path_;
    std::string temp_;
    int fd_ = -1;
    std::vector<std::uint8_t> buffer_;
    bool committed_ = false;
};

} // namespace pc
