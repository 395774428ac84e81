/*
 * Starts and stops an sshd through the sandbox script, builds the ssh commands that reach it, and
 * looks in /proc for what it has running. start_sandbox() writes the animation to a file, hands it
 * to the script by run(), and turns the resulting sandbox.env into a Sandbox. The one given to
 * set_sandbox() is shared: viewer(), players() and the session search read it, so it has to be set
 * before they are called. An OwnSandbox leaves it alone and is reached with ssh_to(). run()
 * collects a program's output to its end, while Background lets it go on and keeps its stderr in a
 * file.
 */
#include "sandbox.h"

#include "process_io.h"
#include "temp_dir.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kaflo_ssh {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

Sandbox the_sandbox;

// The pause between two looks in the waiting loops below, so a wait can overrun its limit by about
// this much.
constexpr auto poll_slice = 20ms;

// argv as execv wants it; the strings must outlive the result.
std::vector<char *> c_argv(std::vector<std::string> &args) {
    std::vector<char *> v;
    for (std::string &a : args) {
        v.push_back(a.data());
    }
    v.push_back(nullptr);
    return v;
}

// In a child between fork and exec: no terminal, stdin from /dev/null.
void detach_child() {
    ::setsid();
    // The new session has no controlling terminal, so ssh cannot open /dev/tty and stop there to
    // ask for a password; a read of stdin meets the end of file at once.
    const int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd >= 0) {
        ::dup2(null_fd, STDIN_FILENO);
        ::close(null_fd);
    }
}

// A session is taken to be a direct child of the shared sandbox's listener, so the listener itself
// is not in the list, nor is a process further down the tree.
std::vector<pid_t> sessions() {
    std::vector<pid_t> out;
    for (const pid_t p : kaflo_test::all_pids()) {
        if (kaflo_test::parent_of(p) == sandbox().sshd_pid) {
            out.push_back(p);
        }
    }
    return out;
}

std::string describe(const std::vector<pid_t> &pids) {
    std::string s;
    for (const pid_t p : pids) {
        std::string cmd = proc_file(p, "cmdline");
        // The arguments in cmdline are separated by NUL bytes, which would garble the failure
        // message.
        std::replace(cmd.begin(), cmd.end(), '\0', ' ');
        s += "\n  " + std::to_string(p) + ": " + cmd;
    }
    return s;
}

} // namespace

std::string animation() {
    std::string s;
    for (int p = 0; p < picture_count; ++p) {
        for (int r = 0; r < picture_height; ++r) {
            // The rows follow one another with no mark between pictures, so the player has to be
            // told picture_height to cut them apart: 60 pictures of 3 rows make 180 lines.
            s += picture_row(p, r) + "\r\n";
        }
    }
    return s;
}

std::string picture_row(int picture, int row) {
    char buf[32];
    // The two-digit padding keeps the picture number at columns 8 and 9, where the window size
    // test reads it back: picture 7, row 2 gives "picture 07 row 2".
    std::snprintf(buf, sizeof buf, "picture %02d row %d", picture, row);
    return buf;
}

