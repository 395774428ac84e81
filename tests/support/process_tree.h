// Every process that came from one start, found again at the end however
// it went on: a multiplexer's server that left its parent (GNU screen's
// SCREEN, tmux's server) as well as the jobs of a shell. Each carries a
// tag of the start in its environment, which a fork keeps and which the
// programs the tests run pass on to what they start.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kaflo_test {

class ProcessTree {
  public:
    ProcessTree(); // a tag no other start of this test program has
    // The entry to put in the environment of what is started.
    [[nodiscard]] const std::string &env_entry() const { return entry_; }
    // The processes that carry the tag and are still alive (not zombies).
    [[nodiscard]] std::vector<pid_t> alive() const;
    // Kills them all, again until none is left (a fork that raced the
    // kill), for at most a few seconds. Whoever is their parent reaps them.
    void end() const;

  private:
    std::string entry_;
};

} // namespace kaflo_test
