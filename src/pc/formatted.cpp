#include "formatted.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <sys/types.h>

namespace pc {
namespace {

enum class Length { none, hh, h, l, ll, j, z, t, big_l };

// One conversion, formatted by snprintf with the widths that * took.
class Conversion {
  public:
    Conversion(std::string directive, const int *stars, int star_count)
        : directive_(std::move(directive)), star_count_(star_count) {
        for (int i = 0; i < star_count; ++i) {
            stars_[i] = stars[i];
        }
    }

    template <typename T> std::string operator()(T value) const {
        std::string out(small_size, '\0');
        int n = print(out.data(), out.size(), value);
        if (n >= 0 && static_cast<std::size_t>(n) >= out.size()) {
            out.assign(static_cast<std::size_t>(n) + 1, '\0');
            n = print(out.data(), out.size(), value);
        }
        out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        return out;
    }

  private:
    static constexpr std::size_t small_size = 128;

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

} // namespace

std::vector<FormattedPart> formatted(const char *format, va_list caller_args) {
    va_list args;
    va_copy(args, caller_args);
    std::vector<FormattedPart> parts;
    std::string own; // the program's text not yet in a part
    const auto add = [&](std::string text, bool from_string) {
        if (!from_string) {
            own += text;
            return;
        }
        if (!own.empty()) {
            parts.push_back({std::move(own), false});
            own.clear();
        }
        parts.push_back({std::move(text), true});
    };
    for (const char *p = format; *p != '\0';) {
        if (*p != '%') {
            own += *p++;
            continue;
        }
        const char *start = p++;
        if (*p == '%') {
            own += '%';
            ++p;
            continue;
        }
        while (*p != '\0' && std::strchr("-+ #0'", *p) != nullptr) {
            ++p;
        }
        int stars[2] = {0, 0};
        int star_count = 0;
        if (*p == '*') {
            stars[star_count++] = va_arg(args, int);
            ++p;
        }
        while (*p >= '0' && *p <= '9') {
            ++p;
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                stars[star_count++] = va_arg(args, int);
                ++p;
            }
            while (*p >= '0' && *p <= '9') {
                ++p;
            }
        }
        const Length len = length_at(p);
        const char conversion = *p;
        if (conversion == '\0') {
            own.append(start, p); // an unfinished conversion is text
            break;
        }
        ++p;
        const Conversion c(std::string(start, p), stars, star_count);
        switch (conversion) {
        case 'd':
        case 'i':
            add(signed_integer(c, len, args), false);
            break;
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            add(unsigned_integer(c, len, args), false);
            break;
        case 'c':
            add(len == Length::l ? c(va_arg(args, wint_t)) : c(va_arg(args, int)), false);
            break;
        case 's':
            add(len == Length::l ? c(va_arg(args, const wchar_t *)) : c(va_arg(args, const char *)),
                true);
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            add(len == Length::big_l ? c(va_arg(args, long double)) : c(va_arg(args, double)),
                false);
            break;
        case 'p':
            add(c(va_arg(args, void *)), false);
            break;
        case 'n':
            (void)va_arg(args, void *); // nothing is written through it
            break;
        default:
            own.append(start, p); // not a conversion: as it stands
            break;
        }
    }
    va_end(args);
    if (!own.empty()) {
        parts.push_back({std::move(own), false});
    }
    return parts;
}

} // namespace pc
