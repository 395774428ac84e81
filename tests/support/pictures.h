// The pictures in a program's output to the terminal. Every picture the
// program draws is wrapped in CSI ? 2026 h ... CSI ? 2026 l (a synchronized
// update), so a snapshot of the emulated screen each time the sequence that
// closes one has been fed is the exact sequence of pictures shown, with no
// timing involved.
#pragma once

#include "emulator.h"

#include <string>
#include <string_view>
#include <vector>

namespace kaflo_test {

class PictureReader {
  public:
    PictureReader(int rows, int cols, Encoding encoding = Encoding::utf8)
        : emulator_(rows, cols, encoding) {}

    // Takes the next bytes of the output, in pieces of any size.
    void take(std::string_view chunk);
    // The output has ended: what was held back goes to the screen.
    void end();

    [[nodiscard]] Emulator &screen() { return emulator_; }
    [[nodiscard]] const Emulator &screen() const { return emulator_; }
    [[nodiscard]] const std::vector<Grid> &pictures() const { return pictures_; }
    // Every byte taken so far.
    [[nodiscard]] const std::string &output() const { return raw_; }

  private:
    Emulator emulator_;
    bool in_picture_ = false;
    std::string pending_; // the start of a marker, cut by the end of a chunk
    std::string raw_;
    std::vector<Grid> pictures_;
};

} // namespace kaflo_test
