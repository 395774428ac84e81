// Throughput of the output: whole pictures drawn on pc::TextScreen, clear
// included, as the player draws them, then rendered by a view. Two pictures
// alternate, so that every cell changes at every render and the terminal
// view's diff saves nothing.

#include "view/plain_view.h"
#include "view/terminal_view.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int picture_lines = 24;
constexpr int line_chars = 79;
constexpr pc::attr::Attr playback_colours = 0x70; // black on light grey
constexpr pc::ScreenSize pc_screen{80, 25};

// Lines as the player prints them: one call per line, line end included.
std::vector<std::string> picture(unsigned char first, unsigned char last, std::uint32_t seed) {
    std::vector<std::string> lines;
    std::uint32_t state = seed;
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

template <typename View>
void draw_pictures(benchmark::State &state, unsigned char first, unsigned char last, View view) {
    const std::vector<std::string> pictures[2] = {picture(first, last, 1), picture(first, last, 2)};
    pc::TextScreen screen(pc_screen);
    std::string out;
    std::int64_t in_bytes = 0;
    for (const std::string &l : pictures[0]) {
        in_bytes += static_cast<std::int64_t>(l.size());
    }
    std::size_t out_bytes = 0;
    std::size_t n = 0;
    for (auto _ : state) {
        screen.clear(playback_colours, false);
        for (const std::string &l : pictures[n++ % 2]) {
            screen.write(l);
        }
        view.render(screen, out);
        out_bytes = out.size();
        benchmark::DoNotOptimize(out.data());
        out.clear();
    }
    state.SetBytesProcessed(state.iterations() * in_bytes);
    state.SetItemsProcessed(state.iterations());
    state.counters["out_bytes_per_picture"] = static_cast<double>(out_bytes);
}

view::TerminalView terminal() {
    return {view::Charset::utf8(), {view::sgr::Palette::ansi16, true}, pc_screen};
}

void ascii_to_terminal(benchmark::State &state) {
    draw_pictures(state, ' ', '~', terminal());
}

void cp437_art_to_terminal(benchmark::State &state) {
    // Shades, box drawing and blocks: three UTF-8 bytes for each.
    draw_pictures(state, 0xB0, 0xDF, terminal());
}

void ascii_to_plain(benchmark::State &state) {
    draw_pictures(state, ' ', '~', view::PlainView(view::Charset::utf8()));
}

void cp437_art_to_plain(benchmark::State &state) {
    draw_pictures(state, 0xB0, 0xDF, view::PlainView(view::Charset::utf8()));
}

} // namespace

BENCHMARK(ascii_to_terminal);
BENCHMARK(cp437_art_to_terminal);
BENCHMARK(ascii_to_plain);
BENCHMARK(cp437_art_to_plain);

BENCHMARK_MAIN();
