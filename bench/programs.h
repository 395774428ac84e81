// The programs the benchmarks run in a pseudo-terminal: the player, cat and
// the temporary files they read.
#pragma once

#include "animation.h"
#include "process_io.h"
#include "pty_run.h"
#include "temp_dir.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace bench {

// Pictures of 24 lines on the player's 80x25 pty, one screen without scrolling.
constexpr std::string_view picture_height = "24";
constexpr std::string_view no_pause_rate = "2000"; // above 1000: a pause of 0
constexpr std::string_view any_key = "q";

// A file deleted when the benchmark is done with it, however it ends: in a
// folder of the tests' own (temp_dir.h).
class TempFile {
  public:
    explicit TempFile(std::string_view stem) : path_(dir_.path() / stem) {}
    [[nodiscard]] const std::filesystem::path &path() const { return path_; }

  private:
    kaflo_test::TempDir dir_;
    std::filesystem::path path_;
};

// The player on file in an 80x25 pty: the run is over once the update that
// draws the mark has ended, and then it is sent a key so that it ends.
PtyRun player_run(const std::string &player, const std::filesystem::path &file,
                  std::string_view height, std::string_view rate);

// cat of file in a pty with those modes (the kernel's defaults when none),
// over at the same point.
PtyRun cat_run(const std::filesystem::path &file, const std::optional<termios> &modes);

// Runs and checks that the mark arrived and the program ended well.
PtyResult run_checked(const PtyRun &run);

// Modes as text for a command line, and back (on the same machine).
std::string modes_to_hex(const termios &modes);
termios modes_from_hex(std::string_view hex);

// Writes text to the file.
void write_file(const std::filesystem::path &path, std::string_view text);

} // namespace bench
