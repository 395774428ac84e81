/*
 * Prepares the runs that the pseudo-terminal reader carries out, and checks how they went. The
 * player and cat get the same mark and the same end of update, so their times cover the same
 * stretch of output. The rest puts text into files and carries terminal modes through a command
 * line as hex digits.
 */
#include "programs.h"

#include "process_io.h"
#include "tty/sequences.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace bench {

PtyRun player_run(const std::string &player, const std::filesystem::path &file,
                  std::string_view height, std::string_view rate) {
    PtyRun run;
    // The player takes its arguments by position: file, height, rate.
    run.argv = {player, file.string(), std::string(height), std::string(rate)};
    run.mark = last_picture_mark;
    run.end_after_mark = tty::seq::end_update;
    run.key_after_mark = any_key;
    // The output must not depend on where the benchmark is started: the
    // palette follows COLORTERM and NO_COLOR, erasing TERM's terminfo entry,
    // the glyphs the locale's character set. As in the xterm figures (xterm,
    // UTF-8), so that both get the same bytes.
    run.unset = {"COLORTERM", "NO_COLOR"};
    run.env = {"TERM=xterm", "LC_ALL=C.UTF-8"};
    return run;
}

// No key is set here, since cat ends by itself at the end of the file.
PtyRun cat_run(const std::filesystem::path &file, const std::optional<termios> &modes) {
    PtyRun run;
    run.argv = {"cat", file.string()};
    run.modes = modes;
    run.mark = last_picture_mark;
    run.end_after_mark = tty::seq::end_update;
    return run;
}

PtyResult run_checked(const PtyRun &run) {
    PtyResult r = run_in_pty(run);
    // The time stays at -1 when the mark or the end of its update never came, so a clean exit
    // alone is not enough.
    if (r.seconds_to_mark < 0 || !r.exited_cleanly()) {
        throw std::runtime_error(run.argv[0] + " did not show the whole animation and end well");
    }
    return r;
}

void write_file(const std::filesystem::path &path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // The stream may still hold the text in its buffer after write, so a full disk may only show
    // at the flush.
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::string modes_to_hex(const termios &modes) {
    constexpr std::string_view digits = "0123456789abcdef";
    unsigned char bytes[sizeof modes];
    // The digits are the structure's raw bytes in memory order, 0x1f giving "1f", so they fit only
    // a program with the same termios layout.
    std::memcpy(bytes, &modes, sizeof modes);
    std::string hex;
    for (const unsigned char b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 0xF];
    }
    return hex;
}

termios modes_from_hex(std::string_view hex) {
    termios modes{};
    // Checked first, so that every two-digit substr below lies within the text.
    if (hex.size() != 2 * sizeof modes) {
        throw std::runtime_error("terminal modes of the wrong size");
    }
    unsigned char bytes[sizeof modes];
    for (std::size_t i = 0; i < sizeof modes; ++i) {
        bytes[i] =
            static_cast<unsigned char>(std::stoi(std::string(hex.substr(2 * i, 2)), nullptr, 16));
    }
    std::memcpy(&modes, bytes, sizeof modes);
    return modes;
}

} // namespace bench
