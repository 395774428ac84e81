// kaflo-make's command line from arbitrary bytes: the arguments are the
// input's NUL-separated pieces. Every parse either throws a UsageError or
// gives options the rest of the program may trust.

#include "make/options.h"
#include "require.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The program name counts too, so at most 31 pieces of the input become arguments.
constexpr std::size_t max_args = 32;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::vector<std::string> args = {"kaflo-make"};
    std::string piece;
    for (std::size_t i = 0; i < size && args.size() < max_args; ++i) {
        if (data[i] == 0) {
            args.push_back(piece);
            piece.clear();
        } else {
            piece.push_back(static_cast<char>(data[i]));
        }
    }
    if (args.size() < max_args) {
        args.push_back(piece);
    }
    std::vector<char *> argv;
    for (std::string &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    try {
        const make::Options o = make::parse_options(static_cast<int>(args.size()), argv.data());
        if (o.help || o.version) {
            return 0;
        }
        REQUIRE(o.columns >= 1 && o.columns <= make::max_columns);
        REQUIRE(o.rows >= 1 && o.rows <= make::max_rows);
        REQUIRE(!o.fps || (*o.fps >= 1 && *o.fps <= make::max_fps));
        REQUIRE(std::isfinite(o.start) && o.start >= 0);
        REQUIRE(!o.duration || (std::isfinite(*o.duration) && *o.duration > 0));
        REQUIRE(o.tone.gamma >= 0.1 && o.tone.gamma <= 10);
        REQUIRE(o.tone.brightness >= -1 && o.tone.brightness <= 1);
        REQUIRE(o.tone.contrast >= 0 && o.tone.contrast <= 10);
        // Whether the output is the input is told by the files themselves, when
        // the output is opened (the same file by any name), not by the names.
        REQUIRE(!o.input.empty() && !o.output.empty());
    } catch (const pc::UsageError &e) {
        REQUIRE(e.what()[0] != '\0');
    }
    return 0;
}
