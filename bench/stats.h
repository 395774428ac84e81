// Small summaries of repeated measurements.
#pragma once

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace bench {

struct Summary {
    double median = 0;
    double min = 0;
    double max = 0;
};

// Throws on an empty list, which has no median. An even count averages the two middle values: 1,
// 2, 3, 10 give 2.5.
inline Summary summarize(std::vector<double> v) {
    if (v.empty()) {
        throw std::logic_error("no measurement to summarize");
    }
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return {n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back()};
}

// Throws on an empty list as well, through summarize().
inline double median(std::vector<double> v) {
    return summarize(std::move(v)).median;
}

inline const char *verdict(bool met) {
    return met ? "met" : "NOT MET";
}

} // namespace bench
