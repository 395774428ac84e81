// The sandbox itself: its stop ends cleanly where it made sshd's run
// directory, while another sshd (the run's own) still needs it.
#include "sandbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kaflo_ssh {
namespace {

namespace fs = std::filesystem;

// A stop that failed with no word, once in a while under load: its look for
// another sshd ended false whenever the last process in /proc was no sshd,
// and set -e took that for a failure.
TEST(Sandbox, StopsCleanlyWhereItMadeTheRunDirectory) {
    std::string dir = (fs::temp_directory_path() / "kaflo-sshd.XXXXXX").string();
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    std::ofstream(dir + "/made_run_sshd").put('\n');
    const bool run_dir_there = fs::is_directory("/run/sshd");

    const Finished f = run({"/bin/sh", sandbox_script(), "stop", dir});
    EXPECT_EQ(f.status, 0) << "out: " << f.out << "\nerr: " << f.err;
    EXPECT_FALSE(fs::exists(dir));
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    // The run's sshd still runs: what it uses stays.
    EXPECT_EQ(fs::is_directory("/run/sshd"), run_dir_there);
}

} // namespace
} // namespace kaflo_ssh
