// Reading a 16-bit number as "%d" does.
#include "pc/scan.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace {

// Runs strings through pc::scan_int16 and checks both its return value and the number it leaves
// behind. The number starts as 1234, which no row expects as a parsed value, so a failed scan that
// still stores something shows up.
constexpr std::int16_t untouched = 1234;

struct Case {
    std::string text;
    int result;         // 1 stored, 0 no number, -1 nothing but white space
    std::int16_t value; // n after the call
};

TEST(ScanInt16, Table) {
    const std::string nines(100, '9');
    // 62 digits but a small value: leading zeros must not count towards overflow.
    const std::string zeros_then_12 = std::string(60, '0') + "12";
    // A row left out of the 30 would become an empty text with result 0 and fail, since empty text
    // gives -1.
    const std::array<Case, 30> cases = {{
        {"10", 1, 10},
        {" +5", 1, 5},
        {"\t\n 42", 1, 42},
        {"-0", 1, 0},
        {"007", 1, 7},
        {"12abc", 1, 12},
        {"0x10", 1, 0},
        {"1e3", 1, 1},
        {"3.9", 1, 3},
        {"32767", 1, 32767},
        {"-32768", 1, -32768},
        {"-0000032768", 1, -32768},
        {zeros_then_12, 1, 12},
        {"32767x", 1, 32767},
        {"32768", 0, untouched},
        {"-32769", 0, untouched},
        {"65536", 0, untouched},
        {"99999", 0, untouched},
        {"4294967306", 0, untouched}, // 2^32 + 10: must not wrap to 10
        {"18446744073709551626", 0, untouched},
        {nines, 0, untouched},
        {"1" + std::string(30, '0'), 0, untouched},
        {"abc", 0, untouched},
        {"-", 0, untouched},
        {"+", 0, untouched},
        {"+-5", 0, untouched},
        {"- 5", 0, untouched},
        {"", -1, untouched},
        {"  ", -1, untouched},
        {" \t\n", -1, untouched},
    }};
    for (const Case &c : cases) {
        // Set anew for each row, so a number stored by the row before cannot pass for this one's.
        std::int16_t n = untouched;
        EXPECT_EQ(pc::scan_int16(c.text.c_str(), n), c.result) << '"' << c.text << '"';
        EXPECT_EQ(n, c.value) << '"' << c.text << '"';
    }
}

} // namespace
