/*
 * Draws each picture of an animation once on a screen in memory and renders it through two views.
 * One view goes on from the picture before, the other is invalidated each time and repaints
 * everything. Both see the same screen, so entries with the same index in the two lists belong to
 * the same picture.
 */
#include "redraw.h"

#include "files.h"
#include "pc/text_screen.h"
#include "pc/textfile.h"
#include "view/charset.h"
#include "view/terminal_view.h"

#include <stdexcept>

namespace bench {
namespace {

constexpr pc::attr::Attr playback_colours = 0x70; // black on light grey
constexpr int line_size = 100;                    // the player's read: 99 characters and NUL

} // namespace

Rendering render_animation(const std::filesystem::path &animation, int height, int cols, int rows) {
    const std::string text = kaflo_test::read_file(animation);
    // An unreadable file also comes back as empty text, so one message covers both cases.
    if (text.empty()) {
        throw std::runtime_error("cannot read " + animation.string() + ", or it is empty");
    }
    pc::TextReader reader(text);

    const pc::ScreenSize terminal{cols, rows};
    view::TerminalView::Options options;
    options.erase_fills = true;
    view::TerminalView changes(view::Charset::utf8(), options, terminal);
    view::TerminalView repaint(view::Charset::utf8(), options, terminal);
    pc::TextScreen screen(pc::TextScreen::mode_for(terminal));

    Rendering r;
    std::string out;
    char line[line_size];
    while (!reader.eof()) {
        screen.clear(playback_colours, false);
        bool read_any = false;
        // The last picture may be shorter than height; it is still rendered if one line was read.
        for (int i = 0; i < height && !reader.eof(); ++i) {
            if (reader.gets(line, line_size) != nullptr) {
                screen.write(line);
                read_any = true;
            }
        }
        if (!read_any) {
            break; // the empty picture after a file that ends on a whole picture
        }
        out.clear();
        changes.render(screen, out);
        r.changes.push_back(out.size());
        // Emptied between the renders, so that each size counts one view's bytes alone.
        out.clear();
        repaint.invalidate(); // as if the terminal's content were unknown
        repaint.render(screen, out);
        r.repaint.push_back(out.size());
        r.repaint_stream += out;
    }
    return r;
}

} // namespace bench
