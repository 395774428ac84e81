// How fast a viewer gets in, on loopback, with the drop-in as shipped for
// published keys (the password locked, sshd with PAM as a Debian host has
// it): the first byte of the player within a second of ssh's start, and a
// client without a key refused as fast. With the password settings of a
// public demo left on, sshd first tried the empty password through PAM and
// every such login waited some 3 s.
#include "sandbox.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace kaflo_ssh {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Generous for a loopback login (some 0.25 s here), far below the 3 s of a
// failed empty password through PAM.
constexpr auto login_bound = 1s;
constexpr auto give_up = 20s;

// Runs ssh with its output to a pipe and stdin from /dev/null; the time
// from its start to its first byte of output, or to its end when none comes.
struct FirstByte {
    std::chrono::milliseconds after{};
    bool got_byte = false;
};

FirstByte time_first_byte(std::vector<std::string> argv) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2";
        return {};
    }
    std::vector<char *> cargv;
    for (std::string &a : argv) {
        cargv.push_back(a.data());
    }
    cargv.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        const int null_fd = ::open("/dev/null", O_RDWR);
        ::dup2(null_fd, STDIN_FILENO);
        ::dup2(null_fd, STDERR_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::execv(cargv[0], cargv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    FirstByte r;
    pollfd p{out[0], POLLIN, 0};
    if (pid > 0 &&
        ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(give_up).count())) > 0) {
        char b = 0;
        r.got_byte = ::read(out[0], &b, 1) == 1;
    }
    r.after = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    ::close(out[0]);
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return r;
}

TEST(Login, WithAKeyTheFirstByteComesWithinASecondAndNoKeyIsRefusedAsFast) {
    const OwnSandbox own({"--method", "keys"});
    if (own.started().status == skipped_status) {
        GTEST_SKIP() << own.started().message;
    }
    ASSERT_EQ(own.started().status, 0) << own.started().message;
    const Sandbox &s = own.started().sandbox;

    const FirstByte key = time_first_byte(ssh_to(s, {"-T"}));
    EXPECT_TRUE(key.got_byte);
    EXPECT_LE(key.after, login_bound) << key.after.count() << " ms";

    const FirstByte no_key = time_first_byte(
        ssh_to(s, {"-T", "-o", "PubkeyAuthentication=no", "-o", "IdentityFile=none"}));
    EXPECT_FALSE(no_key.got_byte);
    EXPECT_LE(no_key.after, login_bound) << no_key.after.count() << " ms";
}

} // namespace
} // namespace kaflo_ssh
