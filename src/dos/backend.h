// What a place the DOS machine runs in supplies: the keyboard, the clock,
// the presenting of the screen and the files. Everything else of the DOS
// services (the screen and its colours, printf, the text files' rules,
// sscanf) is the machine's own, in machine.cpp, the same everywhere.
//
// Each program links exactly one back end, which defines backend():
//   terminal_backend.cpp   a POSIX terminal (the player, kaflo)
//   recorder_backend.cpp   pictures handed to a recorder (kaflo-render)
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

    // fopen of a file for reading: its reader, or nullptr with errno set.
    virtual std::unique_ptr<pc::TextReader> open(const char *name) = 0;
};

// The back end of this program.
Backend &backend();

} // namespace dos
