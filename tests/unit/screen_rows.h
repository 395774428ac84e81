// A text screen's row as text, for the unit tests to compare.
#pragma once

#include "pc/text_screen.h"

#include <string>

// Row r's characters (each cell's low byte), its trailing blanks dropped.
inline std::string row_text(const pc::TextScreen &screen, int r) {
    std::string s;
    for (const pc::Cell &c : screen.row_cells(r)) {
        s += static_cast<char>(c.ch);
    }
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}
