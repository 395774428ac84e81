// The program as a job of a shell: whether it owns the terminal, and
// stopping it the way the job control stops programs.
#pragma once

namespace tty::job_control {

// Whether the program's process group is the foreground of terminal fd.
// A terminal that is not the controlling one has no job control: it is
// always the program's. Safe in a signal handler.
bool in_foreground(int fd);

// Stops the program by sig's default action (SIGTSTP, SIGTTOU), whatever
// handler sig has, and returns once it is continued: true then, false at
// once when it could not be stopped (the kernel does not stop an orphaned
// process group). SIGCONT must be blocked: the continue is taken here.
bool stop(int sig);

} // namespace tty::job_control
