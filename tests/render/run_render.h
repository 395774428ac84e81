// Runs a built kaflo-render (no terminal: it needs none) and takes what it
// says on stderr and its exit status.
#pragma once

#include <string>
#include <vector>

namespace kaflo_test {

struct RenderRun {
    int status = -1; // the exit status, or -1 when a signal ended it
    int signal = 0;
    std::string err;
};

// The kaflo-render the tests run, and one whose default font is missing.
const char *render_binary();
const char *render_binary_without_font();

RenderRun run_render(const std::vector<std::string> &args, const char *binary = render_binary());

// Starts kaflo-render (its stderr thrown away) and leaves it running.
int start_render(const std::vector<std::string> &args);
// Waits for one started by start_render; err stays empty.
RenderRun wait_render(int pid);

} // namespace kaflo_test
