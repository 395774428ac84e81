// A Gaussian blur of a picture of floats, its edges mirrored (d c b a | a b
// c d, scipy's "reflect"), the kernel cut at truncate sigmas.
#pragma once

#include <span>
#include <vector>

namespace make {

// Where index i of a row of n falls when the row is mirrored at its ends.
int reflect(int i, int n);

// The Gaussian's weights, summing to 1, from -radius to radius, radius the
// nearest whole number to truncate sigmas.
std::vector<float> gaussian_kernel(float sigma, float truncate);

std::vector<float> gaussian_blur(std::span<const float> in, int width, int height, float sigma,
                                 float truncate);

// The means of the blocks of a picture blurred as above, each block_width x
// block_height pixels: each way the Gaussian and the block's box make one
// kernel, taken at the blocks only (width and height are whole blocks).
class BlockBlur {
  public:
    BlockBlur(int width, int height, int block_width, int block_height, float sigma,
              float truncate);

    // out: (width / block_width) x (height / block_height) means, row by row.
    void apply(std::span<const float> in, std::span<float> out);

  private:
    int width_;
    int height_;
    int block_width_;
    int block_height_;
    int radius_;
    std::vector<float> across_kernel_;
    std::vector<float> down_kernel_;
    std::vector<float> padded_;
    std::vector<float> line_;
};

} // namespace make
