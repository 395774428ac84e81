// The machine of a program that is linked with no back end: kaflo-render,
// the web page and the tests give each run its own (run_once).
#include "backend.h"

namespace dos {

Backend *linked_backend() {
    return nullptr;
}

} // namespace dos
