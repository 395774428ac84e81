// How like its source a picture looks, two ways, on the screen's pixels and
// the source's tones (0..0xAA both):
//
// - the tone: the PSNR (data range 0xAA) of the two, each blurred by a
//   Gaussian of sigma 4 pixels: the picture as seen from a normal distance;
// - the structure: SSIM (Wang et al., its Gaussian window of sigma 1.5, no
//   sample covariance, the constants for the range 0xAA) of the two, each
//   blurred by sigma 2: a shading's texture is gone, a cell's edges kept.
//
// Beside them the figure kaflo-make had before: the mean SSIM after blurs
// of sigma 1, 2 and 4, which forgives tone (flat paper over a mid grey
// scores 0.8). bench/make_measure.py computes all three with scikit-image.
#pragma once

#include <array>
#include <cmath>
#include <span>
#include <vector>

namespace make {

struct Likeness {
    static constexpr std::array<float, 3> blurs = {1.0F, 2.0F, 4.0F}; // the old figure's
    static constexpr float structure_blur = 2.0F;
    static constexpr float tone_blur = 4.0F;
    static constexpr float blur_truncate = 4.0F; // as scipy's gaussian_filter
    static constexpr float window_sigma = 1.5F;
    static constexpr float window_truncate = 3.5F; // as scikit-image's structural_similarity
    // The border where the window would leave the picture is not counted.
    static constexpr int window_reach = 5; // window_truncate * window_sigma, rounded

    double tone = 0;                 // dB
    double tone_error = 0;           // its mean squared difference, of which the PSNR is taken
    std::array<double, 3> at_blur{}; // SSIM after each of blurs
    [[nodiscard]] double structure() const { return at_blur[1]; }
    [[nodiscard]] double old() const { return (at_blur[0] + at_blur[1] + at_blur[2]) / 3; }
};

static_assert(Likeness::blurs[1] == Likeness::structure_blur);
static_assert(Likeness::blurs[2] == Likeness::tone_blur);

// SSIM at a pixel from the windowed means, variances and covariance of
// the two pictures there, for tones 0..0xAA.
template <typename T> T ssim_at(T mean_a, T mean_b, T variance_a, T variance_b, T covariance) {
    constexpr T range = 0xAA;
    constexpr T c1 = (T(0.01) * range) * (T(0.01) * range);
    constexpr T c2 = (T(0.03) * range) * (T(0.03) * range);
    return ((2 * mean_a * mean_b + c1) * (2 * covariance + c2)) /
           ((mean_a * mean_a + mean_b * mean_b + c1) * (variance_a + variance_b + c2));
}

// The PSNR of pictures whose squared differences come to mean_square a
// pixel, for tones 0..0xAA (as scikit-image: infinite when equal).
inline double psnr(double mean_square) {
    constexpr double range = 0xAA;
    constexpr double decibel = 10;
    return decibel * std::log10(range * range / mean_square);
}

// Both pictures width x height, tones 0..0xAA.
Likeness likeness(std::span<const float> shown, std::span<const float> source, int width,
                  int height);

} // namespace make
