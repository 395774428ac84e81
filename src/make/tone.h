// The source's luminance turned into the tones the screen shows: the
// user's contrast, brightness, gamma and inversion, then 0..255 onto the
// screen's black .. light grey (0..0xAA).
#pragma once

#include "glyphs.h"
#include "options.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>

namespace make {

class ToneMap {
  public:
    explicit ToneMap(const Tone &t) {
        constexpr double full = 255.0;
        constexpr double middle = 0.5;
        for (std::size_t i = 0; i < table_.size(); ++i) {
            double v = static_cast<double>(i) / full;
            v = (v - middle) * t.contrast + middle + t.brightness;
            v = std::pow(std::clamp(v, 0.0, 1.0), 1.0 / t.gamma);
            if (t.invert) {
                v = 1.0 - v;
            }
            table_[i] = static_cast<float>(v * paper);
        }
    }

    void apply(std::span<const std::uint8_t> luma, std::span<float> out) const {
        std::transform(luma.begin(), luma.end(), out.begin(),
                       [this](std::uint8_t y) { return table_[y]; });
    }

  private:
    std::array<float, 256> table_{};
};

} // namespace make
