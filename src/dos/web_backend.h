// The DOS machine in a web page: the back end of the player compiled to
// WebAssembly. The page (src/web/) draws the pictures, keeps the clock and
// the keys, and fetches the file; this side holds the program's rules for
// them: which pictures are shown, what a key waiting means, and how a run
// is cut short when the page starts over (a seek, a new file).
#pragma once

#include "pc/text_screen.h"
#include "pc/textfile.h"

#include <cstdint>
#include <memory>

namespace dos {

class Page {
  public:
    Page() = default;
    Page(const Page &) = delete;
    Page &operator=(const Page &) = delete;
    virtual ~Page() = default;

    // True once the run is to end as soon as it can: every wait of the
    // program then ends at once, a key is always waiting, files end.
    [[nodiscard]] virtual bool stopping() = 0;

    // Picture number (from 1) stands on the screen for ms milliseconds:
    // shows it and returns when its time is up on the page's clock.
    virtual void picture(const pc::TextScreen &screen, int number, std::uint16_t ms) = 0;

    // Whether a key is waiting, without taking it.
    [[nodiscard]] virtual bool key_waiting() = 0;

    // The program waits for a key with the screen of picture number (0
    // before any): shows it, then takes a key, waiting for one (or for
    // stopping(), giving -1).
    virtual int take_key(const pc::TextScreen &screen, int number) = 0;

    // The file's bytes as they come, or nullptr when it cannot be read.
    virtual std::unique_ptr<pc::ByteSource> open(const char *name) = 0;
};

struct PageRun {
    int status = 0;
    int pictures = 0; // pictures the program showed, drawn or not
    bool read_error = false;
    pc::TextScreen last; // the screen as the program left it
};

// Runs program(argc, argv) on a fresh machine in page. The pictures before
// first_shown are neither drawn nor waited for: the run gets to the screen
// of picture first_shown as fast as it can (a seek). The run's first
// picture is number first_number: a run on the file from where that
// picture's reads begin.
PageRun run_on_page(int (*program)(int, char **), int argc, char **argv, Page &page,
                    int first_shown, int first_number = 1);

} // namespace dos
