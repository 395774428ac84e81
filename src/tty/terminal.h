// The terminal the program runs on: its modes, the keyboard, the signals that
// concern it, and writing to it.
//
// While the program runs with its output on a terminal, the controlling
// terminal (/dev/tty, so that keys still come when standard input is a file)
// is in non-canonical mode without echo; signals are still generated, so
// Ctrl-C interrupts. Everything is put back on every way out: normal exit, a
// fatal signal, a stop (Ctrl-Z), and taken again after any continue. Only
// in the foreground: in the background the terminal is the shell's.
//
// When the output is not a terminal (a pipe to a pager, a file), the
// terminal is left alone, modes and all, and no key is read.
//
// Escape sequences this file writes (sequences.h):
//   CSI ? 25 l / h     hide / show the cursor
//   CSI ? 7 l / h      autowrap off / on
//   CSI ? 2026 l       end a synchronized update left open by an interruption
//   CSI 0 m            the terminal's default pen
// and, when it gives the terminal back, the park that the view made
// (set_park): where the shell's next output is to start.
#pragma once

#include "terminfo.h"

#include <ctime>
#include <string_view>

namespace tty::terminal {

struct Size {
    int cols;
    int rows;
};

// Installs the signal handling and, when the output is a terminal, opens
// the keyboard, saves the modes and enters raw mode. Whatever cannot be had
// is done without: no terminal means no keyboard. Call once.
void take();

// Puts the terminal back as it was found; does nothing the second time.
// discard_input drops keys typed and not taken. Safe in a signal handler.
// In the foreground the park (set_park) is written first; in the
// background, where the screen is the shell's, only the cursor and
// autowrap are put back, and only when TOSTOP lets a background process
// write.
void give_back(bool discard_input);

// What puts the cursor where the shell's next output should start, for
// whatever gives the terminal back, a fatal signal's handler included: the
// bytes are kept (at most 64; more keep none) until the next call.
void set_park(std::string_view bytes);

// Whether standard output is a terminal (its modes are taken only then).
bool output_is_terminal();

// Whether it is one that escape sequences can draw on: not TERM=dumb, nor
// a type whose terminfo entry says it cannot move the cursor (no cup).
// Only then are the cursor hidden and autowrap turned off while the program
// runs.
bool output_draws();

// What terminfo says of the terminal type in TERM.
const terminfo::Capabilities &capabilities();

// The size of the output terminal, or 80x25 where it has none.
Size size();

// Events that signals recorded since the last call. After a continue, the
// terminal is taken again here first (in the background, the program stops
// there until it is in the foreground).
struct Events {
    bool resized = false;
    bool continued = false; // came back from a stop: redraw
    bool stop = false;      // Ctrl-Z: call suspend()
};
Events take_events();

// Gives the terminal back, stops the program, and takes the terminal again
// once the program is continued.
void suspend();

enum class Wait {
    key,     // a byte is waiting on the keyboard, or the keyboard is gone
    timeout, // the time ran out
    signal,  // a signal came: look at take_events()
};
// Waits for a key for at most timeout (nullptr: no limit), letting the
// recorded signals in. Without a keyboard, only the time and signals count.
Wait wait_key(const timespec *timeout);

// Waits for at most timeout, letting the recorded signals in; keys wait.
Wait wait_signal(const timespec *timeout);

// open(2) for reading, with the recorded signals let in while it waits (a
// FIFO waits for its writer); fails with EINTR when one came.
int open_for_reading(const char *name, int flags);

// Waits until fd has something to read, or a recorded signal comes.
Wait wait_readable(int fd);

bool has_keyboard();

// False only when the keyboard has surely had no input since the last
// wait_key (the kernel signals every input): then no key waits, and
// knowing it costs no system call.
bool key_may_wait();

enum class Read { byte, gone };
// Takes one byte from the keyboard after wait_key said one is there.
Read read_key(unsigned char &b);

// Writes all of data to standard output, through partial writes and signals.
// Returns false when the output has gone (EIO, EPIPE, ...); nothing is
// written after that.
bool write_out(std::string_view data);

} // namespace tty::terminal
