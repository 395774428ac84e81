// A virtual X server (Xvfb) for the benchmarks, and terminal emulators run
// on it.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace bench {

// Starts Xvfb on a display it chooses itself; stops it when destroyed.
class XServer {
  public:
    XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;
    ~XServer();
    [[nodiscard]] const std::string &display() const { return display_; } // ":N"

  private:
    pid_t pid_ = -1;
    std::string display_;
};

// Runs argv with DISPLAY set to the server and extra environment entries,
// waits for it to end (killed past the limit), and returns its status as
// from waitpid.
int run_on(const XServer &x, const std::vector<std::string> &argv,
           const std::vector<std::string> &env, std::chrono::seconds limit);

} // namespace bench
