// The DOS machine with a recorder in place of a terminal: the back end of
// kaflo-render. The screen is kept in memory only, each delay ends a
// picture of that many milliseconds, no key is ever waiting, and the key
// the program waits for at the end is taken at once.
#pragma once

#include "pc/text_screen.h"

#include <cstdint>

namespace dos {

// Where the pictures of a recorded run go as the program shows them.
class Recorder {
  public:
    virtual ~Recorder() = default;

    // The screen holds a picture, shown for ms milliseconds. (Not const: a
    // terminal view takes the bells it rang.)
    virtual void picture(pc::TextScreen &screen, std::uint32_t ms) = 0;

    // False once the recorder has all it needs: the program is then told a
    // key is waiting, and stops as it does at a key.
    [[nodiscard]] virtual bool wants_more() const { return true; }
};

struct RecordedRun {
    int status = 0;
    int open_error = 0; // errno of the last open that failed
    bool read_error = false;
    // The last screen recorded: the banner, with keep_banner; else the
    // screen as it stood when the key was taken.
    pc::TextScreen last;
};

// Runs program(argc, argv) on a fresh machine, its pictures handed to
// recorder. With keep_banner the screens after the key are recorded too.
RecordedRun record(int (*program)(int, char **), int argc, char **argv, Recorder &recorder,
                   bool keep_banner);

} // namespace dos
