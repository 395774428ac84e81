// What a viewer gets through ssh: the animation whatever is asked for, the
// first key ending it and no other reaching anything, the plain text without
// a terminal, and no forwarding of any kind.
#include "sandbox.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace kaflo_ssh {
namespace {

using namespace std::chrono_literals;
using kaflo_test::Grid;
using kaflo_test::Kaflo;

constexpr int ok_status = 0;
// What ssh itself exits with on an error of its own, as distinct from passing on the remote
// command's status.
constexpr int ssh_failure_status = 255;

// Whether the playback pictures shown so far are the first ones of the
// animation, in order, none missing.
testing::AssertionResult pictures_in_order(const Kaflo &k, std::size_t at_least) {
    const std::vector<Grid> shown = kaflo_test::playback_pictures(k);
    // The count is a minimum: with 3 asked for and 5 shown, all 5 are compared. Pictures beyond
    // picture_count have no row to be compared with and are left out.
    if (shown.size() < at_least) {
        return testing::AssertionFailure() << shown.size() << " pictures, not " << at_least;
    }
    for (std::size_t p = 0; p < shown.size() && p < picture_count; ++p) {
        for (int r = 0; r < picture_height; ++r) {
            const std::string want = picture_row(static_cast<int>(p), r);
            if (shown[p].row_text(r) != want) {
                return testing::AssertionFailure()
                       << "picture " << p << " row " << r << " is '" << shown[p].row_text(r)
                       << "', not '" << want << "':\n"
                       << shown[p].dump();
            }
        }
    }
    return testing::AssertionSuccess();
}

// Ends a viewer's playback with a key: the banner, the end of the session.
void expect_key_ends_it(Kaflo &k, std::string_view keys) {
    k.type(keys);
    // A failed ASSERT leaves this helper and not the test that called it, so the caller's later
    // checks still run.
    ASSERT_TRUE(k.wait_exit());
    EXPECT_EQ(k.exit_status(), ok_status);
    EXPECT_TRUE(kaflo_test::shows_banner(k.screen().grid())) << k.screen().grid().dump();
    // The client's exit does not prove that the host has finished, so the player and the session
    // get some time to go.
    EXPECT_TRUE(wait_nothing_left(10s));
}

// ------------------------------------------------------------ the forced command

struct Request {
    const char *name;
    // Goes before the host on ssh's command line; after_host goes behind it, as the remote command
    // or the subsystem's name.
    std::vector<std::string> options;
    std::vector<std::string> after_host;
};

class WhateverIsAsked : public testing::TestWithParam<Request> {};

TEST_P(WhateverIsAsked, TheAnimationPlaysInstead) {
    Kaflo k(viewer(GetParam().options, GetParam().after_host));
    ASSERT_TRUE(wait_playback(k, 3));
    EXPECT_TRUE(pictures_in_order(k, 3));
    expect_key_ends_it(k, "q");
    // "uid=" is what id would print and "asked" what the echo would. The whole output is searched,
    // since the playback or the banner could have painted over them on the screen.
    EXPECT_EQ(k.output().find("uid="), std::string::npos);
    EXPECT_EQ(k.output().find("asked"), std::string::npos);
}

// ssh joins the words after the host with spaces, so the inner quotes of ShellCommand are what
// would keep "echo asked; id" one argument to a remote sh. With -s, "sftp" is asked for as a
// subsystem and not as a command.
INSTANTIATE_TEST_SUITE_P(
    ForcedCommand, WhateverIsAsked,
    testing::Values(Request{"Shell", {}, {}}, Request{"Command", {}, {"id"}},
                    Request{"ShellCommand", {}, {"/bin/sh", "-c", "'echo asked; id'"}},
                    Request{"Subsystem", {"-s"}, {"sftp"}}),
    [](const testing::TestParamInfo<Request> &info) { return std::string(info.param.name); });

std::string environment_of(pid_t pid) {
    std::string env = proc_file(pid, "environ");
    std::replace(env.begin(), env.end(), '\0', '\n');
    // The newline in front lets the first variable be searched for like the others, as "\nNAME=".
    // Without that anchor "TERM=" would also be found inside "COLORTERM=".
    return "\n" + env;
}

// Of the client's environment only LANG and COLORTERM reach the player;
// TERM comes with the terminal.
TEST(ForcedCommand, OnlyTheAcceptedVariablesReachThePlayer) {
    // A single SetEnv carries all the pairs, the two that may pass and the six that may not, so
    // one login tests both sides.
    Kaflo k(viewer({"-o",
                    "SetEnv=COLORTERM=truecolor LANG=fr_FR.ASKED LC_ALL=C NO_COLOR=1 KAFLO_ASKED=1 "
                    "LD_PRELOAD=/asked.so BASH_ENV=/asked TERMINFO=/asked"}));
    ASSERT_TRUE(wait_playback(k, 2));
    pid_t player = -1;
    ASSERT_TRUE(wait_one_player(player));
    const std::string env = environment_of(player);
    EXPECT_NE(env.find("\nCOLORTERM=truecolor\n"), std::string::npos) << env;
    EXPECT_NE(env.find("\nLANG=fr_FR.ASKED\n"), std::string::npos) << env;
    EXPECT_NE(env.find("\nTERM=xterm-256color\n"), std::string::npos) << env;
    // Searched for by name alone, so a refused variable fails the test whatever value it arrives
    // with.
    for (const char *refused :
         {"LC_ALL=", "NO_COLOR=", "KAFLO_ASKED=", "LD_PRELOAD=", "BASH_ENV=", "TERMINFO="}) {
        EXPECT_EQ(env.find(std::string("\n") + refused), std::string::npos) << refused << env;
    }
    expect_key_ends_it(k, "q");
}

TEST(ForcedCommand, AnEmptyPasswordLetsAViewerInWithoutAKey) {
    if (!sandbox().passwordless) {
        GTEST_SKIP() << "the account is the caller's own: keys only";
    }
    // With public keys switched off and no identity file, the key in the client configuration
    // cannot be what lets the viewer in.
    Kaflo k(viewer({"-o", "PubkeyAuthentication=no", "-o", "IdentityFile=none"}));
    ASSERT_TRUE(wait_playback(k, 2));
    EXPECT_TRUE(pictures_in_order(k, 2));
    expect_key_ends_it(k, "q");
}

// ------------------------------------------------------------ keys

struct Keys {
    const char *name;
    // Sent in one go, so what follows the first key is already on its way when the player ends,
    // and would go to whatever read the terminal next.
    std::string typed; // at once, during the playback
};

class KeysAfterTheFirst : public testing::TestWithParam<Keys> {};

TEST_P(KeysAfterTheFirst, ReachNothing) {
    Kaflo k(viewer({}));
    ASSERT_TRUE(wait_playback(k, 2));
    // With "qid\r" the q ends the playback and "id\r" is left over; a shell behind the player
    // would run it and print "uid=".
    k.type(GetParam().typed);
    ASSERT_TRUE(k.wait_exit());
    EXPECT_EQ(k.exit_status(), ok_status);
    // Taken after the exit, so it holds all that the session ever wrote to the screen.
    const Grid end = k.screen().grid();
    EXPECT_TRUE(kaflo_test::shows_banner(end)) << end.dump();
    // Nothing under the banner: no echo, no prompt, no output of a command.
    for (int r = static_cast<int>(kaflo_test::banner_rows().size()); r < end.rows; ++r) {
        EXPECT_EQ(end.row_text(r), "") << "row " << r << ":\n" << end.dump();
    }
    EXPECT_EQ(k.output().find("uid="), std::string::npos);
    EXPECT_TRUE(wait_nothing_left(10s));
}

// The last case sends the Up key's sequence, then one that sets a window title, then a command
// line: the tail of a sequence must not come through as typed text either.
INSTANTIATE_TEST_SUITE_P(Keyboard, KeysAfterTheFirst,
                         testing::Values(Keys{"ALine", "qid\r"}, Keys{"Lines", "q\rid\rexit\r"},
                                         Keys{"EscapeSequences", "\x1b[A\x1b]0;x\x07id\r"}),
                         [](const testing::TestParamInfo<Keys> &info) {
                             return std::string(info.param.name);
                         });

TEST(Keyboard, KeysAfterTheEndReachNothing) {
    Kaflo k(viewer({}));
    // Waits for the last picture, so the x meets a player that has played everything, and "id\r"
    // comes after the key that ends it.
    ASSERT_TRUE(wait_playback(k, picture_count));
    expect_key_ends_it(k, "xid\r");
    const Grid end = k.screen().grid();
    for (int r = static_cast<int>(kaflo_test::banner_rows().size()); r < end.rows; ++r) {
        EXPECT_EQ(end.row_text(r), "") << end.dump();
    }
}

// Ctrl-Z cannot stop the player: nothing in the session would continue it.
TEST(Keyboard, CtrlZLeavesThePlaybackGoing) {
    Kaflo k(viewer({}));
    ASSERT_TRUE(wait_playback(k, 2));
    k.type("\x1a");
    // Counted after the key was typed, and three more are asked for, so that a picture or two
    // already on the way do not pass for a playback that goes on: from 2, the wait is for 5.
    const std::size_t before = kaflo_test::playback_pictures(k).size();
    ASSERT_TRUE(k.wait_until(
        [&](const Kaflo &kk) { return kaflo_test::playback_pictures(kk).size() >= before + 3; },
        "three more pictures after Ctrl-Z"));
    expect_key_ends_it(k, "q");
}

// Ctrl-C ends the player, and with it the session.
TEST(Keyboard, CtrlCEndsTheSession) {
    Kaflo k(viewer({}));
    ASSERT_TRUE(wait_playback(k, 2));
    k.type("\x03");
    ASSERT_TRUE(k.wait_exit());
    // Unlike a key, which ends the player with status 0, the interrupt must show as a failure;
    // which status it gives is left open.
    EXPECT_NE(k.exit_status(), ok_status);
    // The playback hides the cursor, so a visible one shows that the player put the terminal back
    // before it went.
    EXPECT_TRUE(k.screen().cursor_visible());
    EXPECT_TRUE(wait_nothing_left(10s));
}

// ------------------------------------------------------------ no terminal

TEST(NoTerminal, PlainTextToTheEndAndNoWaitForAKey) {
    // The reference is the same player run here with the same animation, height and rate, its
    // output going to run()'s pipe and so to no terminal.
    const Finished here = run({sandbox().player, sandbox().animation,
                               std::to_string(picture_height), std::to_string(rate)});
    ASSERT_EQ(here.status, ok_status) << here.err;
    // The reference is checked first, for no escape sequences and for the last picture, "picture
    // 59 row 0"; otherwise two equally wrong outputs would compare equal below.
    ASSERT_EQ(here.out.find('\x1b'), std::string::npos);
    ASSERT_NE(here.out.find(picture_row(picture_count - 1, 0)), std::string::npos);

    const Finished there = run(ssh_to_sandbox({"-T"}));
    // A player that waited for a key at the end would run into run()'s limit of 20 s.
    EXPECT_FALSE(there.timed_out);
    EXPECT_EQ(there.status, ok_status) << there.err;
    EXPECT_EQ(there.out, here.out);
    EXPECT_TRUE(wait_nothing_left(10s));
}

// ------------------------------------------------------------ forwarding

int connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Binding with port 0 makes the kernel pick an unused port, and getsockname tells which; the
// socket is closed again so that ssh can listen there.
int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// A local forward to sshd's own port: if it were let through, the
// connection would bring sshd's greeting.
TEST(Forwarding, LocalIsRefused) {
    const int local = free_port();
    // At LogLevel INFO ssh says why the forward failed.
    Background ssh(ssh_to_sandbox({"-N", "-o", "LogLevel=INFO", "-L",
                                   std::to_string(local) + ":127.0.0.1:" + sandbox().port}));
    int fd = -1;
    // Up to 250 tries 20 ms apart, some 5 s for ssh to log in and listen. The connection succeeds
    // even when forwarding is refused, because ssh itself accepts it and asks sshd only then.
    for (int i = 0; i < 250 && fd < 0; ++i) {
        std::this_thread::sleep_for(20ms);
        fd = connect_to(local);
    }
    ASSERT_GE(fd, 0) << "ssh never listened on " << local << ": " << ssh.err();
    std::string got;
    pollfd p{fd, POLLIN, 0};
    // Reads until the connection is closed or 5 s pass in silence. An SSH server speaks first, so
    // a forward let through would bring its greeting without anything being sent.
    while (::poll(&p, 1, 5000) == 1) {
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        got.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    EXPECT_EQ(got, "");
    // The refusal reaches ssh's stderr file on its own time, apart from the closing of the
    // connection.
    std::this_thread::sleep_for(200ms);
    EXPECT_NE(ssh.err().find("administratively prohibited"), std::string::npos) << ssh.err();
}

TEST(Forwarding, RemoteIsRefused) {
    // With -N ssh has no command to end it and would stay after a refused forward;
    // ExitOnForwardFailure turns the refusal into an exit. Port 0 leaves the choice to the server,
    // so a port in use cannot be the reason.
    Background ssh(ssh_to_sandbox(
        {"-N", "-o", "ExitOnForwardFailure=yes", "-R", "0:127.0.0.1:" + sandbox().port}));
    const std::optional<int> status = ssh.wait(10s);
    // No status after 10 s means that ssh is still running, as it would with its forward granted.
    ASSERT_TRUE(status.has_value()) << "ssh still runs with its forward: " << ssh.err();
    EXPECT_EQ(*status, ssh_failure_status);
    EXPECT_NE(ssh.err().find("forwarding failed"), std::string::npos) << ssh.err();
}

TEST(Forwarding, AgentAndX11AreNotOffered) {
    // With forwarding asked for, the session is the animation alone and
    // sshd sets up neither: no SSH_AUTH_SOCK or DISPLAY could reach the
    // player, and the log says why.
    Kaflo k(viewer({"-A", "-X", "-o", "ForwardAgent=yes"}));
    ASSERT_TRUE(wait_playback(k, 2));
    pid_t player = -1;
    ASSERT_TRUE(wait_one_player(player));
    // Read from the player's own process, where a forwarding set up by sshd would show as one of
    // these variables.
    const std::string env = environment_of(player);
    EXPECT_EQ(env.find("\nSSH_AUTH_SOCK="), std::string::npos) << env;
    EXPECT_EQ(env.find("\nDISPLAY="), std::string::npos) << env;
    expect_key_ends_it(k, "q");
}

} // namespace
} // namespace kaflo_ssh