namespace {

std::map<std::string, std::string> read_env(const std::string &path) {
    std::map<std::string, std::string> env;
    std::istringstream in(kaflo_test::read_file(path));
    std::string line;
    while (std::getline(in, line)) {
        // The split is at the first '=', so a value may hold more of them: "A=b=c" gives A the
        // value "b=c". A line without one is skipped, and a name that comes twice keeps its last
        // value.
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) {
            env[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return env;
}

} // namespace

Started start_sandbox(const std::vector<std::string> &options) {
    // The directory goes when this function returns, which is after run() has seen the script
    // through.
    const kaflo_test::TempDir fixtures; // the script keeps a copy
    const std::string file = fixtures.file("animation.txt", animation());
    std::vector<std::string> argv{"/bin/sh",
                                  sandbox_script(),
                                  "start",
                                  "--player",
                                  kaflo_test::kaflo_binary(),
                                  "--animation",
                                  file,
                                  "--height",
                                  std::to_string(picture_height),
                                  "--rate",
                                  std::to_string(rate),
                                  "--owner",
                                  std::to_string(::getpid())};
    argv.insert(argv.end(), options.begin(), options.end());
    // Runs under run()'s default limit of 20 s; a script that takes longer leaves status -1 and is
    // returned below as a failure.
    const Finished f = run(argv);
    Started started;
    started.status = f.status;
    started.message = f.out + f.err;
    // On a failure the Sandbox keeps its defaults, with an empty dir and sshd_pid -1, so callers
    // must look at the status before using it.
    if (f.status != 0) {
        return started;
    }
    // On success the script's standard output is the sandbox directory and nothing else; its final
    // newline has to go before a file name is appended.
    std::string dir = f.out;
    while (!dir.empty() && dir.back() == '\n') {
        dir.pop_back();
    }
    const std::map<std::string, std::string> env = read_env(dir + "/sandbox.env");
    Sandbox &s = started.sandbox;
    s.dir = dir;
    // at() throws when the script left a name out, so an incomplete sandbox.env stops the run here
    // rather than giving the tests an empty port or path.
    s.port = env.at("PORT");
    s.viewer = env.at("VIEWER");
    s.ssh_config = env.at("SSH_CONFIG");
    s.sshd_pid = static_cast<pid_t>(std::stol(env.at("SSHD_PID")));
    s.passwordless = env.at("PASSWORDLESS") == "yes";
    s.player = env.at("PLAYER");
    s.animation = env.at("ANIMATION");
    return started;
}

OwnSandbox::~OwnSandbox() {
    // A sandbox that was skipped or failed has no directory to name to "stop". The check is an
    // EXPECT because an ASSERT returns from its function, which a destructor does not allow.
    if (started_.status == 0) {
        const Finished f = run({"/bin/sh", sandbox_script(), "stop", started_.sandbox.dir});
        EXPECT_EQ(f.status, 0) << f.out << f.err;
    }
}

const Sandbox &sandbox() {
    return the_sandbox;
}

void set_sandbox(Sandbox s) {
    the_sandbox = std::move(s);
}

// The path is a macro, fixed when the tests are compiled.
std::string sandbox_script() {
    return KAFLO_SSHD_SANDBOX;
}

std::string reset_proxy_script() {
    return KAFLO_RESET_PROXY;
}

std::vector<std::string> ssh_to_sandbox(const std::vector<std::string> &options,
                                        const std::vector<std::string> &after_host) {
    return ssh_to(sandbox(), options, after_host);
}

std::vector<std::string> ssh_to(const Sandbox &s, const std::vector<std::string> &options,
                                const std::vector<std::string> &after_host) {
    std::vector<std::string> argv{kaflo_test::find_in_path("ssh"), "-F", s.ssh_config};
    argv.insert(argv.end(), options.begin(), options.end());
    // The host ends ssh's options, and the words after it become the remote command: options
    // {"-T"} and after_host {"id"} give "ssh -F CONFIG -T sandbox id".
    argv.emplace_back("sandbox");
    argv.insert(argv.end(), after_host.begin(), after_host.end());
    return argv;
}

kaflo_test::Options viewer(const std::vector<std::string> &options,
                           const std::vector<std::string> &after_host) {
    // Without -t ssh asks for no remote terminal when a command follows the host, and those
    // requests would then get the plain text instead of the playback.
    std::vector<std::string> with_terminal{"-t"};
    with_terminal.insert(with_terminal.end(), options.begin(), options.end());
    kaflo_test::Options o;
    o.command = ssh_to_sandbox(with_terminal, after_host);
    return o;
}

Finished run(const std::vector<std::string> &argv, std::chrono::milliseconds limit) {
    // execv takes pointers to writable characters, so they point into a copy that lives until the
    // child has replaced itself.
    std::vector<std::string> args = argv;
    std::vector<char *> cargv = c_argv(args);
    int out_pipe[2];
    int err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        detach_child();
        ::dup2(out_pipe[1], STDOUT_FILENO);
        ::dup2(err_pipe[1], STDERR_FILENO);
        ::execv(cargv[0], cargv.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // The parent has given up its write ends by now; while it held them, the reads below would
    // never meet an end of file.
    Finished f;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string *into[2] = {&f.out, &f.err};
    int open_count = 2;
    const auto end = Clock::now() + limit;
    // Both pipes are read in turn as they fill, since a child blocked on a full stderr would never
    // finish its stdout. The loop ends when both are closed, not when the child exits: a
    // descendant that keeps one open holds run() until the limit.
    while (open_count > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left <= 0ms) {
            f.timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hangup counts as readable too, as the read that then returns 0 is what closes the
            // pipe and lowers open_count.
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP)) != 0) {
                char buf[65536];
                const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                if (n > 0) {
                    into[i]->append(buf, static_cast<std::size_t>(n));
                } else {
                    ::close(fds[i].fd);
                    // poll passes over a negative descriptor, so the closed pipe can keep its
                    // place in the array.
                    fds[i].fd = -1;
                    --open_count;
                }
            }
        }
    }
    for (const pollfd &p : fds) {
        if (p.fd >= 0) {
            ::close(p.fd);
        }
    }
    int status = 0;
    // Reaps the child after a kill as well, so that no zombie stays behind; a signal that
    // interrupts the wait just repeats it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program that was killed or ran out of time keeps the status -1, which no real exit status
    // (0 to 255) can be mistaken for.
    if (!f.timed_out && WIFEXITED(status)) {
        f.status = WEXITSTATUS(status);
    }
    return f;
}

