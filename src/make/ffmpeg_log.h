// What FFmpeg's libraries say, kept rather than printed: its errors are told
// in kaflo-make's own messages, naming the file, and in its words ("the
// webp decoder: image data not found", not "[webp @ 0x55…] image data not
// found").
#pragma once

#include <string>
#include <vector>

namespace make::ffmpeg_log {

// From now on FFmpeg's messages are kept, not printed.
void keep();

// Each message at the level of an error, the last few, in order: what it
// said, and who said it in our words ("the webp decoder").
struct Said {
    std::string who;
    std::string what;
    [[nodiscard]] std::string words() const { return who + ": " + what; }
};
std::vector<Said> recent();

// How many errors it said so far, all told.
unsigned long count();

// The last one in our words, or nothing.
std::string last();

} // namespace make::ffmpeg_log
