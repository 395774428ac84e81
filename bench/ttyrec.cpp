/*
 * Encodes terminal output as ttyrec records and reads their lengths back. ttyrec_of writes one
 * record for each piece split_updates returns, and ttyrec_lengths walks the same 12-byte headers.
 * ttyplay_run only describes a replay and starts nothing, so write_ttyrec has to put the file in
 * place before that description is run.
 */
#include "ttyrec.h"

#include "animation.h"
#include "programs.h"
#include "recording.h"
#include "tty/sequences.h"

#include <stdexcept>

namespace bench {
namespace {

constexpr std::size_t header_bytes = 12;

void append_le32(std::string &out, std::uint32_t n) {
    for (int shift = 0; shift < 32; shift += 8) {
        out += static_cast<char>((n >> shift) & 0xFFU);
    }
}

// The step through unsigned char keeps bytes from 0x80 up from being sign-extended over the higher
// bits. 2C 01 00 00 gives 44 + 256 = 300.
std::uint32_t le32_at(std::string_view bytes, std::size_t at) {
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return n;
}

} // namespace

std::string ttyrec_of(std::string_view output) {
    std::string rec;
    rec.reserve(output.size() + output.size() / 64);
    for (const std::string_view piece : split_updates(output)) {
        append_le32(rec, 0); // seconds
        append_le32(rec, 0); // microseconds
        append_le32(rec, static_cast<std::uint32_t>(piece.size()));
        rec += piece;
    }
    return rec;
}

std::vector<std::uint32_t> ttyrec_lengths(std::string_view ttyrec) {
    std::vector<std::uint32_t> lengths;
    for (std::size_t at = 0; at < ttyrec.size();) {
        if (ttyrec.size() - at < header_bytes) {
            throw std::runtime_error("a ttyrec cut in a header");
        }
        const std::uint32_t n = le32_at(ttyrec, at + 8);
        at += header_bytes;
        // at never passes the end, so this subtraction cannot wrap. With 20 bytes left and n = 10,
        // only 8 follow the header and it throws.
        if (ttyrec.size() - at < n) {
            throw std::runtime_error("a ttyrec cut in a record");
        }
        lengths.push_back(n);
        at += n;
    }
    return lengths;
}

void write_ttyrec(const std::filesystem::path &path, std::string_view output) {
    write_file(path, ttyrec_of(output));
}

PtyRun ttyplay_run(const std::filesystem::path &ttyrec, const std::optional<termios> &modes) {
    PtyRun run;
    run.argv = {"ttyplay", "-n", ttyrec.string()};
    run.modes = modes;
    run.mark = last_picture_mark;
    run.end_after_mark = tty::seq::end_update;
    return run;
}

} // namespace bench
