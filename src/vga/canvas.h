// A picture of the text screen in pixels, each the PC colour number (0-15)
// that draws it, row by row.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vga {

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    [[nodiscard]] bool empty() const { return width <= 0 || height <= 0; }
    bool operator==(const Rect &) const = default;
};

// All pixels are in one vector, which starts as colour 0 and keeps its size. The rows handed out
// are views into it: writing to one changes the picture, and none may outlive the canvas.
// Coordinates are not checked, so callers keep x and y within width and height.
class Canvas {
  public:
    Canvas(int width, int height)
        : width_(width), height_(height),
          pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {}

    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int height() const { return height_; }
    [[nodiscard]] std::span<std::uint8_t> row(int y) {
        return std::span<std::uint8_t>(pixels_).subspan(offset(y),
                                                        static_cast<std::size_t>(width_));
    }
    [[nodiscard]] std::span<const std::uint8_t> row(int y) const {
        return std::span<const std::uint8_t>(pixels_).subspan(offset(y),
                                                              static_cast<std::size_t>(width_));
    }
    [[nodiscard]] std::uint8_t at(int x, int y) const {
        return row(y)[static_cast<std::size_t>(x)];
    }

  private:
    // Widened before multiplying, so the product is not limited to int. In a canvas 720 wide, row
    // 2 starts at 1440.
    [[nodiscard]] std::size_t offset(int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
    }

    int width_;
    int height_;
    std::vector<std::uint8_t> pixels_;
};

} // namespace vga
