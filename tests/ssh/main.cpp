// Starts the sandbox sshd for the whole run, runs the tests, stops it. Where
// no sshd can be had, the run is reported skipped (status 77), never passed.
#include "sandbox.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <iostream>

namespace {

// sshd lets a silent client go after a few times this many seconds; with
// the drop-in's own interval the test would wait a minute.
constexpr int client_alive_seconds = 1;

} // namespace

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    using namespace kaflo_ssh;

    const Started started = start_sandbox({"--client-alive", std::to_string(client_alive_seconds)});
    if (started.status == skipped_status) {
        std::cout << "SKIPPED: no sshd to serve kaflo through here:\n" << started.message;
        return skipped_status;
    }
    if (started.status != 0) {
        std::cout << "the sandbox sshd did not start (status " << started.status << "):\n"
                  << started.message;
        return 1;
    }
    const Sandbox &s = started.sandbox;
    set_sandbox(s);
    std::cout << "sandbox: sshd " << s.sshd_pid << " on 127.0.0.1:" << s.port << ", account "
              << s.viewer << (s.passwordless ? " (an empty password too)" : " (keys only)")
              << ", in " << s.dir << "\n";

    const int result = RUN_ALL_TESTS();

    const Finished stopped = run({"/bin/sh", sandbox_script(), "stop", s.dir});
    if (stopped.status != 0) {
        std::cout << "the sandbox did not stop cleanly:\n" << stopped.out << stopped.err;
        return 1;
    }
    return result;
}
