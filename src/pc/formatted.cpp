/*
 * Walks a printf format and formats its directives one at a time with snprintf, so that what a
 * string argument brings stays apart from the rest. For a directive it takes the '*' arguments,
 * then reads the length modifier, then takes the argument itself, and Parts joins the program's
 * neighbouring text into one part. The helpers share one va_list by reference and must take its
 * arguments in the format's order and with the right types, or the later ones are misread.
 */
#include "formatted.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string_view>
#include <sys/types.h>

namespace pc {
namespace {

// The text from first up to last. (string_view's constructor from two
// pointers is missing in older standard libraries: emscripten's clang 14.)
std::string_view from_to(const char *first, const char *last) {
    return {first, static_cast<std::size_t>(last - first)};
}

enum class Length { none, hh, h, l, ll, j, z, t, big_l };

// One conversion, formatted by snprintf with the widths that * took.
class Conversion {
  public:
    // star_count is at most 2, the size of stars_: one '*' for the width and one for the
    // precision.
    Conversion(std::string directive, const int *stars, int star_count)
        : directive_(std::move(directive)), star_count_(star_count) {
        for (int i = 0; i < star_count; ++i) {
            stars_[i] = stars[i];
        }
    }

    // Tries 128 bytes first. snprintf returns the full length even when it cut the text, so a
    // result of 200 brings a second try with 201 bytes, one of them for the terminating NUL. The
    // value is already out of the va_list, so printing it twice takes no further argument.
    template <typename T> std::string operator()(T value) const {
        std::string out(small_size, '\0');
        int n = print(out.data(), out.size(), value);
        if (n >= 0 && static_cast<std::size_t>(n) >= out.size()) {
            out.assign(static_cast<std::size_t>(n) + 1, '\0');
            n = print(out.data(), out.size(), value);
        }
        // Cuts at snprintf's count, not at the first NUL, so %c with 0 still gives one character.
        // An error gives empty text.
        out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        return out;
    }

  private:
    static constexpr std::size_t small_size = 128;

    // The '*' are still in the directive, so snprintf needs their values again, in the same order,
    // before the value.
    template <typename T> int print(char *buf, std::size_t size, T value) const {
        switch (star_count_) {
        case 0:
            return std::snprintf(buf, size, directive_.c_str(), value);
        case 1:
            return std::snprintf(buf, size, directive_.c_str(), stars_[0], value);
        default:
            return std::snprintf(buf, size, directive_.c_str(), stars_[0], stars_[1], value);
        }
    }

