// The output file of every program that writes one (kaflo-make,
// kaflo-render), by one rule: nothing is lost that the user did not ask to
// replace.
//
// - A new file, or a regular file with no other link, is written to a
//   temporary file in its folder and renamed to its name only once it is
//   complete: a run that fails, or is interrupted by a signal, leaves no
//   output behind (and an older one as it was). The replaced file's mode
//   stays, and its owner and group where the user may set them; a symlink
//   stays, the file it leads to is replaced. The temporary file cannot
//   outlive its writer (temp_file.h).
// - A regular file with other hard links is truncated at the first write and
//   written in place, so that the links stay.
// - A device, a fifo, a socket or an open descriptor's file (/dev/stdout) is
//   written into, never replaced. A directory is refused.
// - An output that is one of the inputs (the same device and inode, by any
//   name, symlink or hard link) is refused by the constructor with
//   OutputIsInput: build the OutputFile before reading any input.
#pragma once

#include "descriptor.h"
#include "output_error.h"
#include "output_target.h"
#include "temp_file.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

// Standard output as the output ("-" on a command line).
struct StandardOutput {};
inline constexpr StandardOutput standard_output{};

class OutputFile {
  public:
    static constexpr std::size_t buffer_size = std::size_t{64} * 1024;
    using Temporary = TempFile::Kind;

    // Opens the output path for the program that reads inputs (their names,
    // as given). Throws OutputIsInput, or OutputError naming path when it
    // cannot be written. A fifo's open waits for its reader.
    explicit OutputFile(std::string path, const std::vector<std::string> &inputs = {},
                        Temporary temporary = Temporary::unnamed_where_possible);
    // Writes into standard output as it stands; it is refused when it is one
    // of inputs, and never closed.
    OutputFile(StandardOutput, const std::vector<std::string> &inputs = {});
    ~OutputFile() = default; // an output not committed is not put in place
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Throw OutputError naming the output on a write error.
    void write(std::span<const std::uint8_t> bytes);
    void write(std::string_view text);

    // For a writer that writes the file itself (libavformat through its
    // AVIOContext or "pipe:N", a library that takes a descriptor): what
    // write() holds is written, a file with other links truncated, and the
    // descriptor is the writer's to write into until commit(). It seeks only
    // where the output is a file (lseek fails on a fifo or a device); a
    // library that wants a name may open "/proc/self/fd/N" for writing.
    int descriptor();

    // Writes what is buffered and gives the file its name.
    void commit();

    [[nodiscard]] const std::string &path() const { return path_; }

  private:
    void open_into(const OutputTarget &target);
    void begin_writing();
    void flush();
    [[nodiscard]] OutputError failed(const char *what, int error) const;

    std::string path_;
    OutputTarget target_;
    std::optional<TempFile> temp_; // where the file is replaced
    Descriptor own_;               // where it is written into
    int fd_ = -1;                  // the one written
    bool truncate_first_ = false;  // a file with other links, not written yet
    std::vector<std::uint8_t> buffer_;
};

} // namespace pc
