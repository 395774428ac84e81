// What stops kaflo-render or kaflo-make: a one-line message, shown on stderr
// after the program's name, naming the file and what is wrong with it. The
// faults of the layers below (a bad font, an output that cannot be written)
// are failures too, so that each program's main has one handler.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace pc {

class Failure : public std::runtime_error {
  public:
    explicit Failure(const std::string &message) : std::runtime_error(message) {}
};

// A fault of the command line: the message, then a hint at --help.
class UsageError : public Failure {
  public:
    using Failure::Failure;
};

// The exit status of a usage error; any other failure's is EXIT_FAILURE.
constexpr int usage_status = 2;

// "name: what", with what from errno's text when it is a system error, or
// "name: what: errno's text" when what names the step that failed.
std::string about(const std::string &name, const std::string &what);
std::string about_errno(const std::string &name, int error);
std::string about_errno(const std::string &name, const std::string &what, int error);

// For main's one handler (catch (...)): tells what stopped the program on
// stderr, after its name, and returns the exit status. A usage error gets a
// hint at --help; running out of memory is told as such. Anything else is
// thrown on, as if no handler had caught it.
int report_failure(std::string_view program);

} // namespace pc
