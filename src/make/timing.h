// The player's timing: it pauses 1000 / fps milliseconds (whole ones)
// after each picture.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace make {

constexpr int default_fps = 10; // the player's, when it is given none
constexpr int ms_per_second = 1000;

constexpr int pause_ms(int fps) {
    return ms_per_second / fps;
}

// The fps whose pause comes nearest a frame's length at rate frames per
// second (of those as near, the nearest the rate).
inline int fps_for_rate(double rate) {
    if (!(rate > 0) || !std::isfinite(rate)) {
        return default_fps;
    }
    const double wanted = ms_per_second / rate;
    int best = 1;
    for (int fps = 2; fps <= ms_per_second; ++fps) {
        const double off = std::fabs(pause_ms(fps) - wanted);
        const double best_off = std::fabs(pause_ms(best) - wanted);
        if (off < best_off || (off == best_off && std::fabs(fps - rate) < std::fabs(best - rate))) {
            best = fps;
        }
    }
    return best;
}

// A time as people write it: "3600 s", "1.5 s", to the millisecond.
inline std::string seconds_said(double s) {
    std::string text(32, '\0');
    text.resize(static_cast<std::size_t>(std::snprintf(text.data(), text.size(), "%.3f", s)));
    while (text.back() == '0') {
        text.pop_back();
    }
    if (text.back() == '.') {
        text.pop_back();
    }
    return text + " s";
}

} // namespace make
