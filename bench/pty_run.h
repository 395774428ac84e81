// Runs a program in a pseudo-terminal of its own and reads everything it
// shows as fast as it comes, noting when given texts arrive.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

struct PtyRun {
    std::vector<std::string> argv; // argv[0] is the path of the program
    int cols = 80;
    int rows = 25;
    // The run is over for the timing once this text has arrived.
    std::string_view mark;
    // Written to the terminal once the mark has arrived (a key for the player).
    std::string_view key_after_mark;
    // Every arrival of this text up to the mark is timed, e.g. the start of
    // each picture.
    std::string_view timed_text;
    // Read at a real-time priority (when allowed), so that the timing of
    // arrivals shows the program's delays and not the reader's.
    bool prompt_reader = false;
    // Extra environment entries, "NAME=value".
    std::vector<std::string> env;
};

struct PtyResult {
    double seconds_to_mark = -1;        // from the start until the mark arrived; -1: never
    std::vector<double> timed_arrivals; // seconds from the start, one per arrival
    std::uint64_t bytes_read = 0;
    int exit_status = -1;       // as from waitpid
    long max_rss_kib = 0;       // of the program alone
    bool read_promptly = false; // prompt_reader was asked for and granted
};

// Throws std::runtime_error when the program cannot be started.
PtyResult run_in_pty(const PtyRun &run);

// Counts the places where a text occurs in a stream fed in pieces,
// including those that straddle two pieces.
class StreamFinder {
  public:
    explicit StreamFinder(std::string_view needle) : needle_(needle) {}
    // Calls found() once for every occurrence that ends in this piece.
    template <typename F> void feed(std::string_view piece, F &&found);

  private:
    std::string needle_;
    std::string carry_; // the end of the stream so far, shorter than the needle
};

template <typename F> void StreamFinder::feed(std::string_view piece, F &&found) {
    if (needle_.empty()) {
        return;
    }
    // Matches that straddle the previous piece and this one.
    if (!carry_.empty()) {
        std::string joint = carry_;
        joint.append(piece.substr(0, std::min(piece.size(), needle_.size() - 1)));
        for (std::size_t at = joint.find(needle_); at != std::string::npos;
             at = joint.find(needle_, at + 1)) {
            found();
        }
    }
    for (std::size_t at = piece.find(needle_); at != std::string_view::npos;
         at = piece.find(needle_, at + 1)) {
        found();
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
