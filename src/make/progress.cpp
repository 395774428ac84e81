/*
 * Keeps one line of progress on standard error, rewritten in place. done() is called after each
 * picture and mostly returns at once: it draws only when the run has lasted long enough and the
 * line before is old enough. show() builds the text, and end(), which the destructor calls too,
 * wipes it. They share width_, where 0 means that nothing is on the screen.
 */
#include "progress.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace make {
namespace {

constexpr double first_after = 1.0; // seconds: a quicker run shows nothing
constexpr double every = 0.25;      // seconds between two lines

// "1 min 5 s", "42 s".
std::string time_left(double seconds) {
    constexpr int minute = 60;
    // Rounded up before it is split, so 59.5 seconds reads "1 min 0 s" and not "60 s".
    const long s = std::lround(std::ceil(seconds));
    return s >= minute ? std::to_string(s / minute) + " min " + std::to_string(s % minute) + " s"
                       : std::to_string(s) + " s";
}

} // namespace

Progress::Progress(bool shown, std::optional<int> total) : shown_(shown), total_(total) {}

Progress::~Progress() {
    end();
}

void Progress::done(int pictures) {
    if (!shown_) {
        return;
    }
    const Clock::time_point now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    if (elapsed < first_after || std::chrono::duration<double>(now - last_).count() < every) {
        return;
    }
    last_ = now;
    show(pictures, elapsed);
}

void Progress::show(int pictures, double elapsed) {
    std::string line = "kaflo-make: " + std::to_string(pictures);
    // Once the count passes the total the input gave, the total is dropped from the line, as the
    // time left would come out negative.
    if (total_ && *total_ >= pictures) {
        // At the mean pace so far: 50 of 200 pictures in 10 seconds leave 150 at 0.2 seconds each,
        // 30 seconds.
        const double left = elapsed / pictures * (*total_ - pictures);
        line += " of " + std::to_string(*total_) + " pictures, " + time_left(left) + " left";
    } else {
        line += pictures == 1 ? " picture" : " pictures";
    }
    // Spaces over what a longer line before left.
    const int width = static_cast<int>(line.size());
    line.append(static_cast<std::size_t>(std::max(0, width_ - width)), ' ');
    // The width without the padding: those cells are blank already, and the next line need not
    // cover them.
    width_ = width;
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
}

void Progress::end() {
    if (width_ > 0) {
        std::fprintf(stderr, "\r%s\r", std::string(static_cast<std::size_t>(width_), ' ').c_str());
        std::fflush(stderr);
        // Makes a second call do nothing, as when the destructor follows an explicit end().
        width_ = 0;
    }
}

} // namespace make
