// The escape sequences (ECMA-48 and DEC private modes) that the program and
// its recordings write, in one place: the terminal layer, the views, the
// asciicast writer and the benchmarks that look for them.
#pragma once

#include <string_view>

namespace tty::seq {

inline constexpr std::string_view csi = "\x1b[";

// A synchronized update: the terminal shows what comes between at once.
inline constexpr std::string_view begin_update = "\x1b[?2026h";
inline constexpr std::string_view end_update = "\x1b[?2026l";

inline constexpr std::string_view hide_cursor = "\x1b[?25l";
inline constexpr std::string_view show_cursor = "\x1b[?25h";
inline constexpr std::string_view autowrap_off = "\x1b[?7l";
inline constexpr std::string_view autowrap_on = "\x1b[?7h";

inline constexpr std::string_view cursor_home = "\x1b[H";
inline constexpr std::string_view erase_all = "\x1b[H\x1b[2J";
inline constexpr std::string_view erase_right = "\x1b[K";
inline constexpr std::string_view erase_below = "\x1b[J";
inline constexpr std::string_view sgr_reset = "\x1b[0m";
inline constexpr std::string_view sgr_start = "\x1b[0";      // parameters follow, then 'm'
inline constexpr std::string_view cursor_report = "\x1b[6n"; // answered by CSI row ; col R

// What the player sends a terminal it takes: the cursor hidden and autowrap
// off for the whole playback, so that no glyph in the last column can wrap
// or scroll the terminal.
inline constexpr std::string_view take_terminal = "\x1b[?25l\x1b[?7l";
// What it sends when it gives the terminal back: autowrap on, the cursor
// shown.
inline constexpr std::string_view give_back_terminal = "\x1b[?7h\x1b[?25h";
// The same after an interruption: an update left open is ended and the
// pen reset first.
inline constexpr std::string_view give_back_interrupted = "\x1b[?2026l\x1b[0m\x1b[?7h\x1b[?25h";

} // namespace tty::seq
