// The pictures the GIF and PNG tests render, and the cells they look at.
#pragma once

#include <string>
#include <vector>

namespace kaflo_test {

// Three pictures of three lines. The first: letters, line-drawing bytes
// (0xC4, 0xC5, 0xDA, 0xDB repeat their eighth column; 0xB3, 0xBF, 0xB0 do
// not), control-byte glyphs and a tab. The second: a 79- and an 80-column
// line (which wraps, leaving an empty row). The third: more control-byte
// glyphs, and no line end, so no empty picture follows.
inline const std::string fixture = std::string("AgW\xC4\xC5\xB3\x01\tZ\n"
                                               "\xDA\xC4\xBF\xB0\xDB\n"
                                               "\x02"
                                               "end\n") +
                                   std::string(79, 'x') + "\n" + std::string(80, 'y') + "\n" +
                                   "z\n" + "\x1B\x7F\x10 last";
inline const std::string fixture_height = "3";
constexpr int fixture_pictures = 3;

struct ChosenCell {
    int picture; // from 0
    int row;
    int col;
    unsigned char byte;
};

inline const std::vector<ChosenCell> chosen_cells = {
    {0, 0, 0, 'A'},  {0, 0, 1, 'g'},  {0, 0, 2, 'W'},  {0, 0, 3, 0xC4}, {0, 0, 4, 0xC5},
    {0, 0, 5, 0xB3}, {0, 0, 6, 0x01}, {0, 0, 7, ' '},  {0, 0, 8, 'Z'},  {0, 0, 9, ' '},
    {0, 1, 0, 0xDA}, {0, 1, 1, 0xC4}, {0, 1, 2, 0xBF}, {0, 1, 3, 0xB0}, {0, 1, 4, 0xDB},
    {0, 2, 0, 0x02}, {0, 2, 1, 'e'},  {0, 2, 3, 'd'},  {0, 3, 0, ' '},  {0, 24, 79, ' '},
    {1, 0, 0, 'x'},  {1, 0, 78, 'x'}, {1, 0, 79, ' '}, {1, 1, 0, 'y'},  {1, 1, 79, 'y'},
    {1, 2, 0, ' '},  {1, 2, 40, ' '}, {1, 3, 0, 'z'},  {1, 3, 1, ' '},  {2, 0, 0, 0x1B},
    {2, 0, 1, 0x7F}, {2, 0, 2, 0x10}, {2, 0, 3, ' '},  {2, 0, 4, 'l'},  {2, 1, 0, ' '},
};

} // namespace kaflo_test