Background::Background(const std::vector<std::string> &argv) {
    char name[] = "/tmp/kaflo-ssh-err.XXXXXX";
    // A file rather than a pipe: err() can read it at any moment, and the program never blocks
    // because nobody is reading.
    const int err_fd = ::mkstemp(name);
    if (err_fd < 0) {
        throw std::runtime_error("mkstemp failed");
    }
    err_path_ = name;
    std::vector<std::string> args = argv;
    std::vector<char *> cargv = c_argv(args);
    pid_ = ::fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        detach_child();
        const int null_fd = ::open("/dev/null", O_WRONLY);
        ::dup2(null_fd, STDOUT_FILENO);
        ::dup2(err_fd, STDERR_FILENO);
        ::execv(cargv[0], cargv.data());
        ::_exit(127);
    }
    ::close(err_fd);
}

Background::~Background() {
    // Once wait() has reaped the program its id may belong to another process, so it must not be
    // signalled again.
    if (!reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ::unlink(err_path_.c_str());
}

std::optional<int> Background::wait(std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        int status = 0;
        // WNOHANG returns 0 while the program still runs. A program ended by a signal gives -1,
        // and one that outlasts the limit is left running for a later wait() or the destructor.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            reaped_ = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(poll_slice);
    }
    return std::nullopt;
}

std::string Background::err() const {
    return kaflo_test::read_file(err_path_);
}

std::vector<pid_t> players() {
    std::vector<pid_t> out;
    for (const pid_t p : kaflo_test::all_pids()) {
        std::error_code ec;
        const std::string exe =
            std::filesystem::read_symlink("/proc/" + std::to_string(p) + "/exe", ec);
        // Linux adds " (deleted)" to the link once the executable has been unlinked, and such a
        // player still counts. Processes whose link cannot be read, or that have just gone, set ec
        // and are passed over.
        if (!ec && (exe == sandbox().player || exe == sandbox().player + " (deleted)")) {
            out.push_back(p);
        }
    }
    return out;
}

testing::AssertionResult wait_nothing_left(std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    for (;;) {
        const std::vector<pid_t> left_players = players();
        const std::vector<pid_t> left_sessions = sessions();
        // Both lists must be empty in the same pass. The look comes before the check of the time,
        // so even a limit of zero gets one.
        if (left_players.empty() && left_sessions.empty()) {
            return testing::AssertionSuccess();
        }
        if (Clock::now() > end) {
            return testing::AssertionFailure()
                   << "still running after " << limit.count() << " ms:" << describe(left_players)
                   << describe(left_sessions);
        }
        std::this_thread::sleep_for(poll_slice);
    }
}

testing::AssertionResult wait_one_player(pid_t &pid) {
    const auto end = Clock::now() + std::chrono::milliseconds(kaflo_test::Kaflo::timeout_ms);
    for (;;) {
        const std::vector<pid_t> now = players();
        // None and several both mean waiting on: a player may still be starting, or an earlier one
        // ending. The caller's pid is left as it was on a failure.
        if (now.size() == 1) {
            pid = now.front();
            return testing::AssertionSuccess();
        }
        if (Clock::now() > end) {
            return testing::AssertionFailure()
                   << now.size() << " players instead of one:" << describe(now);
        }
        std::this_thread::sleep_for(poll_slice);
    }
}

long blocked_in(pid_t pid) {
    std::istringstream in(proc_file(pid, "syscall"));
    std::string first;
    // The file starts with the call's number, or holds just "running" when the process is not
    // blocked; with nothing to read the answer is -1 as well. A process held in a write gives the
    // value of SYS_write.
    if (!(in >> first) || first == "running") {
        return -1;
    }
    return std::stol(first);
}

testing::AssertionResult wait_playback(kaflo_test::Kaflo &k, std::size_t n) {
    return k.wait_until(
        [n](const kaflo_test::Kaflo &kk) { return kaflo_test::playback_pictures(kk).size() >= n; },
        std::to_string(n) + " playback pictures");
}

} // namespace kaflo_ssh
