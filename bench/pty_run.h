// Runs a program in a pseudo-terminal of its own (the tests' launcher,
// tests/support/pty_process.h) and reads everything it shows as fast as it
// comes, noting when given texts arrive. Every program measured (the
// player, cat, asciinema) is read by this one reader.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <termios.h>
#include <type_traits>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

struct PtyRun {
    std::vector<std::string> argv; // argv[0] is the program, looked up in PATH
    int cols = 80;
    int rows = 25;
    // The terminal's modes from its creation on; without them, the kernel's
    // defaults for a new pty (output processing on, canonical, echo).
    std::optional<termios> modes;
    // The run is over for the timing once this text has arrived, and then
    // end_after_mark after it (when not empty).
    std::string_view mark;
    std::string_view end_after_mark;
    // Written to the terminal once the run is over for the timing (a key
    // for the player).
    std::string_view key_after_mark;
    // Every arrival of this text up to the mark is timed, e.g. the start of
    // each picture.
    std::string_view timed_text;
    // Read at a real-time priority (when allowed), so that the timing of
    // arrivals shows the program's delays and not the reader's.
    bool prompt_reader = false;
    // Keep every byte read, in PtyResult::output.
    bool capture = false;
    // Every byte read is written on to this descriptor first (-1: none),
    // e.g. to a terminal emulator.
    int relay_fd = -1;
    // Called once the run is over for the timing; seconds_to_mark is taken
    // when it returns, e.g. once the emulator has answered a query.
    std::function<void()> at_mark;
    // Extra environment entries, "NAME=value"; names in unset are removed.
    std::vector<std::string> env;
    std::vector<std::string> unset;
};

struct PtyResult {
    double seconds_to_mark = -1;        // from the start until the mark arrived; -1: never
    std::vector<double> timed_arrivals; // seconds from the start, one per arrival
    std::uint64_t bytes_read = 0;
    std::string output;   // every byte read, when captured
    int exit_status = -1; // as from waitpid
    // The program's peak resident memory when the mark came (VmHWM, from
    // /proc): that of its own image alone. wait4's ru_maxrss would not do:
    // it keeps the peak of the benchmark's own memory, which the program
    // started from as a fork.
    long peak_rss_kib = -1;
    double user_seconds = 0; // CPU time of the program and what it waited for
    double system_seconds = 0;
    bool read_promptly = false; // prompt_reader was asked for and granted
    // The terminal's modes as the program had set them when the mark came.
    std::optional<termios> modes_at_mark;

    [[nodiscard]] double cpu_seconds() const { return user_seconds + system_seconds; }
    [[nodiscard]] bool exited_cleanly() const;
};

// Throws std::runtime_error when the program cannot be started.
PtyResult run_in_pty(const PtyRun &run);

// The flags of modes that concern output, as stty names them: "-opost
// -icanon -echo" and the like.
std::string describe_modes(const termios &modes);

// Counts the places where a text occurs in a stream fed in pieces,
// including those that straddle two pieces.
class StreamFinder {
  public:
    explicit StreamFinder(std::string_view needle) : needle_(needle) {}
    // Calls found(end) once for every occurrence that ends in this piece,
    // end being the offset in the piece just past it (found() when it takes
    // no argument).
    template <typename F> void feed(std::string_view piece, F &&found);

  private:
    template <typename F> static void report(F &found, std::size_t end) {
        if constexpr (std::is_invocable_v<F &, std::size_t>) {
            found(end);
        } else {
            found();
        }
    }

    std::string needle_;
    std::string carry_; // the end of the stream so far, shorter than the needle
};

template <typename F> void StreamFinder::feed(std::string_view piece, F &&found) {
    if (needle_.empty()) {
        return;
    }
    // Matches that straddle the previous piece and this one: they start in
    // the carry, so none of them is found again in the piece alone.
    if (!carry_.empty()) {
        std::string joint = carry_;
        joint.append(piece.substr(0, std::min(piece.size(), needle_.size() - 1)));
        for (std::size_t at = joint.find(needle_); at != std::string::npos;
             at = joint.find(needle_, at + 1)) {
            report(found, at + needle_.size() - carry_.size());
        }
    }
    for (std::size_t at = piece.find(needle_); at != std::string_view::npos;
         at = piece.find(needle_, at + 1)) {
        report(found, at + needle_.size());
    }
    const std::size_t keep = needle_.size() - 1;
    if (piece.size() >= keep) {
        carry_.assign(piece.substr(piece.size() - keep));
    } else {
        carry_.append(piece);
        if (carry_.size() > keep) {
            carry_.erase(0, carry_.size() - keep);
        }
    }
}

} // namespace bench
