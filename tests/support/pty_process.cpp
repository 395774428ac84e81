/*
 * Forks a program onto a new pty and keeps its pid, the master descriptor and, once reaped, the
 * exit status. The status doubles as the record that the pid has been released: reap and end both
 * look at it first, so neither waits for nor signals a pid the system may have given to another
 * process.
 */
#include "pty_process.h"

#include "process_io.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace kaflo_test {

PtyProcess::PtyProcess(PtyCommand command, const ChildStart &start) {
    if (command.argv.empty()) {
        throw std::invalid_argument("a pty command needs a program");
    }
    // Everything the child needs is made before the fork.
    command.env.push_back(tree_.env_entry());
    // Taken only after the push_back above, which may move the strings.
    std::vector<char *> argv = pointers_to(command.argv);
    std::vector<char *> envp = pointers_to(command.env);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(command.rows);
    ws.ws_col = static_cast<unsigned short>(command.cols);
    termios *modes = command.modes ? &*command.modes : nullptr;
    pid_ = ::forkpty(&master_, nullptr, modes, &ws);
    if (pid_ < 0) {
        throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
    }
    if (pid_ == 0) {
        if (start) {
            start(argv.data(), envp.data());
        }
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(child_exec_failed);
    }
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
}

PtyProcess::~PtyProcess() {
    end();
    close_master();
}

void PtyProcess::close_master() {
    if (master_ >= 0) {
        ::close(master_);
        // Keeps a second call, such as the destructor's, from closing a descriptor number reused
        // since.
        master_ = -1;
    }
}

std::optional<int> PtyProcess::reap(bool block, rusage *usage) {
    while (!status_) {
        int status = 0;
        const pid_t r = ::wait4(pid_, &status, block ? 0 : WNOHANG, usage);
        if (r == pid_) {
            status_ = status;
        } else if (r == 0 || errno != EINTR) {
            break; // still running, or not ours to reap
        }
    }
    return status_;
}

void PtyProcess::end() {
    if (!status_) {
        ::kill(pid_, SIGKILL);
    }
    tree_.end();
    // Comes after the kills because this wait blocks until the child is dead; the tree's scan does
    // not count the zombie left meanwhile.
    reap(true);
}

} // namespace kaflo_test
