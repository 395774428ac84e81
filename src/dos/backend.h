// What a place the DOS machine runs in supplies: the keyboard, the clock,
// the presenting of the screen and the files. Everything else of the DOS
// services (the screen and its colours, printf, the text files' rules,
// sscanf) is the machine's own, in machine.cpp, the same everywhere.
//
// The back ends, side by side:
//   terminal_backend.cpp   a POSIX terminal (the player, kaflo), linked in:
//                          the program runs from its own main
//   recorder_backend.cpp   pictures handed to a recorder (kaflo-render)
//   web_backend.cpp        a web page's canvas, keys and timers
// The last two, and the tests' own, are given to each run (run_once in
// machine.h).
#pragma once

#include "pc/text_screen.h"
#include "pc/textfile.h"

#include <cstdint>
#include <memory>

namespace dos {

class Backend {
  public:
    Backend() = default;
    Backend(const Backend &) = delete;
    Backend &operator=(const Backend &) = delete;
    virtual ~Backend() = default;

    // clrscr: the start of a new screen. The back end may handle what came
    // meanwhile and send what has gathered; it returns the text mode the
    // screen is to have.
    virtual pc::ScreenSize before_clear(pc::TextScreen &screen) = 0;

    // delay: the screen is to be shown for ms milliseconds from now.
    virtual void pause(pc::TextScreen &screen, std::uint16_t ms) = 0;

    // kbhit: whether a key is waiting. Never waits, never takes it.
    virtual bool key_waiting() = 0;

    // getch: shows the screen, then takes one key, waiting for it; -1 where
    // there is no keyboard.
    virtual int take_key(pc::TextScreen &screen) = 0;

    // Whether a key can ever come. Where none can (the player with no
    // terminal to read keys from), a program that polls the keyboard again
    // having read nothing since its last poll would wait for ever: kbhit
    // reports a key then, and take_key must not wait.
    [[nodiscard]] virtual bool has_keyboard() const { return true; }

    // fopen of a file for reading: its reader, or nullptr with errno set.
    virtual std::unique_ptr<pc::TextReader> open(const char *name) = 0;
};

// The back end of the run (run_once), else the one the program is linked
// with; with neither, a DOS service has been called outside a run: that is
// told on stderr and the program aborted.
Backend &backend();

// The back end a program is linked with, for one that runs from its own main
// rather than in run_once: the terminal's (terminal_backend.cpp) for the
// player; none (nullptr, no_linked_backend.cpp) for every other program.
Backend *linked_backend();

} // namespace dos
