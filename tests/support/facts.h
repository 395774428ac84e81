// What the tests know of the player: its screens, its statuses, its colours,
// and how to tell from /proc what it is waiting for.
#pragma once

#include "emulator.h"
#include "files.h"

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kaflo_test {

// The PC's text mode, which the tests' terminal has unless told otherwise.
constexpr int screen_rows = 25;
constexpr int screen_cols = 80;

// Rows the banner takes; whatever follows it starts on the next one.
constexpr int banner_height = 14;
// The exit statuses: a run that played, and every failure (exit(-1)).
constexpr int success_status = 0;
constexpr int failure_status = 255;

// The byte that ends a DOS text file, and the key that stops a job.
constexpr char ctrl_z = '\x1a';

// The banner, row by row, as a 80-column screen shows it (trailing blanks removed).
const std::vector<std::string> &banner_rows();
// The usage text rows that follow the banner.
const std::vector<std::string> &usage_rows();
// Whether the grid shows the banner from its top row.
bool shows_banner(const Grid &g);

// The colours of the program: light grey, black and bright white, as the
// 16-colour SGR indexes and as the VGA values.
inline const Colour grey16 = Colour::indexed(7);
inline const Colour black16 = Colour::indexed(0);
inline const Colour white16 = Colour::indexed(15);
inline const Colour grey_rgb = Colour::rgb(0xAAAAAA);
inline const Colour black_rgb = Colour::rgb(0x000000);
inline const Colour white_rgb = Colour::rgb(0xFFFFFF);

// The ANSI palette index that shows PC colour number c (0 black, 1 blue,
// 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey, 8-15 bright):
// ANSI counts red-green-blue where the PC counts blue-green-red.
constexpr int ansi_index(int c) {
    constexpr int table[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    return table[c];
}

// Whether a picture is one of the playback's (light grey background).
bool is_playback(const Grid &g);

// n one-line pictures, "picture 1" to "picture n", each with its line end.
std::string many_pictures(int n);
// count lines, "word 0000" to "word <count - 1>" in four digits, each with
// its line end: the rows of a picture tell which line of the file they are.
std::string counted_lines(int count, std::string_view word);

// ---------------------------------------------------------------- /proc

// The system call a process sits in, from /proc/<pid>/syscall: its number
// and its first arguments as the kernel prints them ("0x0" for a zero).
struct Syscall {
    long number = -1;
    std::vector<std::string> args;
};
std::optional<Syscall> current_syscall(pid_t pid);
std::string describe_syscall(pid_t pid);

// The player waits for a key in pselect6 on the keyboard with no time
// limit; it pauses in pselect6 on no descriptor with one.
bool waits_for_key(pid_t pid);
bool in_pause(pid_t pid);

// Whether the process is stopped (job control), from /proc/<pid>/stat.
bool is_stopped(pid_t pid);
// Whether the process has ended (and been reaped, or waits to be).
bool has_ended(pid_t pid);
// Whether sig waits to be delivered to the process.
bool signal_pending(pid_t pid, int sig);

} // namespace kaflo_test
