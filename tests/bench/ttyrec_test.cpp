// The ttyrec that ttyplay replays: one record a picture, every byte of the
// output in order, headers as ttyrec(1) reads them.
#include "ttyrec.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Ttyrec, OneRecordAPictureHoldingEveryByteInOrder) {
    const std::string output = std::string("\x1b[?25l") + "\x1b[?2026hfirst\x1b[?2026l" +
                               "\x1b[?2026hsecond one\x1b[?2026l";
    const std::string rec = bench::ttyrec_of(output);
    const std::vector<std::uint32_t> lengths = bench::ttyrec_lengths(rec);
    ASSERT_EQ(lengths.size(), 2U);
    EXPECT_EQ(lengths[0], std::string("\x1b[?25l\x1b[?2026hfirst\x1b[?2026l").size());
    EXPECT_EQ(lengths[1], std::string("\x1b[?2026hsecond one\x1b[?2026l").size());
    // Twelve bytes of header before each record: the bytes themselves follow.
    EXPECT_EQ(rec.substr(12, lengths[0]), output.substr(0, lengths[0]));
    EXPECT_EQ(rec.substr(24 + lengths[0]), output.substr(lengths[0]));
}

TEST(Ttyrec, LengthsAreLittleEndianAndACutFileIsRefused) {
    const std::string rec = bench::ttyrec_of("\x1b[?2026h" + std::string(300, 'x'));
    EXPECT_EQ(static_cast<unsigned char>(rec[8]), (300 + 8) & 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(rec[9]), (300 + 8) >> 8);
    EXPECT_THROW(bench::ttyrec_lengths(rec.substr(0, rec.size() - 1)), std::runtime_error);
    EXPECT_THROW(bench::ttyrec_lengths(rec.substr(0, 5)), std::runtime_error);
}

} // namespace
