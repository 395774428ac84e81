// The likeness as --report gives it, against its definition computed the
// plain way; and the luminance it is measured on.
#include "likeness.h"
#include "source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Picture = std::vector<double>;

int mirrored(int i, int n) {
    while (i < 0 || i >= n) {
        i = i < 0 ? -1 - i : 2 * n - 1 - i;
    }
    return i;
}

// A Gaussian blur as one sum over the square within truncate sigmas, the
// picture mirrored at its edges.
Picture blurred(const Picture &p, int w, int h, double sigma, double truncate) {
    const int r = static_cast<int>(truncate * sigma + 0.5);
    Picture out(p.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double sum = 0;
            double weights = 0;
            for (int j = -r; j <= r; ++j) {
                for (int i = -r; i <= r; ++i) {
                    const double k = std::exp(-(i * i + j * j) / (2 * sigma * sigma));
                    sum += k *
                           p[static_cast<std::size_t>(mirrored(y + j, h) * w + mirrored(x + i, w))];
                    weights += k;
                }
            }
            out[static_cast<std::size_t>(y * w + x)] = sum / weights;
        }
    }
    return out;
}

// SSIM (Wang et al.) with its Gaussian window, the border the window
// would leave the picture by not counted, for the range 0..0xAA.
double ssim(const Picture &a, const Picture &b, int w, int h) {
    const auto window = [&](const Picture &p) { return blurred(p, w, h, 1.5, 3.5); };
    Picture aa(a.size());
    Picture bb(a.size());
    Picture ab(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        aa[i] = a[i] * a[i];
        bb[i] = b[i] * b[i];
        ab[i] = a[i] * b[i];
    }
    const Picture ma = window(a);
    const Picture mb = window(b);
    const Picture maa = window(aa);
    const Picture mbb = window(bb);
    const Picture mab = window(ab);
    const double c1 = std::pow(0.01 * 0xAA, 2);
    const double c2 = std::pow(0.03 * 0xAA, 2);
    double sum = 0;
    int n = 0;
    for (int y = 5; y < h - 5; ++y) {
        for (int x = 5; x < w - 5; ++x) {
            const auto i = static_cast<std::size_t>(y * w + x);
            const double va = maa[i] - ma[i] * ma[i];
            const double vb = mbb[i] - mb[i] * mb[i];
            const double cov = mab[i] - ma[i] * mb[i];
            sum += (2 * ma[i] * mb[i] + c1) * (2 * cov + c2) /
                   ((ma[i] * ma[i] + mb[i] * mb[i] + c1) * (va + vb + c2));
            ++n;
        }
    }
    return sum / n;
}

// The PSNR for tones 0..0xAA, every pixel counted.
double psnr(const Picture &a, const Picture &b) {
    double squares = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        squares += (a[i] - b[i]) * (a[i] - b[i]);
    }
    return 10 * std::log10(0xAA * 0xAA * static_cast<double>(a.size()) / squares);
}

TEST(Likeness, IsTheToneAndTheStructureAfterTheirBlurs) {
    constexpr int w = 45;
    constexpr int h = 32;
    // Glyph-like ink and paper against a soft gradient with a sharp edge.
    std::vector<float> shown;
    std::vector<float> source;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            shown.push_back(((x / 3 + y / 4) % 3 == 0 || x > 30) ? 0.0F : 170.0F);
            source.push_back(x > 31 ? 10.0F : static_cast<float>(40 + 3 * x + y));
        }
    }
    const make::Likeness l = make::likeness(shown, source, w, h);
    const Picture a(shown.begin(), shown.end());
    const Picture b(source.begin(), source.end());
    double mean = 0;
    for (std::size_t i = 0; i < make::Likeness::blurs.size(); ++i) {
        const double s = make::Likeness::blurs[i];
        const double direct = ssim(blurred(a, w, h, s, 4.0), blurred(b, w, h, s, 4.0), w, h);
        EXPECT_NEAR(l.at_blur[i], direct, 1e-4) << "blur " << s;
        mean += direct / 3;
    }
    EXPECT_NEAR(l.old(), mean, 1e-4);
    EXPECT_NEAR(l.structure(), ssim(blurred(a, w, h, 2, 4.0), blurred(b, w, h, 2, 4.0), w, h),
                1e-4);
    EXPECT_NEAR(l.tone, psnr(blurred(a, w, h, 4, 4.0), blurred(b, w, h, 4, 4.0)), 1e-3);
}

// A file removed when the test ends, however it ends.
struct TempFile {
    std::filesystem::path path;
    ~TempFile() { std::filesystem::remove(path); }
};

void put16(std::ofstream &out, unsigned v) {
    out.put(static_cast<char>(v & 0xFF)).put(static_cast<char>(v >> 8));
}
void put32(std::ofstream &out, unsigned v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

struct Colour {
    unsigned char r, g, b;
};

constexpr int side = 8;

// A picture of one colour in the PPM format: RGB, as FFmpeg decodes it.
void write_rgb(const std::filesystem::path &path, Colour c) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << side << " " << side << "\n255\n";
    for (int i = 0; i < side * side; ++i) {
        out << c.r << c.g << c.b;
    }
}

// The same as an 8-bit BMP: a palette, as FFmpeg decodes it.
void write_palette(const std::filesystem::path &path, Colour c) {
    constexpr unsigned colours = 256;
    constexpr unsigned header = 14 + 40 + colours * 4;
    std::ofstream out(path, std::ios::binary);
    out << "BM";
    put32(out, header + side * side);
    put32(out, 0);
    put32(out, header);
    put32(out, 40);
    put32(out, side);
    put32(out, side);
    put16(out, 1);
    put16(out, 8);
    for (int i = 0; i < 6; ++i) {
        put32(out, 0);
    }
    for (unsigned i = 0; i < colours; ++i) {
        // The colour at index 7; the rest black.
        const Colour p = i == 7 ? c : Colour{0, 0, 0};
        out.put(static_cast<char>(p.b)).put(static_cast<char>(p.g)).put(static_cast<char>(p.r));
        out.put(0);
    }
    for (int i = 0; i < side * side; ++i) {
        out.put(7);
    }
}

TEST(Source, TakesAPicturesLuminanceAsItsColoursAreSrgb) {
    struct Case {
        std::string name;
        Colour colour;
        int luminance; // 0.2125 R + 0.7154 G + 0.0721 B (BT.709), rounded
    };
    const std::vector<Case> cases = {
        {"red", {255, 0, 0}, 54},       {"green", {0, 255, 0}, 182},
        {"blue", {0, 0, 255}, 18},      {"white", {255, 255, 255}, 255},
        {"grey", {100, 100, 100}, 100}, {"orange", {255, 128, 0}, 146},
    };
    struct Kind {
        std::string name;
        std::string suffix;
        void (*write)(const std::filesystem::path &, Colour);
    };
    const std::vector<Kind> kinds = {{"RGB", ".ppm", write_rgb},
                                     {"a palette", ".bmp", write_palette}};
    for (const Kind &k : kinds) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name + " in " + k.name);
            const TempFile file{std::filesystem::temp_directory_path() /
                                ("kaflo-make-test-" + std::to_string(::getpid()) + k.suffix)};
            k.write(file.path, c.colour);
            make::Source source(file.path.string(), 4, 3);
            const std::optional<make::Frame> f = source.next();
            ASSERT_TRUE(f.has_value());
            for (const std::uint8_t y : f->luma) {
                EXPECT_NEAR(y, c.luminance, 1);
            }
        }
    }
}

} // namespace