    std::string directive_;
    int stars_[2] = {0, 0};
    int star_count_;
};

// Leaves p on the conversion letter: "lld" gives ll with p on the d. Without a modifier p stays
// where it is.
Length length_at(const char *&p) {
    switch (*p) {
    case 'h':
        ++p;
        return *p == 'h' ? (++p, Length::hh) : Length::h;
    case 'l':
        ++p;
        return *p == 'l' ? (++p, Length::ll) : Length::l;
    case 'q':
        ++p;
        return Length::ll;
    case 'j':
        ++p;
        return Length::j;
    case 'z':
        ++p;
        return Length::z;
    case 't':
        ++p;
        return Length::t;
    case 'L':
        ++p;
        return Length::big_l;
    default:
        return Length::none;
    }
}

// h and hh take the default: a short or char passed through "..." arrives as an int, and the h
// still in the directive makes snprintf narrow it.
std::string signed_integer(const Conversion &c, Length len, va_list &args) {
    switch (len) {
    case Length::l:
        return c(va_arg(args, long));
    case Length::ll:
        return c(va_arg(args, long long));
    case Length::j:
        return c(va_arg(args, std::intmax_t));
    case Length::z:
        return c(va_arg(args, ssize_t));
    case Length::t:
        return c(va_arg(args, std::ptrdiff_t));
    default:
        return c(va_arg(args, int));
    }
}

std::string unsigned_integer(const Conversion &c, Length len, va_list &args) {
    switch (len) {
    case Length::l:
        return c(va_arg(args, unsigned long));
    case Length::ll:
        return c(va_arg(args, unsigned long long));
    case Length::j:
        return c(va_arg(args, std::uintmax_t));
    case Length::z:
        return c(va_arg(args, std::size_t));
    case Length::t:
        return c(va_arg(args, std::ptrdiff_t));
    default:
        return c(va_arg(args, unsigned));
    }
}

// What one directive gives: text, from a string argument or not; nothing
// for %n.
struct Converted {
    std::string text;
    bool from_string_argument = false;
    bool prints = true;
};

// Takes the argument of one directive and formats it.
Converted convert(char conversion, const Conversion &c, Length len, va_list &args) {
    switch (conversion) {
    case 'd':
    case 'i':
        return {signed_integer(c, len, args)};
    case 'o':
    case 'u':
    case 'x':
    case 'X':
        return {unsigned_integer(c, len, args)};
    case 'c':
        return {len == Length::l ? c(va_arg(args, wint_t)) : c(va_arg(args, int))};
    case 's':
        return {len == Length::l ? c(va_arg(args, const wchar_t *)) : c(va_arg(args, const char *)),
                true};
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        return {len == Length::big_l ? c(va_arg(args, long double)) : c(va_arg(args, double))};
    case 'p':
        return {c(va_arg(args, void *))};
    // The argument is taken all the same, so that the next directive gets its own.
    case 'n':
        (void)va_arg(args, void *); // nothing is written through it
        return {"", false, false};
    default:
        return {"", false, false};
    }
}

bool is_conversion(char c) {
    // strchr also finds the NUL that ends its string, so '\0' has to be ruled out first.
    return c != '\0' && std::strchr("diouxXcseEfFgGaApn", c) != nullptr;
}

// Skips the digits of a width or precision at p, or takes its '*' argument.
void take_number(const char *&p, va_list &args, int (&stars)[2], int &star_count) {
    if (*p == '*') {
        stars[star_count++] = va_arg(args, int);
        ++p;
    }
    while (*p >= '0' && *p <= '9') {
        ++p;
    }
}

// The flags, width and precision from p, just after a '%': the '*' among
// them take their arguments. Leaves p on the length modifier.
void take_flags_width_precision(const char *&p, va_list &args, int (&stars)[2], int &star_count) {
    // Without the test for '\0', strchr would match it and p would run past the end of the format.
    while (*p != '\0' && std::strchr("-+ #0'", *p) != nullptr) {
        ++p;
    }
    take_number(p, args, stars, star_count);
    if (*p == '.') {
        ++p;
        take_number(p, args, stars, star_count);
    }
}

// Collects the program's own text, and each string argument's in a part of
// its own.
class Parts {
  public:
    void add(std::string text, bool from_string) {
        if (!from_string) {
            own_ += text;
            return;
        }
        // Putting away the program's text first keeps the parts in the format's order. An empty
        // string argument still makes a part; empty text of the program's own makes none.
        end_own();
        parts_.push_back({std::move(text), true});
    }
    void add_own(std::string_view text) { own_ += text; }
    std::vector<FormattedPart> take() {
        end_own();
        return std::move(parts_);
    }

  private:
    void end_own() {
        if (!own_.empty()) {
            parts_.push_back({std::move(own_), false});
            // A moved-from string has an unspecified value; this makes it empty for certain.
            own_.clear();
        }
    }
    std::vector<FormattedPart> parts_;
    std::string own_; // the program's text not yet in a part
};

} // namespace

// "%d of %s!" with 3 and "x" gives three parts: "3 of ", "x" (from a string argument) and "!".
std::vector<FormattedPart> formatted(const char *format, va_list caller_args) {
    va_list args;
    // Where va_list is an array type, the parameter is only a pointer; the local copy has the type
    // that the helpers' va_list & binds to.
    va_copy(args, caller_args);
    Parts parts;
    for (const char *p = format; *p != '\0';) {
        if (*p != '%') {
            parts.add_own({p++, 1});
            continue;
        }
        const char *start = p++;
        if (*p == '%') {
            parts.add_own("%");
            ++p;
            continue;
        }
        int stars[2] = {0, 0};
        int star_count = 0;
        take_flags_width_precision(p, args, stars, star_count);
        const Length len = length_at(p);
        const char conversion = *p;
        // Tested before p moves on, so the loop never steps over the terminating NUL: "50%" comes
        // out as "50%".
        if (conversion == '\0') {
            parts.add_own(from_to(start, p)); // an unfinished conversion is text
            break;
        }
        ++p;
        // "%5y" comes out as "%5y" and takes no argument, except for a '*' already read.
        if (!is_conversion(conversion)) {
            parts.add_own(from_to(start, p)); // not a conversion: as it stands
            continue;
        }
        Converted out =
            convert(conversion, Conversion(std::string(start, p), stars, star_count), len, args);
        if (out.prints) {
            parts.add(std::move(out.text), out.from_string_argument);
        }
    }
    va_end(args);
    return parts.take();
}

} // namespace pc
