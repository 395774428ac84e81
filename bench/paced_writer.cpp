// A stand-in for a player whose every picture costs a given time: writes a
// recording of the player's output to its standard output, picture by
// picture (one synchronized update each), spinning that long before each
// picture, and sending what has gathered in pieces as the player does at a
// pause of 0 (4 KiB). With no spinning it is a player that costs nothing; the
// benchmark finds how much of a player's own work the pty hides. With
// --read, it also reads an animation's lines before each picture, with the
// player's own reader and as the program does (reads of at most 99
// characters, HEIGHT of them a picture): a player that reads its file and
// costs nothing else.
//
//   kaflo_bench_paced_writer [--batch BYTES] [--read FILE --height N] RECORDING MICROSECONDS

#include "pc/textfile.h"
#include "process_io.h"
#include "tty/sequences.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <getopt.h>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t player_batch = std::size_t{4} * 1024; // the player's, at a pause of 0
constexpr int line_size = 100;                              // the program's line buffer

constexpr const char *usage =
    "Usage: kaflo_bench_paced_writer [--batch BYTES] [--read FILE --height N] RECORDING "
    "MICROSECONDS\n"
    "Writes RECORDING picture by picture, spinning MICROSECONDS before each.\n"
    "\n"
    "  -b, --batch BYTES   send once this much has gathered (default 4096)\n"
    "  -r, --read FILE     read N lines of FILE as the player does before each picture\n"
    "  -H, --height N      the lines a picture (with --read)\n"
    "  -h, --help          show this help and exit\n"
    "  -V, --version       show the version and exit\n";

void spin(std::chrono::nanoseconds d) {
    const auto until = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < until) {
    }
}

} // namespace

int main(int argc, char **argv) {
    static const option long_options[] = {
        {"batch", required_argument, nullptr, 'b'},  {"read", required_argument, nullptr, 'r'},
        {"height", required_argument, nullptr, 'H'}, {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},      {nullptr, 0, nullptr, 0},
    };
    std::size_t batch = player_batch;
    const char *animation = nullptr;
    int height = 0;
    for (int c; (c = ::getopt_long(argc, argv, "b:r:H:hV", long_options, nullptr)) != -1;) {
        switch (c) {
        case 'b':
            batch = static_cast<std::size_t>(std::max(1L, std::atol(optarg)));
            break;
        case 'r':
            animation = optarg;
            break;
        case 'H':
            height = std::atoi(optarg);
            break;
        case 'h':
            std::fputs(usage, stdout);
            return 0;
        case 'V':
            std::printf("kaflo_bench_paced_writer %s\n", KAFLO_VERSION);
            return 0;
        default:
            std::fputs("Try 'kaflo_bench_paced_writer --help'.\n", stderr);
            return 2;
        }
    }
    if (argc - optind != 2 || (animation != nullptr && height < 1)) {
        std::fputs(usage, stderr);
        return 2;
    }
    std::unique_ptr<pc::TextReader> reader;
    if (animation != nullptr) {
        const int in = ::open(animation, O_RDONLY | O_CLOEXEC);
        if (in < 0) {
            std::fprintf(stderr, "kaflo_bench_paced_writer: cannot read %s\n", animation);
            return 1;
        }
        reader = std::make_unique<pc::TextReader>(in);
    }
    char line[line_size];
    // Mapped, and cut into pictures as it goes: nothing is done up front that
    // cat, the limit, does not do.
    const int fd = ::open(argv[optind], O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        std::fprintf(stderr, "kaflo_bench_paced_writer: cannot read %s\n", argv[optind]);
        return 1;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    void *mapped = size > 0 ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
    if (mapped == MAP_FAILED) {
        std::fprintf(stderr, "kaflo_bench_paced_writer: cannot map %s\n", argv[optind]);
        return 1;
    }
    const std::string_view recording(static_cast<const char *>(mapped), size);
    const auto per_picture =
        std::chrono::nanoseconds(static_cast<long long>(std::atof(argv[optind + 1]) * 1000));

    std::string out;
    out.reserve(2 * batch);
    for (std::size_t at = 0; at < recording.size();) {
        // A picture runs up to the start of the next update.
        const std::size_t next = recording.find(tty::seq::begin_update, at + 1);
        const std::size_t end = next == std::string_view::npos ? recording.size() : next;
        spin(per_picture);
        for (int i = 0; reader && i < height && !reader->eof(); ++i) {
            reader->gets(line, line_size);
        }
        out += recording.substr(at, end - at);
        at = end;
        if (out.size() >= batch) {
            if (!kaflo_test::write_all(STDOUT_FILENO, out)) {
                return 1;
            }
            out.clear();
        }
    }
    return kaflo_test::write_all(STDOUT_FILENO, out) ? 0 : 1;
}
