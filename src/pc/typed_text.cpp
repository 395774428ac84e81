#include "typed_text.h"

#include <cwchar>

namespace pc::typed_text {
namespace {

// The first code point past C1: anything below is ASCII or a control.
constexpr char32_t first_beyond_controls = 0xA0;

} // namespace

std::vector<Piece> split(std::string_view text) {
    std::vector<Piece> pieces;
    std::size_t run = 0; // start of the bytes not yet in a piece
    const auto end_run = [&](std::size_t at) {
        if (at > run) {
            pieces.push_back({text.substr(run, at - run), 0});
        }
    };
    std::mbstate_t state{};
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        wchar_t wc = 0;
        const std::size_t n = std::mbrtowc(&wc, text.data() + i, text.size() - i, &state);
        if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) || n == 0) {
            // Not a character there: this byte alone, as on the PC.
            state = std::mbstate_t{};
            ++i;
            continue;
        }
        const auto ch = static_cast<char32_t>(wc);
        if (ch < first_beyond_controls || ::wcwidth(wc) != 1) {
            i += n; // its bytes, each drawn as its glyph
            continue;
        }
        end_run(i);
        pieces.push_back({{}, ch});
        i += n;
        run = i;
    }
    end_run(text.size());
    return pieces;
}

} // namespace pc::typed_text
