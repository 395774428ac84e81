// What stops kaflo-render and kaflo-make: the one handler's messages and
// statuses for every failure the layers throw, and the command lines' whole
// numbers.
#include "pc/command_line.h"
#include "pc/failure.h"
#include "pc/output_file.h"
#include "vga/font_file.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

// Checks how failures and number arguments are turned into messages. Each case throws inside
// handled(), which lets pc::report_failure look at the exception in flight and returns its status
// and the captured stderr as a Told, compared field by field with literal text. An exception that
// is no failure has to come out of the handler again with nothing printed. The number tests feed
// texts at the bounds and just past them, expecting a value, nullopt or a UsageError.
struct Told {
    int status;
    std::string stderr_text;
};

// What main's handler makes of what thrower throws.
Told handled(const std::function<void()> &thrower) {
    testing::internal::CaptureStderr();
    // Stays -1 if the thrower throws nothing, which matches no expected status, so a case that
    // fails to throw cannot pass.
    int status = -1;
    try {
        thrower();
    } catch (...) {
        // The handler is given only the program's name and takes the exception from the catch
        // block around it, so it must be called inside one.
        status = pc::report_failure("kaflo-test");
    }
    return {status, testing::internal::GetCapturedStderr()};
}

TEST(ReportFailure, EveryFailureOfTheLayers) {
    struct Case {
        const char *what;
        std::function<void()> thrower;
        Told told;
    };
    // Only the usage error has status 2 and the extra line pointing to --help; the others give
    // EXIT_FAILURE and a single line.
    const std::array<Case, 6> cases = {{
        {"a usage error",
         [] { throw pc::UsageError("--scale '9': a whole number from 1 to 8 is needed"); },
         {2, "kaflo-test: --scale '9': a whole number from 1 to 8 is needed\n"
             "Try 'kaflo-test --help' for more.\n"}},
        {"a failure",
         [] { throw pc::Failure(pc::about_errno("in.txt", ENOENT)); },
         {EXIT_FAILURE, "kaflo-test: in.txt: No such file or directory\n"}},
        {"an output that cannot be written",
         [] { pc::OutputFile out("/nonexistent-folder/out.gif"); },
         {EXIT_FAILURE,
          "kaflo-test: /nonexistent-folder/out.gif: cannot be written: No such file or "
          "directory\n"}},
        {"a font file that is missing",
         [] { vga::load_font("/nonexistent-folder/font.psf", "unused"); },
         {EXIT_FAILURE, "kaflo-test: /nonexistent-folder/font.psf: No such file or directory\n"}},
        {"the default font missing",
         [] { vga::load_font("", "/nonexistent-folder/default8x16.psf.gz"); },
         {EXIT_FAILURE, "kaflo-test: /nonexistent-folder/default8x16.psf.gz: missing: the default "
                        "font comes with Debian's package console-data; install it or give a font "
                        "with --font\n"}},
        {"no memory left",
         [] { throw std::bad_alloc(); },
         {EXIT_FAILURE, "kaflo-test: out of memory\n"}},
    }};
    for (const Case &c : cases) {
        const Told told = handled(c.thrower);
        EXPECT_EQ(told.status, c.told.status) << c.what;
        EXPECT_EQ(told.stderr_text, c.told.stderr_text) << c.what;
    }
}

TEST(ReportFailure, ThrowsOnWhatIsNoFailure) {
    testing::internal::CaptureStderr();
    // The inner catch hands the exception to report_failure, so EXPECT_THROW sees a logic_error
    // only if the handler throws it on.
    EXPECT_THROW(
        {
            try {
                throw std::logic_error("a fault of the program");
            } catch (...) {
                pc::report_failure("kaflo-test");
            }
        },
        std::logic_error);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(WholeNumber, DigitsOnlyWithinBounds) {
    struct Case {
        const char *text;
        std::optional<int> value;
    };
    // The bounds used below are -5 to 10, so "-1" and "-0" are refused for their sign and not for
    // their value, while "11" is all digits but one too many.
    const std::array<Case, 14> cases = {{
        {"0", 0},
        {"7", 7},
        {"10", 10},
        {"007", 7},
        {"11", std::nullopt},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"-0", std::nullopt},
        {"+1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1x", std::nullopt},
        {"1.0", std::nullopt},
        {"99999999999999999999", std::nullopt},
    }};
    for (const Case &c : cases) {
        EXPECT_EQ(pc::whole_number(c.text, -5, 10), c.value) << '"' << c.text << '"';
    }
}

TEST(WholeNumber, TheWidestBounds) {
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(pc::whole_number<std::uint64_t>("18446744073709551615", 1, most), most);
    // One more than the largest 64-bit value, so the digits overflow the type itself.
    EXPECT_EQ(pc::whole_number<std::uint64_t>("18446744073709551616", 1, most), std::nullopt);
    EXPECT_EQ(pc::whole_number<std::uint64_t>("0", 1, most), std::nullopt);
}

TEST(WholeOption, NamesTheOptionItsTextAndTheBounds) {
    EXPECT_EQ(pc::whole_option("--loop", "65535", 0, 0xFFFF), 0xFFFF);
    try {
        pc::whole_option("--loop", "65536", 0, 0xFFFF);
        // Reached only if the call above returns instead of throwing.
        ADD_FAILURE() << "65536 taken";
    } catch (const pc::UsageError &e) {
        EXPECT_STREQ(e.what(), "--loop '65536': a whole number from 0 to 65535 is needed");
    }
}

} // namespace
