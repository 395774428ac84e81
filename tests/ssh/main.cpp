// Starts the sandbox sshd for the whole run, runs the tests, stops it. Where
// no sshd can be had, the run is reported skipped (status 77), never passed.
#include "sandbox.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

namespace {

constexpr int skipped_status = 77;
// sshd lets a silent client go after a few times this many seconds; with
// the drop-in's own interval the test would wait a minute.
constexpr int client_alive_seconds = 1;

std::map<std::string, std::string> read_env(const std::string &path) {
    std::map<std::string, std::string> env;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) {
            env[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return env;
}

} // namespace

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    using namespace kaflo_ssh;

    const kaflo_test::TempDir fixtures;
    const std::string file = fixtures.file("animation.txt", animation());
    const Finished started =
        run({"/bin/sh", sandbox_script(), "start", "--player", kaflo_test::kaflo_binary(),
             "--animation", file, "--height", std::to_string(picture_height), "--rate",
             std::to_string(rate), "--client-alive", std::to_string(client_alive_seconds),
             "--owner", std::to_string(::getpid())});
    if (started.status == skipped_status) {
        std::cout << "SKIPPED: no sshd to serve kaflo through here:\n" << started.err;
        return skipped_status;
    }
    if (started.status != 0) {
        std::cout << "the sandbox sshd did not start (status " << started.status << "):\n"
                  << started.out << started.err;
        return 1;
    }
    std::string dir = started.out;
    while (!dir.empty() && dir.back() == '\n') {
        dir.pop_back();
    }
    const std::map<std::string, std::string> env = read_env(dir + "/sandbox.env");
    Sandbox s;
    s.dir = dir;
    s.port = env.at("PORT");
    s.viewer = env.at("VIEWER");
    s.ssh_config = env.at("SSH_CONFIG");
    s.sshd_pid = static_cast<pid_t>(std::stol(env.at("SSHD_PID")));
    s.passwordless = env.at("PASSWORDLESS") == "yes";
    s.player = env.at("PLAYER");
    s.animation = env.at("ANIMATION");
    set_sandbox(s);
    std::cout << "sandbox: sshd " << s.sshd_pid << " on 127.0.0.1:" << s.port << ", account "
              << s.viewer << (s.passwordless ? " (an empty password too)" : " (keys only)")
              << ", in " << dir << "\n";

    const int result = RUN_ALL_TESTS();

    const Finished stopped = run({"/bin/sh", sandbox_script(), "stop", dir});
    if (stopped.status != 0) {
        std::cout << "the sandbox did not stop cleanly:\n" << stopped.out << stopped.err;
        return 1;
    }
    return result;
}
