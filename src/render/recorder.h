// The player's own program (src/kaflo.cpp, built a second time with its
// main renamed kaflo_player) run against a console that records: the text
// screen is kept in memory only, each delay ends a picture of that many
// milliseconds, no key is ever waiting, and the key the player waits for at
// the end is taken at once. The reading of the file, the numbers and their
// 16-bit arithmetic, the pictures and the banner are therefore the player's.
#pragma once

#include "picture_sink.h"

#include <optional>
#include <string>

namespace render {

struct Playback {
    std::string file;
    std::string height;
    std::optional<std::string> rate;
    bool banner = false; // go on past the key and record the banner
};

// Plays the animation into sink, then calls its end. The numbers must have
// been checked (see scan.h); throws Failure when the file cannot be opened
// or read.
void play(const Playback &playback, PictureSink &sink);

} // namespace render
