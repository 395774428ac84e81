/*
 * Blurs pictures in two one-way passes, since a Gaussian splits into one across and one down.
 * gaussian_blur gives every pixel, across first and then down. BlockBlur folds the averaging over
 * a block into its kernels when built, so apply goes down and then across at the block positions
 * alone. Both take their weights from gaussian_kernel and their edges from reflect. apply works in
 * buffers the object owns, so one BlockBlur serves one call at a time.
 */
#include "blur.h"

#include <cmath>

namespace make {

// The mirrored row repeats every 2n, so an index any number of rows away is first brought into
// 0..2n-1, then its upper half is folded back. With n 4, -1 becomes 7 and then 0, and 4 becomes 3:
// the edge value appears twice. n must be above 0.
int reflect(int i, int n) {
    const int period = 2 * n;
    i %= period;
    if (i < 0) {
        i += period;
    }
    return i < n ? i : period - 1 - i;
}

std::vector<float> gaussian_kernel(float sigma, float truncate) {
    // Adding a half before the cut rounds to nearest: sigma 2 and truncate 4 give radius 8, so 17
    // weights. sigma must be above 0, as it divides below.
    const int radius = static_cast<int>(truncate * sigma + 0.5F);
    std::vector<float> kernel(static_cast<std::size_t>(2 * radius + 1));
    float sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        const float w = std::exp(-0.5F * static_cast<float>(i * i) / (sigma * sigma));
        kernel[static_cast<std::size_t>(i + radius)] = w;
        sum += w;
    }
    // The cut tails would leave the sum short; dividing by it keeps a flat area at its own value.
    for (float &w : kernel) {
        w /= sum;
    }
    return kernel;
}

namespace {

// The Gaussian followed by the mean of a box of n: n + 2 radius taps.
std::vector<float> with_box(const std::vector<float> &gaussian, int n) {
    // Every shift of the Gaussian over the box is kept, so the length grows by n - 1. Weights
    // 0.25, 0.5, 0.25 with n 2 become 0.125, 0.375, 0.375, 0.125, which still sum to 1.
    std::vector<float> k(gaussian.size() + static_cast<std::size_t>(n) - 1, 0.0F);
    for (std::size_t m = 0; m < k.size(); ++m) {
        for (int x = 0; x < n; ++x) {
            const auto i = static_cast<std::ptrdiff_t>(m) - x;
            if (i >= 0 && i < static_cast<std::ptrdiff_t>(gaussian.size())) {
                k[m] += gaussian[static_cast<std::size_t>(i)] / static_cast<float>(n);
            }
        }
    }
    return k;
}

} // namespace

BlockBlur::BlockBlur(int width, int height, int block_width, int block_height, float sigma,
                     float truncate)
    : width_(width), height_(height), block_width_(block_width), block_height_(block_height) {
    const std::vector<float> g = gaussian_kernel(sigma, truncate);
    radius_ = static_cast<int>(g.size() / 2);
    across_kernel_ = with_box(g, block_width);
    down_kernel_ = with_box(g, block_height);
    // Just enough for the last block: it starts at width - block_width and reads block_width + 2
    // radius_ values, ending at width + 2 radius_.
    padded_.resize(static_cast<std::size_t>(width + 2 * radius_));
    line_.resize(static_cast<std::size_t>(width));
}

void BlockBlur::apply(std::span<const float> in, std::span<float> out) {
    const auto blocks_across = static_cast<std::size_t>(width_ / block_width_);
    const auto bw = static_cast<std::size_t>(block_width_);
    const auto w = static_cast<std::size_t>(width_);
    const auto r = static_cast<std::size_t>(radius_);
    const int blocks_down = height_ / block_height_;
    for (int j = 0; j < blocks_down; ++j) {
        // Down first, at the block rows only and every pixel across (a loop
        // over a row for each tap, which vectorizes)...
        std::fill(line_.begin(), line_.end(), 0.0F);
        for (std::size_t m = 0; m < down_kernel_.size(); ++m) {
            // Tap 0 lies radius_ rows above the block's first row. For the top block with radius_
            // 8 that is row -8, mirrored to row 7 if the picture has at least 8 rows.
            const int y = reflect(j * block_height_ + static_cast<int>(m) - radius_, height_);
            const float k = down_kernel_[m];
            const float *from = in.data() + static_cast<std::size_t>(y) * w;
            for (std::size_t x = 0; x < w; ++x) {
                line_[x] += k * from[x];
            }
        }
        // ...then across, the row's edges mirrored, at the blocks only.
        std::copy(line_.begin(), line_.end(), padded_.begin() + static_cast<std::ptrdiff_t>(r));
        for (std::size_t i = 1; i <= r; ++i) {
            padded_[r - i] = line_[static_cast<std::size_t>(reflect(-static_cast<int>(i), width_))];
            padded_[r + w - 1 + i] =
                line_[static_cast<std::size_t>(reflect(width_ - 1 + static_cast<int>(i), width_))];
        }
        float *to = out.data() + static_cast<std::size_t>(j) * blocks_across;
        for (std::size_t b = 0; b < blocks_across; ++b) {
            // Index b * bw in padded_ is pixel b * bw - r of the row, so the kernel's first tap
            // already lines up.
            const float *from = padded_.data() + b * bw;
            float v = 0;
            for (std::size_t m = 0; m < across_kernel_.size(); ++m) {
                v += across_kernel_[m] * from[m];
            }
            to[b] = v;
        }
    }
}

std::vector<float> gaussian_blur(std::span<const float> in, int width, int height, float sigma,
                                 float truncate) {
    const std::vector<float> kernel = gaussian_kernel(sigma, truncate);
    const int radius = static_cast<int>(kernel.size() / 2);
    const auto w = static_cast<std::size_t>(width);
    std::vector<float> across(in.size());
    std::vector<float> padded(w + 2 * static_cast<std::size_t>(radius));
    for (int y = 0; y < height; ++y) {
        const float *row = in.data() + static_cast<std::size_t>(y) * w;
        // Mirroring is done once per row here, so the loop over the taps needs no edge test.
        for (int x = -radius; x < width + radius; ++x) {
            padded[static_cast<std::size_t>(x + radius)] = row[reflect(x, width)];
        }
        float *out = across.data() + static_cast<std::size_t>(y) * w;
        for (std::size_t x = 0; x < w; ++x) {
            float v = 0;
            for (std::size_t i = 0; i < kernel.size(); ++i) {
                v += kernel[i] * padded[x + i];
            }
            out[x] = v;
        }
    }
    // Starts at zero, for the pass below adds whole rows into it, one tap at a time.
    std::vector<float> out(in.size(), 0.0F);
    for (int y = 0; y < height; ++y) {
        float *to = out.data() + static_cast<std::size_t>(y) * w;
        for (int i = -radius; i <= radius; ++i) {
            const float k = kernel[static_cast<std::size_t>(i + radius)];
            const float *from =
                across.data() + static_cast<std::size_t>(reflect(y + i, height)) * w;
            for (std::size_t x = 0; x < w; ++x) {
                to[x] += k * from[x];
            }
        }
    }
    return out;
}

} // namespace make
