// What stops kaflo-make: a one-line message, shown on stderr after the
// program's name, naming the file and what is wrong with it.
#pragma once

#include <stdexcept>
#include <string>

namespace make {

class Failure : public std::runtime_error {
  public:
    explicit Failure(const std::string &message) : std::runtime_error(message) {}
};

// A fault of the command line: the message, then a hint at --help.
class UsageError : public Failure {
  public:
    using Failure::Failure;
};

} // namespace make
