// Whole numbers on kaflo-render's and kaflo-make's command lines: decimal
// digits only (no sign, no space, nothing after), within bounds.
#pragma once

#include "failure.h"

#include <charconv>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>

namespace pc {

// The number text holds, or nothing when it is not one from low to high.
template <std::integral Number>
std::optional<Number> whole_number(std::string_view text, Number low, Number high) {
    Number n = 0;
    const char *const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, n);
    if (text.empty() || text.front() < '0' || text.front() > '9' || error != std::errc{} ||
        stop != end || n < low || n > high) {
        return std::nullopt;
    }
    return n;
}

// An option's whole number; throws a UsageError naming the option, its text
// and the bounds.
template <std::integral Number>
Number whole_option(std::string_view option, std::string_view text, Number low, Number high) {
    if (const std::optional<Number> n = whole_number(text, low, high)) {
        return *n;
    }
    throw UsageError(std::string(option) + " '" + std::string(text) + "': a whole number from " +
                     std::to_string(low) + " to " + std::to_string(high) + " is needed");
}

} // namespace pc
