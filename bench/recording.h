// What a player sent to its terminal, cut into its pictures: each picture
// is one synchronized update (CSI ? 2026 h ... l).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace bench {

// The output in pieces, each from the start of an update to the start of
// the next; what comes before the first update belongs to the first piece.
std::vector<std::string_view> split_updates(std::string_view output);

// The first piece that holds text.
std::optional<std::size_t> find_piece(std::span<const std::string_view> pieces,
                                      std::string_view text);

// The pieces of the `pictures` pictures of an animation that end just before
// the piece holding the mark, less the first of them (drawn on a cleared
// screen, not over a picture): what each later picture costs. Throws when the output holds fewer
// pictures.
std::vector<std::string_view> later_pictures(std::string_view output, std::size_t pictures,
                                             std::string_view mark);

// An asciicast (version 2) of the output for asciinema, one event a piece,
// all at time 0 so that it plays as fast as it can.
void write_asciicast(const std::filesystem::path &path, std::string_view output, int cols,
                     int rows);

} // namespace bench
