// Throughput of the output translation: whole pictures through
// dos::Screen, clear and finish included, as the player draws them.

#include "console/screen.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int picture_lines = 24;
constexpr int line_chars = 79;
constexpr dos::attr::Attr playback_colours = 0x70; // black on light grey
constexpr dos::ScreenSize pc_screen{80, 25};

// Lines as the player prints them: one call per line, line end included.
std::vector<std::string> picture(unsigned char first, unsigned char last) {
    std::vector<std::string> lines;
    std::uint32_t state = 12345;
    const unsigned span = last - first + 1U;
    for (int l = 0; l < picture_lines; ++l) {
        std::string line;
        for (int c = 0; c < line_chars; ++c) {
            state = state * 1103515245U + 12345U;
            line += static_cast<char>(first + (state >> 16) % span);
        }
        line += '\n';
        lines.push_back(line);
    }
    return lines;
}

void draw_pictures(benchmark::State &state, const std::vector<std::string> &lines,
                   dos::Screen::Target target) {
    dos::Screen screen(target, dos::attr::Palette::ansi16, pc_screen);
    std::int64_t in_bytes = 0;
    for (const std::string &l : lines) {
        in_bytes += static_cast<std::int64_t>(l.size());
    }
    std::size_t out_bytes = 0;
    for (auto _ : state) {
        screen.clear(playback_colours, false);
        for (const std::string &l : lines) {
            screen.write(l);
        }
        screen.finish();
        out_bytes = screen.output().size();
        benchmark::DoNotOptimize(screen.output().data());
        screen.output().clear();
    }
    state.SetBytesProcessed(state.iterations() * in_bytes);
    state.SetItemsProcessed(state.iterations());
    state.counters["out_bytes_per_picture"] = static_cast<double>(out_bytes);
}

void ascii_to_terminal(benchmark::State &state) {
    draw_pictures(state, picture(' ', '~'), dos::Screen::Target::terminal);
}

void cp437_art_to_terminal(benchmark::State &state) {
    // Shades, box drawing and blocks: three UTF-8 bytes for each.
    draw_pictures(state, picture(0xB0, 0xDF), dos::Screen::Target::terminal);
}

void ascii_to_plain(benchmark::State &state) {
    draw_pictures(state, picture(' ', '~'), dos::Screen::Target::plain);
}

void cp437_art_to_plain(benchmark::State &state) {
    draw_pictures(state, picture(0xB0, 0xDF), dos::Screen::Target::plain);
}

} // namespace

BENCHMARK(ascii_to_terminal);
BENCHMARK(cp437_art_to_terminal);
BENCHMARK(ascii_to_plain);
BENCHMARK(cp437_art_to_plain);

BENCHMARK_MAIN();
