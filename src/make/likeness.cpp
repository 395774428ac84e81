/*
 * Scores two pictures of one size against each other, on copies held as float images. Each blur in
 * turn is laid over both, and the blurred pair goes to the mean SSIM; at the tone's blur the same
 * pair also gives the mean squared difference and, from that, the PSNR. Nothing is kept between
 * calls.
 */
#include "likeness.h"

#include "blur.h"

namespace make {
namespace {

static_assert(Likeness::window_reach ==
              static_cast<int>(Likeness::window_truncate * Likeness::window_sigma + 0.5F));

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
    const auto window = [&](const Image &v) {
        return gaussian_blur(v, width, height, Likeness::window_sigma, Likeness::window_truncate);
    };
    // The variances and the covariance are the mean of the products less the product of the means:
    // under equal weights, half 0 and half 100 has mean 50 and mean square 5000, so variance 2500.
    const Image ma = window(a);
    const Image mb = window(b);
    const Image maa = window(aa);
    const Image mbb = window(bb);
    const Image mab = window(ab);
    const int pad = Likeness::window_reach;
    double total = 0;
    long count = 0;
    // A 16x16 picture counts its inner 6x6 pixels; one of 10 or fewer on a side counts none and
    // scores 1.0 instead of dividing by zero.
    for (int y = pad; y < height - pad; ++y) {
        for (int x = pad; x < width - pad; ++x) {
            const auto i = static_cast<std::size_t>(y * width + x);
            const double ua = ma[i];
            const double ub = mb[i];
            total += ssim_at(ua, ub, maa[i] - ua * ua, mbb[i] - ub * ub, mab[i] - ua * ub);
            ++count;
        }
    }
    return count > 0 ? total / static_cast<double>(count) : 1.0;
}

double squared_differences(const Image &a, const Image &b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = double{a[i]} - b[i];
        sum += d * d;
    }
    return sum;
}

} // namespace

Likeness likeness(std::span<const float> shown, std::span<const float> source, int width,
                  int height) {
    const Image a(shown.begin(), shown.end());
    const Image b(source.begin(), source.end());
    Likeness l;
    for (std::size_t i = 0; i < Likeness::blurs.size(); ++i) {
        const float s = Likeness::blurs[i];
        const Image blurred_a = gaussian_blur(a, width, height, s, Likeness::blur_truncate);
        const Image blurred_b = gaussian_blur(b, width, height, s, Likeness::blur_truncate);
        l.at_blur[i] = ssim(blurred_a, blurred_b, width, height);
        // Exact comparison of floats holds here: the header asserts that one of the blurs equals
        // this constant.
        if (s == Likeness::tone_blur) {
            l.tone_error =
                squared_differences(blurred_a, blurred_b) / static_cast<double>(a.size());
            l.tone = psnr(l.tone_error);
        }
    }
    return l;
}

} // namespace make
