// ttyplay of a player's own bytes, a peer that replays pictures already
// encoded: ttyrec(1)'s file, one record a picture, and the run of
// `ttyplay -n` (no waits) on it.
#pragma once

#include "pty_run.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <termios.h>
#include <vector>

namespace bench {

// The output as ttyrec records, one a synchronized update (what comes
// before the first goes with it), each a header of three little-endian
// 32-bit numbers (seconds, microseconds, length) and the bytes. The times
// are all 0: `ttyplay -n` ignores them.
std::string ttyrec_of(std::string_view output);

// The lengths of the records of a ttyrec; throws when it is cut short.
std::vector<std::uint32_t> ttyrec_lengths(std::string_view ttyrec);

void write_ttyrec(const std::filesystem::path &path, std::string_view output);

// `ttyplay -n file` in a pty with those modes (the player's, as cat has
// them), over when the mark's update has ended; it ends by itself.
PtyRun ttyplay_run(const std::filesystem::path &ttyrec, const std::optional<termios> &modes);

} // namespace bench
