// What the terminfo database says of a terminal type, read straight from its
// compiled entry (term(5)), for the few capabilities the output relies on.
#pragma once

#include <string_view>

namespace tty::terminfo {

struct Capabilities {
    bool found = false;            // an entry for the type was read
    bool back_color_erase = false; // bce: an erase fills with the current background
    bool cursor_address = false;   // cup: the cursor can be moved to any cell
};

// The entry for term, looked up where ncurses looks: $TERMINFO, ~/.terminfo,
// $TERMINFO_DIRS, /etc/terminfo, /lib/terminfo, /usr/share/terminfo.
Capabilities lookup(std::string_view term);

// The same from the bytes of a compiled entry (for tests and the fuzzer).
Capabilities parse(std::string_view entry);

} // namespace tty::terminfo
