// What stops kaflo-render: a one-line message, shown on stderr after the
// program's name, naming the file and what is wrong with it.
#pragma once

#include <stdexcept>
#include <string>

namespace render {

class Failure : public std::runtime_error {
  public:
    explicit Failure(const std::string &message) : std::runtime_error(message) {}
};

// "name: what", with what from errno's text when it is a system error.
std::string about(const std::string &name, const std::string &what);
std::string about_errno(const std::string &name, int error);

} // namespace render
