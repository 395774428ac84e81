/*
 * Marks a start with a unique environment entry and finds its processes by scanning the environ
 * file of each pid. Killing works in rounds of scan, SIGKILL and a short sleep, until a scan comes
 * back empty or the time limit passes.
 */
#include "process_tree.h"

#include "files.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

namespace kaflo_test {
namespace {

constexpr std::string_view tag_name = "KAFLO_TEST_TREE=";
constexpr auto end_limit = std::chrono::seconds(5);
constexpr auto between_rounds = std::chrono::milliseconds(2);

bool carries(pid_t pid, std::string_view entry) {
    // NUL-separated; a zombie's or a kernel thread's reads empty.
    const std::string env = proc_file(pid, "environ");
    // For "A=1\0B=2\0" the entries start at 0 and 4; at then becomes 8, the size, and the loop
    // ends.
    for (std::size_t at = 0; at < env.size();) {
        const std::size_t end = env.find('\0', at);
        const std::string_view e =
            std::string_view(env).substr(at, end == std::string::npos ? end : end - at);
        // Compares whole entries, so a tag ending in .1 does not match one ending in .12.
        if (e == entry) {
            return true;
        }
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    return false;
}

} // namespace

ProcessTree::ProcessTree() {
    static std::atomic<int> count{0};
    // The pid separates test processes running at once, the counter the trees within one: 4321.1,
    // then 4321.2.
    entry_ = std::string(tag_name) + std::to_string(::getpid()) + "." + std::to_string(++count);
}

std::vector<pid_t> ProcessTree::alive() const {
    std::vector<pid_t> found;
    const pid_t self = ::getpid();
    for (const pid_t pid : all_pids()) {
        if (pid != self && carries(pid, entry_)) {
            found.push_back(pid);
        }
    }
    return found;
}

void ProcessTree::end() const {
    const auto limit = std::chrono::steady_clock::now() + end_limit;
    for (std::vector<pid_t> left = alive(); !left.empty(); left = alive()) {
        for (const pid_t p : left) {
            ::kill(p, SIGKILL);
        }
        if (std::chrono::steady_clock::now() > limit) {
            return;
        }
        std::this_thread::sleep_for(between_rounds);
    }
}

} // namespace kaflo_test
