/*
 * Joins a name and a fault into one message; about_errno takes the fault's text from strerror.
 */
#include "failure.h"

#include <cstring>

namespace render {

std::string about(const std::string &name, const std::string &what) {
    return name + ": " + what;
}

std::string about_errno(const std::string &name, int error) {
    return about(name, std::strerror(error));
}

} // namespace render
