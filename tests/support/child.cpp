#include "child.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <initializer_list>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace kaflo_test {
namespace {

void close_fd(int fd) {
    if (fd >= 0) {
        ::close(fd);
    }
}

// In the session leader: forks the job, hands its pid to the test and ends
// as the job ended. In the job: takes the foreground and returns.
void run_as_shell(const ChildPlan &plan) {
    const pid_t job = ::fork();
    if (job == 0) {
        ::setpgid(0, 0);
        sigset_t ttou;
        sigset_t before;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        ::sigprocmask(SIG_BLOCK, &ttou, &before);
        ::tcsetpgrp(STDIN_FILENO, ::getpid());
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        close_fd(plan.job_write);
        return;
    }
    ::setpgid(job, job);
    const bool told = job > 0 && ::write(plan.job_write, &job, sizeof job) == sizeof job;
    // The leader keeps no end of the test's pipes: their ends must come
    // with the job alone.
    for (const int fd : {plan.job_write, plan.go_read, plan.ready_write, plan.stdout_write}) {
        close_fd(fd);
    }
    if (!told) {
        ::_exit(child_setup_failed);
    }
    int status = 0;
    while (::waitpid(job, &status, 0) < 0) { // stops are the test's business
    }
    if (WIFSIGNALED(status)) {
        ::signal(WTERMSIG(status), SIG_DFL);
        ::kill(::getpid(), WTERMSIG(status));
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

// Takes the keys without echo, and only once they are all in the input
// queue gives the terminal back its modes: the program then finds them
// waiting, as if typed before it started.
void take_keys_typed_before(const ChildPlan &plan) {
    termios cooked{};
    ::tcgetattr(STDIN_FILENO, &cooked);
    termios raw = cooked;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    if (::write(plan.ready_write, "r", 1) != 1) {
        ::_exit(child_setup_failed);
    }
    // The test writes the keys, then closes its end of go.
    char byte = 0;
    while (::read(plan.go_read, &byte, 1) > 0 || errno == EINTR) {
    }
    pollfd p{STDIN_FILENO, POLLIN, 0};
    ::poll(&p, 1, plan.timeout_ms);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &cooked);
}

bool redirect(const char *path, int flags, int to) {
    const int fd = ::open(path, flags, 0600);
    if (fd < 0 || ::dup2(fd, to) < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

} // namespace

void run_child(const ChildPlan &plan) {
    for (const int fd : {plan.go_write, plan.ready_read, plan.job_read, plan.stdout_read}) {
        close_fd(fd);
    }
    if (plan.as_job) {
        run_as_shell(plan); // returns in the job
    }
    char byte = 0;
    while (::read(plan.go_read, &byte, 1) < 0 && errno == EINTR) {
    }
    if (plan.typed_before) {
        take_keys_typed_before(plan);
    }
    if (plan.stdin_path != nullptr && !redirect(plan.stdin_path, O_RDONLY, STDIN_FILENO)) {
        ::_exit(child_setup_failed);
    }
    if (plan.stdout_path != nullptr &&
        !redirect(plan.stdout_path, O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO)) {
        ::_exit(child_setup_failed);
    }
    if (plan.stdout_write >= 0 && ::dup2(plan.stdout_write, STDOUT_FILENO) < 0) {
        ::_exit(child_setup_failed);
    }
    if (plan.stdout_nonblocking) {
        const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
        if (flags < 0 || ::fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK) != 0) {
            ::_exit(child_setup_failed);
        }
    }
    if (plan.ignore_hangup) {
        ::signal(SIGHUP, SIG_IGN);
    }
    if (plan.drop_user &&
        (::setgroups(0, nullptr) != 0 || ::setgid(plan.gid) != 0 || ::setuid(plan.uid) != 0)) {
        ::_exit(child_setup_failed);
    }
    ::execve(plan.binary, plan.argv, plan.envp);
    ::_exit(child_exec_failed);
}

} // namespace kaflo_test
