#include "likeness.h"

#include "blur.h"
#include "glyphs.h"

#include <cmath>

namespace make {
namespace {

constexpr float window_sigma = 1.5F;
constexpr float window_truncate = 3.5F; // as scikit-image's structural_similarity
constexpr float blur_truncate = 4.0F;   // as scipy's gaussian_filter
constexpr double k1 = 0.01;
constexpr double k2 = 0.03;

using Image = std::vector<float>;

double ssim(const Image &a, const Image &b, int width, int height) {
    Image aa(a.size());
    Image bb(a.size());
    Image ab(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        aa[i] = a[i] * a[i];
        bb[i] = b[i] * b[i];
        ab[i] = a[i] * b[i];
    }
    const Image ma = gaussian_blur(a, width, height, window_sigma, window_truncate);
    const Image mb = gaussian_blur(b, width, height, window_sigma, window_truncate);
    const Image maa = gaussian_blur(aa, width, height, window_sigma, window_truncate);
    const Image mbb = gaussian_blur(bb, width, height, window_sigma, window_truncate);
    const Image mab = gaussian_blur(ab, width, height, window_sigma, window_truncate);
    const double range = paper;
    const double c1 = (k1 * range) * (k1 * range);
    const double c2 = (k2 * range) * (k2 * range);
    // The border where the window leaves the picture is not counted.
    const int pad = static_cast<int>(window_truncate * window_sigma + 0.5F);
    double total = 0;
    long count = 0;
    for (int y = pad; y < height - pad; ++y) {
        for (int x = pad; x < width - pad; ++x) {
            const auto i = static_cast<std::size_t>(y * width + x);
            const double ua = ma[i];
            const double ub = mb[i];
            const double va = maa[i] - ua * ua;
            const double vb = mbb[i] - ub * ub;
            const double cov = mab[i] - ua * ub;
            total +=
                ((2 * ua * ub + c1) * (2 * cov + c2)) / ((ua * ua + ub * ub + c1) * (va + vb + c2));
            ++count;
        }
    }
    return count > 0 ? total / static_cast<double>(count) : 1.0;
}

} // namespace

Likeness likeness(std::span<const float> shown, std::span<const float> source, int width,
                  int height) {
    const Image a(shown.begin(), shown.end());
    const Image b(source.begin(), source.end());
    Likeness l;
    for (std::size_t i = 0; i < Likeness::blurs.size(); ++i) {
        l.at_blur[i] =
            ssim(gaussian_blur(a, width, height, Likeness::blurs[i], blur_truncate),
                 gaussian_blur(b, width, height, Likeness::blurs[i], blur_truncate), width, height);
    }
    return l;
}

} // namespace make
