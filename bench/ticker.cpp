// The floor of the period measurement: a program that does nothing but
// write a picture-sized block, sleep, and again, so that what this machine
// adds to a 100 ms sleep (timer slack, wake-up, the pty) is seen apart from
// what the player adds.
//
//   kaflo_bench_ticker PICTURES MILLISECONDS BYTES
//
// Each block starts as a picture of the player does; the last holds the
// mark of the last picture; it ends after the last pause.

#include "animation.h"
#include "process_io.h"
#include "tty/sequences.h"

#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

constexpr std::string_view picture_start = tty::seq::begin_update;

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        return 2;
    }
    const long pictures = std::atol(argv[1]);
    const long ms = std::atol(argv[2]);
    const auto bytes = static_cast<std::size_t>(std::atol(argv[3]));
    std::string block(picture_start);
    block.resize(std::max(bytes, picture_start.size() + bench::last_picture_mark.size()), 'x');
    for (long i = 0; i < pictures; ++i) {
        if (i + 1 == pictures) {
            block.replace(picture_start.size(), bench::last_picture_mark.size(),
                          bench::last_picture_mark);
        }
        if (!kaflo_test::write_all(STDOUT_FILENO, block)) {
            return 1;
        }
        const timespec pause{ms / 1000, (ms % 1000) * 1'000'000};
        ::nanosleep(&pause, nullptr);
    }
    return 0;
}
