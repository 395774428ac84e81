// What went wrong with an output, for the programs that write one.
#pragma once

#include "failure.h"

#include <string>

namespace pc {

// "name: what".
class OutputError : public Failure {
  public:
    using Failure::Failure;
};

// The output is one of the inputs: a usage error, found before anything is
// read.
class OutputIsInput : public UsageError {
  public:
    OutputIsInput(const std::string &output, const std::string &input)
        : UsageError(about(output, "the same file as the input " + input)) {}
};

} // namespace pc
