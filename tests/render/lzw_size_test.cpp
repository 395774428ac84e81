// The LZW cost that chooses how a frame is written, against what giflib
// really writes for the same pixels.
#include "lzw_size.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace render {
namespace {

// The palette of 16 is the range each pixel value must stay within, which is why the noise and the
// patterns below are taken modulo colours or built from small constants.
constexpr int bits_per_pixel = 4;
constexpr int colours = 1 << bits_per_pixel;

// The write callback of giflib: UserData is the vector handed to EGifOpen, and returning n reports
// the whole block as written. Any other count would be taken as a failed write.
int append(GifFileType *gif, const GifByteType *bytes, int n) {
    auto *out = static_cast<std::vector<std::uint8_t> *>(gif->UserData);
    out->insert(out->end(), bytes, bytes + n);
    return n;
}

// The bytes of LZW data giflib writes for one image of these pixels (the
// lengths of its data sub-blocks, added up).
std::size_t giflib_bytes(std::vector<std::uint8_t> pixels, int width) {
    std::vector<std::uint8_t> out;
    int error = 0;
    GifFileType *gif = EGifOpen(&out, append, &error);
    std::vector<GifColorType> palette(colours);
    ColorMapObject *map = GifMakeMapObject(colours, palette.data());
    // The division drops a remainder, so width must divide the number of pixels.
    const int height = static_cast<int>(pixels.size()) / width;
    EGifPutScreenDesc(gif, width, height, 8, 0, map);
    // giflib took its own copy of the map with the screen descriptor, so this one can be freed
    // before the image is written.
    GifFreeMapObject(map);
    EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
    for (int y = 0; y < height; ++y) {
        EGifPutLine(gif, pixels.data() + static_cast<std::size_t>(y) * width, width);
    }
    EGifCloseFile(gif, &error);
    // Header 6, screen 7, palette 3 x 16, image descriptor 10, code size 1.
    std::size_t at = 6 + 7 + 3 * colours + 10 + 1;
    std::size_t lzw = 0;
    // Each sub-block is a length byte and that many data bytes, and a zero length ends the list.
    // Lengths 255 and 45 add up to 300, without the two length bytes; the file's trailer is not
    // reached.
    while (at < out.size() && out[at] != 0) {
        lzw += out[at];
        at += 1 + out[at];
    }
    return lzw;
}

TEST(LzwSize, CountsWhatGiflibWrites) {
    struct Case {
        std::string what;
        std::vector<std::uint8_t> pixels;
    };
    std::vector<std::uint8_t> noise(200'000);
    std::uint32_t seed = 12345;
    for (auto &p : noise) {
        // The unsigned product wraps by design. The upper half of the seed is used because the low
        // bits of such a generator repeat after a short run.
        seed = seed * 1103515245 + 12345;
        p = static_cast<std::uint8_t>((seed >> 16) % colours);
    }
    std::vector<std::uint8_t> art(200'000);
    for (std::size_t i = 0; i < art.size(); ++i) {
        // The ninth column of every nine and the top three rows of every sixteen hold 7, and the
        // rest cycles through 0, 1, 2. Pixel 2164 is row 3, column 4, so it gets 2164 % 3 = 1.
        art[i] = static_cast<std::uint8_t>((i % 720) % 9 == 8 || (i / 720) % 16 < 3 ? 7 : i % 3);
    }
    const std::vector<Case> cases = {
        {"one colour", std::vector<std::uint8_t>(200'000, 7)},
        {"noise", noise},
        {"a pattern", art},
        {"short", {1, 2, 3, 1, 2, 3, 1, 2, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LzwSize lzw(bits_per_pixel);
        // A part of a byte still takes a whole one: 17 bits become 3 bytes.
        const std::uint64_t bytes = (lzw.bits(c.pixels) + 7) / 8;
        const std::size_t real = giflib_bytes(c.pixels, c.pixels.size() % 720 == 0 ? 720 : 1);
        EXPECT_NEAR(static_cast<double>(bytes), static_cast<double>(real),
                    1.0 + 0.01 * static_cast<double>(real));
    }
}

// One counter serves all the calls, so a result must not depend on the calls before it. Cut at
// half, the count has to end above the limit yet below the full cost, which shows that it stopped
// early; a limit equal to the cost is not passed, so the result is exact.
TEST(LzwSize, StopsPastTheLimit) {
    LzwSize lzw(bits_per_pixel);
    std::vector<std::uint8_t> pixels(10'000);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<std::uint8_t>((i * 7 + i / 13) % colours);
    }
    const std::uint64_t all = lzw.bits(pixels);
    EXPECT_GT(lzw.bits(pixels, all / 2), all / 2);
    EXPECT_LT(lzw.bits(pixels, all / 2), all);
    EXPECT_EQ(lzw.bits(pixels, all), all);
}

} // namespace
} // namespace render
