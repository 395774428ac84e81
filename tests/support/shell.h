// An interactive shell in a pseudo-terminal, its output read through the
// emulator, for kaflo run as one of its jobs: in a pipeline with a pager or
// cat, stopped, in the background, killed, continued. The shell does the
// job control, as it does for a user at a real terminal.
#pragma once

#include "emulator.h"
#include "pty_process.h"

#include <gtest/gtest.h>

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kaflo_test {

class Shell {
  public:
    static constexpr int timeout_ms = 10'000;

    // The shells the tests run kaflo under, and whether one is installed.
    static const std::vector<std::string> &names();
    static bool installed(std::string_view name);

    // Starts bash, dash or zsh, interactive, with no start-up file and no
    // line editing (so that the modes at its prompt are those its commands
    // get), in the environment of terminal_environment(env). Waits for its
    // first prompt.
    explicit Shell(std::string_view name, const std::vector<std::string> &env = {});
    ~Shell(); // kills the shell and whatever it started that still runs
    Shell(const Shell &) = delete;
    Shell &operator=(const Shell &) = delete;

    [[nodiscard]] const std::string &name() const { return name_; }
    // Whether the shell's kill of a stopped job sends SIGCONT after sig, so
    // that the job can take it: zsh always does, bash for SIGTERM and SIGHUP
    // only, dash never. Without it a stopped job takes no signal but SIGKILL.
    [[nodiscard]] bool kill_continues(int sig) const;

    // Types a command line and waits for the prompt after it.
    [[nodiscard]] testing::AssertionResult run(std::string_view line);
    // Types a command line and returns what the shell and the commands
    // printed before the next prompt, CR removed; nullopt when none came.
    [[nodiscard]] std::optional<std::string> output_of(std::string_view line);
    // Types a command line without waiting (a job in the foreground).
    void start(std::string_view line);
    // Types keys, as typed at the terminal.
    void type(std::string_view keys);
    // Waits for the prompt after the last line typed.
    [[nodiscard]] testing::AssertionResult wait_prompt();
    // Waits until a condition holds, reading the output meanwhile.
    [[nodiscard]] testing::AssertionResult
    wait_until(const std::function<bool(const Shell &)> &done, std::string_view what);

    // The process group that the terminal's foreground is (a job's, or the
    // shell's own), and the shell itself.
    [[nodiscard]] pid_t foreground() const;
    [[nodiscard]] pid_t pid() const { return pty_->pid(); }
    [[nodiscard]] std::optional<termios> modes() const;
    [[nodiscard]] const Emulator &screen() const { return emulator_; }
    // Every byte the terminal got, from the start.
    [[nodiscard]] const std::string &output() const { return raw_; }

  private:
    void pump(int wait_ms);
    [[nodiscard]] std::size_t prompts() const;

    std::string name_;
    [[nodiscard]] int master() const { return pty_->master(); }

    Emulator emulator_;
    std::unique_ptr<PtyProcess> pty_;
    std::string raw_;
    std::size_t prompts_wanted_ = 1;
};

} // namespace kaflo_test
