/*
 * Cuts captured terminal output at the starts of its synchronized updates and works on the
 * resulting pieces. They are views into the caller's output, in order and without gaps, so the
 * output must outlive them. One use picks the pictures before a mark, the other writes each piece
 * as an event of a recording.
 */
#include "recording.h"
#include "tty/sequences.h"

#include "pty_run.h"

#include <fstream>
#include <stdexcept>
#include <string>

namespace bench {

std::vector<std::string_view> split_updates(std::string_view output) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    const std::size_t first = output.find(tty::seq::begin_update);
    if (first != std::string_view::npos) {
        // The search begins past the first update, so no cut is made there and any preamble stays
        // with it: "ab", update 1, update 2 give "ab" with update 1, then update 2.
        for (std::size_t at = output.find(tty::seq::begin_update, first + 1);
             at != std::string_view::npos; at = output.find(tty::seq::begin_update, at + 1)) {
            pieces.push_back(output.substr(start, at - start));
            start = at;
        }
    }
    // The last piece runs to the end. Output without an update is one piece, empty output none.
    if (start < output.size()) {
        pieces.push_back(output.substr(start));
    }
    return pieces;
}

std::optional<std::size_t> find_piece(std::span<const std::string_view> pieces,
                                      std::string_view text) {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].find(text) != std::string_view::npos) {
            return i;
        }
    }
    return std::nullopt;
}

std::vector<std::string_view> later_pictures(std::string_view output, std::size_t pictures,
                                             std::string_view mark) {
    const std::vector<std::string_view> pieces = split_updates(output);
    const std::optional<std::size_t> marked = find_piece(pieces, mark);
    // At least two pictures are needed for one to remain after the first is dropped. The last test
    // also keeps the unsigned subtraction below from wrapping.
    if (!marked || pictures < 2 || *marked < pictures) {
        throw std::runtime_error("the output does not hold every picture before the mark");
    }
    // With the mark in piece 10 and 4 pictures, those are pieces 6 to 9, and 7, 8 and 9 are
    // returned.
    return {pieces.begin() + static_cast<long>(*marked - pictures + 1),
            pieces.begin() + static_cast<long>(*marked)};
}

namespace {

void append_json_string(std::string &out, std::string_view text) {
    constexpr std::string_view hex = "0123456789abcdef";
    out += '"';
    for (const char ch : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and be taken for
        // control characters.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            out += ch; // UTF-8 passes as it is
        }
    }
    out += '"';
}

} // namespace

void write_asciicast(const std::filesystem::path &path, std::string_view output, int cols,
                     int rows) {
    // The format is one JSON value a line: first the header with the size, then the events.
    std::string cast = "{\"version\": 2, \"width\": " + std::to_string(cols) +
                       ", \"height\": " + std::to_string(rows) + "}\n";
    for (const std::string_view piece : split_updates(output)) {
        cast += "[0.0, \"o\", ";
        append_json_string(cast, piece);
        cast += "]\n";
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(cast.data(), static_cast<std::streamsize>(cast.size()));
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

} // namespace bench
