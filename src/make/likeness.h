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
    static constexpr float blur_truncate = 4.0F; // as scipy's gaussian_filter
    static constexpr float window_sigma = 1.5F;
    static constexpr float window_truncate = 3.5F; // as scikit-image's structural_similarity
    // The border where the window would leave the picture is not counted.
    static constexpr int window_reach = 5; // window_truncate * window_sigma, rounded

    std::array<double, 3> at_blur{};
    [[nodiscard]] double mean() const { return (at_blur[0] + at_blur[1] + at_blur[2]) / 3; }
};

// SSIM at a pixel from the windowed means, variances and covariance of
// the two pictures there, for tones 0..0xAA.
template <typename T> T ssim_at(T mean_a, T mean_b, T variance_a, T variance_b, T covariance) {
    constexpr T range = 0xAA;
    constexpr T c1 = (T(0.01) * range) * (T(0.01) * range);
    constexpr T c2 = (T(0.03) * range) * (T(0.03) * range);
    return ((2 * mean_a * mean_b + c1) * (2 * covariance + c2)) /
           ((mean_a * mean_a + mean_b * mean_b + c1) * (variance_a + variance_b + c2));
}

// Both pictures width x height, tones 0..0xAA.
Likeness likeness(std::span<const float> shown, std::span<const float> source, int width,
                  int height);

} // namespace make
