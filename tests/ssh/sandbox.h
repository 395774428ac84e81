// What the ssh tests share: the sandbox sshd (tests/support/sshd-sandbox)
// that serves kaflo to a viewing account, the viewers' ssh commands, other
// programs run to their end, and the players the sandbox runs.
#pragma once

#include "harness.h"

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kaflo_ssh {

// The animation every viewer watches: pictures of picture_height rows,
// row r of picture p reading "picture PP row r".
constexpr int picture_count = 60;
constexpr int picture_height = 3;
constexpr int rate = 20;
std::string animation();
std::string picture_row(int picture, int row);

struct Sandbox {
    std::string dir;
    std::string port;
    std::string viewer;     // the account
    std::string ssh_config; // a client configuration with the host "sandbox"
    pid_t sshd_pid = -1;
    bool passwordless = false;
    std::string player; // the kaflo the account runs
    std::string animation;
};

// Starts a sandbox of the animation above for as long as this process
// runs, with these options of sshd-sandbox's besides; status 0, or 77 where
// no sshd can be had, or another failure, with what the script said.
constexpr int skipped_status = 77;
struct Started {
    int status = -1;
    std::string message;
    Sandbox sandbox;
};
Started start_sandbox(const std::vector<std::string> &options);

// A sandbox of one test's own, stopped when it goes.
class OwnSandbox {
  public:
    explicit OwnSandbox(const std::vector<std::string> &options)
        : started_(start_sandbox(options)) {}
    ~OwnSandbox();
    OwnSandbox(const OwnSandbox &) = delete;
    OwnSandbox &operator=(const OwnSandbox &) = delete;
    [[nodiscard]] const Started &started() const { return started_; }

  private:
    Started started_;
};

// The sandbox started by main() for the whole run.
const Sandbox &sandbox();
void set_sandbox(Sandbox s);

// Where the programs the tests run are.
std::string sandbox_script();
std::string reset_proxy_script();

// ssh to the sandbox, with these options and arguments after the host
// ("sandbox" comes after the options).
std::vector<std::string> ssh_to_sandbox(const std::vector<std::string> &options,
                                        const std::vector<std::string> &after_host = {});
// The same to another sandbox than main()'s.
std::vector<std::string> ssh_to(const Sandbox &s, const std::vector<std::string> &options,
                                const std::vector<std::string> &after_host = {});

// A viewer: ssh in the harness's pseudo-terminal.
kaflo_test::Options viewer(const std::vector<std::string> &options,
                           const std::vector<std::string> &after_host = {});

struct Finished {
    int status = -1; // the exit status; -1 when killed or timed out
    bool timed_out = false;
    std::string out;
    std::string err;
};
// Runs a program with no terminal (a session of its own) and standard input
// from /dev/null, to its end or until the time is up.
Finished run(const std::vector<std::string> &argv,
             std::chrono::milliseconds limit = std::chrono::seconds(20));

// A program running in the background with no terminal, killed at the end.
class Background {
  public:
    explicit Background(const std::vector<std::string> &argv);
    ~Background();
    Background(const Background &) = delete;
    Background &operator=(const Background &) = delete;
    [[nodiscard]] pid_t pid() const { return pid_; }
    // Waits for the end; nullopt when it has not come in time.
    std::optional<int> wait(std::chrono::milliseconds limit);
    // What it wrote on standard error so far.
    [[nodiscard]] std::string err() const;

  private:
    pid_t pid_ = -1;
    std::string err_path_;
    bool reaped_ = false;
};

using kaflo_test::proc_file;

// The players the sandbox runs now.
std::vector<pid_t> players();
// Waits until the sandbox runs no player and no session of sshd (only its
// listener), or the time is up.
testing::AssertionResult wait_nothing_left(std::chrono::milliseconds limit);
// Waits until exactly one player runs, and returns it.
testing::AssertionResult wait_one_player(pid_t &pid);
// The system call a process is blocked in (/proc/PID/syscall), -1 when running.
long blocked_in(pid_t pid);

// Waits until at least n playback pictures have been shown.
testing::AssertionResult wait_playback(kaflo_test::Kaflo &k, std::size_t n);

} // namespace kaflo_ssh
