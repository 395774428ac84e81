// What the sections of the player's benchmark share: the options, the
// player's command in a pseudo-terminal, temporary files.
#pragma once

#include "programs.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

struct Options {
    int runs = 7;
    std::uint64_t pictures = 5000;
    bool huge = true;
    std::string player = KAFLO_BINARY;
    // The player as it was before it sent changes only, built apart: it
    // redraws every picture whole. Empty: not measured.
    std::string baseline;
    std::string examples = KAFLO_EXAMPLES_DIR;
    std::vector<std::string> wrap; // words put before the player's command (a profiler)
    std::string keep_bytes;        // a folder for the player's recorded bytes (1c); empty: none
    // Another build of the player, timed in the same rounds as the player in
    // 1c; empty: none.
    std::string versus;
};

// The sections, each printing its figures.
void throughput(const Options &o);
void low_change(const Options &o);
void proportion(const Options &o);
void bytes_per_picture(const Options &o);
void writes_per_picture(const Options &o);
void period_at_ten_per_second(const Options &o);
void peak_memory(const Options &o);

} // namespace bench
