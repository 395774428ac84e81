// A line on standard error while a conversion runs, once it has taken
// about a second: the pictures done, of how many where the input says its
// length, and the time left. Written over itself with a carriage return,
// and wiped at the end.
#pragma once

#include <chrono>
#include <cstdio>
#include <optional>

namespace make {

class Progress {
  public:
    // shown: whether the line is wanted (standard error is a terminal, and
    // no player draws there from the animation on standard output).
    Progress(bool shown, std::optional<int> total);
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // After each picture.
    void done(int pictures);
    // Wipes the line, if it was shown.
    void end();

  private:
    using Clock = std::chrono::steady_clock;
    void show(int pictures, double elapsed);

    bool shown_;
    std::optional<int> total_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point last_{};
    int width_ = 0; // of the line last written
};

} // namespace make
