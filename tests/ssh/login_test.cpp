// How fast a viewer gets in, on loopback, with the drop-in as shipped for
// published keys (the password locked, sshd with PAM as a Debian host has
// it): the first byte of the player within a second of ssh's start, and a
// client without a key refused as fast. With the password settings of a
// public demo left on, sshd first tried the empty password through PAM and
// every such login waited some 3 s.
#include "sandbox.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <sstream>
#include <thread>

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

// Connections from one address that never log in, held open: a client
// that means to lock the others out, or a scan that forgets to close.
class IdleConnections {
  public:
    IdleConnections(const char *from, const std::string &port, int count) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &source.sin_addr);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
        ::inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                break;
            }
            fds_.push_back(fd);
            if (::bind(fd, reinterpret_cast<const sockaddr *>(&source), sizeof source) != 0 ||
                ::connect(fd, reinterpret_cast<const sockaddr *>(&target), sizeof target) != 0) {
                break;
            }
            ++connected_;
        }
    }
    ~IdleConnections() {
        for (const int fd : fds_) {
            ::close(fd);
        }
    }
    IdleConnections(const IdleConnections &) = delete;
    IdleConnections &operator=(const IdleConnections &) = delete;
    [[nodiscard]] int connected() const { return connected_; }

  private:
    std::vector<int> fds_;
    int connected_ = 0;
};

// How many connections from the address sshd has taken in so far, kept
// ("Connection from A port") or dropped ("drop connection #N from [A]").
int connections_seen(const Sandbox &s, const std::string &from) {
    std::istringstream log(kaflo_test::read_file(s.dir + "/sshd.log"));
    int seen = 0;
    for (std::string line; std::getline(log, line);) {
        seen += line.find("Connection from " + from + " port") != std::string::npos ||
                line.find("from [" + from + "]:") != std::string::npos;
    }
    return seen;
}

// 100 connections from 127.0.0.2 that never log in lock no one else out: a
// viewer from 127.0.0.1 logs in with a key and plays within 3 s (some
// 0.2 s on loopback; with sshd's own limits the login was refused).
TEST(Login, IdleConnectionsFromOneAddressLockNoOneElseOut) {
    constexpr int idle_count = 100;
    constexpr auto play_bound = 3s;
    const OwnSandbox own({"--method", "keys"});
    if (own.started().status == skipped_status) {
        GTEST_SKIP() << own.started().message;
    }
    ASSERT_EQ(own.started().status, 0) << own.started().message;
    const Sandbox &s = own.started().sandbox;

    const IdleConnections idle("127.0.0.2", s.port, idle_count);
    ASSERT_EQ(idle.connected(), idle_count);
    const auto deadline = Clock::now() + give_up;
    while (connections_seen(s, "127.0.0.2") < idle_count && Clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(connections_seen(s, "127.0.0.2"), idle_count)
        << kaflo_test::read_file(s.dir + "/sshd.log");

    const auto start = Clock::now();
    kaflo_test::Options o;
    o.command = ssh_to(s, {"-t"});
    kaflo_test::Kaflo k(o);
    ASSERT_TRUE(wait_playback(k, 1)) << k.screen().grid().dump();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_LE(took, play_bound) << took.count() << " ms";
    k.type("q");
    ASSERT_TRUE(k.wait_exit());
    EXPECT_EQ(k.exit_status(), 0);
}

} // namespace
} // namespace kaflo_ssh
