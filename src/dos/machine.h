// The DOS machine: the state behind the services of dos.h that every back
// end shares. One program runs on it at a time, on the back end its run is
// given (run_once) or else the one it is linked with (backend.h).
#pragma once

#include "backend.h"
#include "dos.h"

#include "pc/attr.h"
#include "pc/text_screen.h"
#include "pc/textfile.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace dos {

struct FILE {
    explicit FILE(std::unique_ptr<pc::TextReader> r) : reader(std::move(r)) {}
    std::unique_ptr<pc::TextReader> reader;
};

struct Machine {
    pc::TextScreen screen;
    pc::attr::Attr attr = pc::attr::start;
    bool terminal_colours = true; // no colour set yet: the console's own
    // Closed when the machine goes, as the C run-time's streams at exit.
    std::vector<std::unique_ptr<FILE>> files;
    // The string the last fgets stored and its length, which the reader
    // found as it read: printf("%s") of it takes the length from here rather
    // than looking for its end again. The program prints a line as it read
    // it (this one does), not after changing it.
    const char *line = nullptr;
    std::size_t line_length = 0;
    // For a program that waits for a key where none can come: whether it
    // has polled the keyboard, and read from a file since its last poll.
    bool polled = false;
    bool read_since_poll = false;
};

Machine &machine();

// Whether a file the program opened has met a read error.
[[nodiscard]] bool read_error_met();

// What one run of a program on the machine left.
struct ProgramRun {
    int status = 0;
    bool read_error = false; // a file the program read met an error
    pc::TextScreen last;     // the screen as the program left it
};

// Runs program(argc, argv) once on a fresh machine (the screen blank, the
// colours the console's, no file open) whose back end is backend until it
// returns; the files are closed after, as at the program's exit. One run at
// a time.
ProgramRun run_once(int (*program)(int, char **), int argc, char **argv, Backend &backend);

// Opens fd (now the reader's) as a text file: nullptr with errno EISDIR
// when it is a directory.
std::unique_ptr<pc::TextReader> open_reader(int fd, pc::TextReader::Waiter wait = nullptr);

} // namespace dos
