// The one launcher of the tests and the benchmarks: a program in a new
// pseudo-terminal of its own, its session's controlling terminal and its
// standard streams, the master side held here. Whatever it starts is
// ended with it (process_tree.h), also when a test fails half-way.
#pragma once

#include "process_tree.h"

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kaflo_test {

struct PtyCommand {
    // argv[0] is a path, or a name looked up in PATH.
    std::vector<std::string> argv;
    // The whole environment the program gets (the tree's tag is added).
    std::vector<std::string> env;
    int rows = 25;
    int cols = 80;
    // The terminal's modes from its creation on; without them, the
    // kernel's defaults for a new pty (output processing on, canonical,
    // echo).
    std::optional<termios> modes;
};

// What the child does in place of a plain exec, with the argv and envp
// made before the fork: it must end in exec or _exit, and make only
// async-signal-safe calls.
using ChildStart = std::function<void(char *const *argv, char *const *envp)>;

class PtyProcess {
  public:
    // Throws std::runtime_error when no pseudo-terminal can be had.
    explicit PtyProcess(PtyCommand command, const ChildStart &start = {});
    // Kills every process of the tree and reaps the child, unless reaped.
    ~PtyProcess();
    PtyProcess(const PtyProcess &) = delete;
    PtyProcess &operator=(const PtyProcess &) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }
    // The master side (close-on-exec), -1 once closed.
    [[nodiscard]] int master() const { return master_; }
    // Closes the master side: the terminal hangs up.
    void close_master();

    // The child's status as waitpid gives it, once it has ended: with
    // block, waits for that; without, nullopt while it runs. usage gets
    // the CPU time of the child and of what it waited for.
    std::optional<int> reap(bool block, rusage *usage = nullptr);
    [[nodiscard]] bool reaped() const { return status_.has_value(); }

    // Kills every process started from here, the child first, and reaps it.
    void end();
    [[nodiscard]] const ProcessTree &tree() const { return tree_; }

  private:
    ProcessTree tree_;
    pid_t pid_ = -1;
    int master_ = -1;
    std::optional<int> status_;
};

// A program's exit statuses when it could not be started: the setup in
// the child failed (126), or the exec did (127), as a shell says them.
constexpr int child_setup_failed = 126;
constexpr int child_exec_failed = 127;

} // namespace kaflo_test
