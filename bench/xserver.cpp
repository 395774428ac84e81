/*
 * Runs Xvfb for as long as an XServer object lives, and runs commands against it with a time
 * limit. The constructor returns only once the server has reported its display number through a
 * pipe, so display() can be used at once. run_on needs that object alive until it returns.
 */
#include "xserver.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace bench {
namespace {

constexpr int start_limit_ms = 20'000;

// The pointers lead into argv's own strings, which last until the exec replaces the process. If it
// fails, _Exit leaves the child without running the parent's exit handlers or flushing its copied
// stdio buffers.
[[noreturn]] void exec(const std::vector<std::string> &argv) {
    std::vector<char *> args;
    for (const std::string &a : argv) {
        args.push_back(const_cast<char *>(a.c_str()));
    }
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    std::_Exit(127);
}

} // namespace

XServer::XServer() {
    int fds[2];
    if (::pipe(fds) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    pid_ = ::fork();
    if (pid_ < 0) {
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    if (pid_ == 0) {
        ::close(fds[0]);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        // -displayfd: the server picks a free display and writes its number.
        exec({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24",
              "-nolisten", "tcp"});
    }
    ::close(fds[1]);
    std::string number;
    // Reads up to the newline, waiting at most 20 s for each byte. A server that dies early closes
    // the last write end, so read returns 0 and the loop ends without waiting out the limit.
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        if (::poll(&p, 1, start_limit_ms) <= 0 || ::read(fds[0], &c, 1) != 1) {
            break;
        }
        if (c == '\n') {
            break;
        }
        number += c;
    }
    ::close(fds[0]);
    if (number.empty()) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        throw std::runtime_error("Xvfb did not start (is the package xvfb installed?)");
    }
    display_ = ":" + number;
}

XServer::~XServer() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

int run_on(const XServer &x, const std::vector<std::string> &argv,
           const std::vector<std::string> &env, std::chrono::seconds limit) {
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    if (pid == 0) {
        ::setenv("DISPLAY", x.display().c_str(), 1);
        for (const std::string &e : env) {
            ::putenv(const_cast<char *>(e.c_str()));
        }
        exec(argv);
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = -1;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            break;
        }
        if (done < 0 && errno != EINTR) {
            throw std::runtime_error(std::string("wait4: ") + std::strerror(errno));
        }
        // The loop goes on after the kill, so the child is still reaped and the status shows
        // SIGKILL. Polling every 5 ms means the return can lag the real end by about that much.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
}

} // namespace bench
