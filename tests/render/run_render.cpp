/*
 * Starts the renderer as a child process and collects how it ended, either in one call or split
 * into a start and a later wait. The one-call path gives the child a pipe as stderr, reads it to
 * the end and only then waits for the exit status. The split path discards stderr and hands the
 * caller a pid, which must be waited for to reap the child.
 */
#include "run_render.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char **environ;

namespace kaflo_test {

const char *render_binary() {
    return KAFLO_RENDER_BINARY;
}

const char *render_binary_without_font() {
    return KAFLO_RENDER_NOFONT_BINARY;
}

namespace {

// Runs binary with args, standard input and output on /dev/null, standard
// error on err_fd (or /dev/null when it is -1).
pid_t spawn(const char *binary, const std::vector<std::string> &args, int err_fd) {
    // The argument pointers refer into these strings, so the list must be complete before they are
    // taken and must live until the spawn.
    std::vector<std::string> words = {binary};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (err_fd >= 0) {
        // The copy on descriptor 2 loses the close-on-exec flag, so it survives into the child
        // while the original is closed there.
        posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, binary, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number directly. The actions are already destroyed, so the
    // throw leaks nothing.
    if (spawned != 0) {
        throw std::runtime_error(std::string("cannot run ") + binary);
    }
    return pid;
}

} // namespace

int start_render(const std::vector<std::string> &args) {
    return spawn(render_binary(), args, -1);
}

RenderRun wait_render(int pid) {
    RenderRun run;
    int wstatus = 0;
    // A signal arriving in this process can interrupt the wait, which is then repeated.
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(wstatus)) {
        run.status = WEXITSTATUS(wstatus);
    } else if (WIFSIGNALED(wstatus)) {
        run.signal = WTERMSIG(wstatus);
    }
    return run;
}

RenderRun run_render(const std::vector<std::string> &args, const char *binary) {
    int err[2];
    // Close-on-exec keeps the pipe out of other children; a stray copy of the write end would
    // delay the end of file.
    if (::pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_t pid = -1;
    try {
        pid = spawn(binary, args, err[1]);
    } catch (...) {
        ::close(err[0]);
        ::close(err[1]);
        throw;
    }
    ::close(err[1]);
    std::string text;
    char buf[4096];
    // Reading comes before waiting because a child that fills the pipe blocks until someone reads.
    // The end of file arrives only because the parent's own write end is already closed.
    for (;;) {
        const ssize_t n = ::read(err[0], buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(err[0]);
    RenderRun run = wait_render(pid);
    run.err = std::move(text);
    return run;
}

} // namespace kaflo_test
