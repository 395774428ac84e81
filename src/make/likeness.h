// How like its source a picture looks: SSIM (Wang et al., its Gaussian
// window of sigma 1.5, the constants for the screen's range 0..0xAA) of the
// screen's pixels and the source's tones, both seen from three distances:
// blurred by Gaussians of sigma 1, 2 and 4 pixels. The figure is the mean
// of the three. bench/make_bench.py computes the same with scikit-image.
#pragma once

#include <array>
#include <span>
#include <vector>

namespace make {

struct Likeness {
    static constexpr std::array<float, 3> blurs = {1.0F, 2.0F, 4.0F};
    std::array<double, 3> at_blur{};
    [[nodiscard]] double mean() const { return (at_blur[0] + at_blur[1] + at_blur[2]) / 3; }
};

// Both pictures width x height, tones 0..0xAA.
Likeness likeness(std::span<const float> shown, std::span<const float> source, int width,
                  int height);

} // namespace make
