/*
 * Tells whether the program owns a terminal, and stops it by a signal's default action, taking a
 * pending SIGCONT as the proof that it really stopped.
 */
#include "job_control.h"

#include <csignal>
#include <ctime>
#include <unistd.h>

namespace tty::job_control {
namespace {

// Takes a continue that is waiting, blocked.
bool take_pending_continue() {
    sigset_t cont;
    sigemptyset(&cont);
    sigaddset(&cont, SIGCONT);
    // A zero timeout only polls, so this never waits for a continue.
    const timespec now{0, 0};
    return ::sigtimedwait(&cont, nullptr, &now) == SIGCONT;
}

} // namespace

bool in_foreground(int fd) {
    const pid_t owner = ::tcgetpgrp(fd);
    return owner < 0 || owner == ::getpgrp();
}

bool stop(int sig) {
    (void)take_pending_continue(); // an earlier one is not this stop's
    struct sigaction old {};
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, &old);
    // Blocking sig first holds the raised signal back until the unblocking, which also works when
    // the caller had sig blocked.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &only, &before);
    ::raise(sig);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr); // stops here
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    ::sigaction(sig, &old, nullptr);
    return take_pending_continue();
}

} // namespace tty::job_control
