// The support every other test and the benchmarks stand on: a reader that
// threw on a process gone, or a launcher that left a process behind, would
// fail other tests at random or leave the machine loaded.
#include "files.h"
#include "launcher.h"
#include "process_io.h"
#include "pty_process.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace kaflo_test {
namespace {

using namespace std::chrono_literals;

// Reads the master side until the text has come or the output has ended.
std::string read_until(int master, std::string_view text) {
    std::string got;
    char buf[4096];
    while (got.find(text) == std::string::npos && wait_readable(master, 10'000)) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

bool gone(pid_t pid) {
    const std::string stat = proc_file(pid, "stat");
    const std::size_t after_name = stat.rfind(") ");
    return after_name == std::string::npos || stat[after_name + 2] == 'Z';
}

TEST(ReadFile, TakesTheWholeFileWhateverItsBytes) {
    TempDir dir;
    std::string bytes;
    for (int i = 0; i < 200'000; ++i) {
        bytes += static_cast<char>(i * 7 % 256); // NULs among them, past any one read
    }
    EXPECT_EQ(read_file(dir.file("bytes", bytes)), bytes);
    EXPECT_EQ(read_file(dir.path() / "absent"), "");
    EXPECT_EQ(read_file(dir.path()), ""); // a directory: the read fails
}

TEST(ReadFile, ProcFilesOfProcessesThatHaveGoneReadAsNothing) {
    EXPECT_NE(proc_file(::getpid(), "status").find("\nVmHWM:"), std::string::npos);
    const pid_t child = ::fork();
    if (child == 0) {
        std::_Exit(0);
    }
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_EQ(proc_file(child, "status"), "");
}

// The program finds the terminal as its controlling terminal, of the size
// asked for, and its status is reaped.
TEST(PtyProcess, RunsTheProgramOnATerminalOfItsSize) {
    PtyCommand c;
    c.argv = {"sh", "-c", "stty size; tty -s && echo on-a-tty; exit 3"};
    c.env = {"PATH=/usr/bin:/bin"};
    c.rows = 12;
    c.cols = 34;
    PtyProcess p(c);
    const std::string out = read_until(p.master(), "on-a-tty");
    EXPECT_NE(out.find("12 34"), std::string::npos) << out;
    EXPECT_NE(out.find("on-a-tty"), std::string::npos) << out;
    const std::optional<int> status = p.reap(true);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 3) << *status;
}

TEST(PtyProcess, AProgramNotFoundIsStatus127) {
    PtyCommand c;
    c.argv = {"/nonexistent/program"};
    PtyProcess p(c);
    const std::optional<int> status = p.reap(true);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == child_exec_failed) << *status;
}

// A daemon that leaves its parent and its session, as GNU screen's SCREEN
// and tmux's server do, is ended with the launcher all the same.
TEST(PtyProcess, EndsWhatTheProgramLeftBehind) {
    TempDir dir;
    const std::string pid_file = (dir.path() / "daemon.pid").string();
    pid_t daemon = -1;
    {
        PtyCommand c;
        c.argv = {"sh", "-c",
                  "setsid sh -c 'echo $$ > " + pid_file +
                      "; exec sleep 300' & "
                      "echo started; exec sleep 300"};
        c.env = {"PATH=/usr/bin:/bin"};
        PtyProcess p(c);
        ASSERT_NE(read_until(p.master(), "started").find("started"), std::string::npos);
        for (auto until = std::chrono::steady_clock::now() + 10s;
             daemon <= 0 && std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(10ms)) {
            daemon = static_cast<pid_t>(std::atoi(read_file(pid_file).c_str()));
        }
        ASSERT_GT(daemon, 0);
        ASSERT_FALSE(gone(daemon));
        EXPECT_EQ(p.tree().alive().size(), 2U);
    }
    // Its parent, init or a subreaper, reaps it a moment later.
    for (auto until = std::chrono::steady_clock::now() + 10s;
         !gone(daemon) && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone(daemon));
}

// tmux's server leaves its client by a double fork and a session of its
// own; it and the command in its window end with the launcher.
TEST(PtyProcess, EndsATmuxServer) {
    const std::string tmux = find_in_path("tmux");
    if (tmux.empty()) {
        GTEST_SKIP() << "tmux is not installed";
    }
    TempDir dir;
    std::vector<pid_t> left;
    {
        PtyCommand c;
        // A socket of its own in the folder: never a server of the user's.
        c.argv = {tmux,          "-S",       (dir.path() / "socket").string(), "-f", "/dev/null",
                  "new-session", "sleep 300"};
        c.env = {"PATH=/usr/bin:/bin", "TERM=xterm-256color", "HOME=" + dir.path().string()};
        PtyProcess p(c);
        for (auto until = std::chrono::steady_clock::now() + 10s;
             left.size() < 2 && std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(10ms)) {
            left.clear();
            for (const pid_t pid : p.tree().alive()) {
                if (pid != p.pid()) {
                    left.push_back(pid); // the server and the sleep in its window
                }
            }
        }
        ASSERT_GE(left.size(), 2U) << "the server and its window's command, tagged";
    }
    for (const pid_t pid : left) {
        for (auto until = std::chrono::steady_clock::now() + 10s;
             !gone(pid) && std::chrono::steady_clock::now() < until;) {
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_TRUE(gone(pid)) << pid << ": " << proc_file(pid, "cmdline");
    }
}

// The marker that tells everything written has been read is never part of
// the output, however the reads cut it.
TEST(Kaflo, ReadsAllThatWasWrittenAndNotItsMarker) {
    TempDir dir;
    std::string pictures = many_pictures(3);
    pictures.pop_back(); // no empty picture after the last line end
    Kaflo k({dir.file("anim.txt", pictures), "1", "1000"});
    ASSERT_TRUE(k.wait_key_wait());
    EXPECT_EQ(k.pictures().back().row_text(0), "picture 3");
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(k.take_all_written());
    }
    EXPECT_EQ(k.output().find("\x1b_"), std::string::npos);
    expect_key_ends_with_banner(k);
}

} // namespace
} // namespace kaflo_test
