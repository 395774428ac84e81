// The launcher's child, between fork and exec: it sets up what Options ask
// for and runs the program. Only async-signal-safe calls happen here, so
// everything is made before the fork and handed over as plain data.
#pragma once

#include "pty_process.h"

#include <sys/types.h>

namespace kaflo_test {

struct ChildPlan {
    const char *binary = nullptr;
    char *const *argv = nullptr;
    char *const *envp = nullptr;
    // Descriptors of the pipes shared with the test (-1 when unused): the
    // child reads the go on go_read, answers on ready_write when it is ready
    // for the keys typed before the start, and writes the job's pid on
    // job_write.
    int go_read = -1;
    int ready_write = -1;
    int job_write = -1;
    int stdout_write = -1; // standard output to this pipe
    // And the ends that belong to the test, to be closed here.
    int go_write = -1;
    int ready_read = -1;
    int job_read = -1;
    int stdout_read = -1;

    bool typed_before = false;
    const char *stdin_path = nullptr;
    const char *stdout_path = nullptr;
    bool stdout_nonblocking = false;
    bool ignore_hangup = false;
    bool as_job = false;
    bool drop_user = false;
    uid_t uid = 0;
    gid_t gid = 0;
    int timeout_ms = 0;
};

// In the child of the pty launcher (pty_process.h): never returns.
[[noreturn]] void run_child(const ChildPlan &plan);

} // namespace kaflo_test
