// Many ssh clients watching at once: each one started in a pseudo-terminal
// of its own (or with pipes, to spare the host's terminals), its output
// drained as fast as it comes and the end of every picture timed.
#pragma once

#include "pty_process.h"
#include "pty_run.h"
#include "tty/sequences.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bench {

struct FleetOptions {
    std::vector<std::string> client; // the ssh command, its program first
    int watching = 0;                // viewers that watch to the end
    int ctrl_s = 0;                  // more that type Ctrl-S after stall_after pictures
    int stopped = 0;                 // more whose client is stopped then (SIGSTOP)
    std::size_t stall_after = 5;
    int ramp = 20;            // at most this many logging in at once
    bool client_pty = true;   // false: pipes, and ssh -tt asks for the terminal
    std::size_t expected = 0; // pictures a watching viewer gets
    std::chrono::seconds deadline{120};
};

enum class Kind { watching, ctrl_s, stopped };

struct Viewer {
    Kind kind = Kind::watching;
    pid_t pid = -1;
    std::unique_ptr<kaflo_test::PtyProcess> pty; // the client's terminal, when it has one
    int fd = -1;       // what the client writes: the terminal's master side or a pipe
    int input_fd = -1; // what the client reads, without a terminal: a pipe held open
    Clock::time_point started;
    std::vector<Clock::time_point> picture_ends;
    std::uint64_t bytes = 0;
    bool output_ended = false;
    bool stalled = false;
    StreamFinder finder{tty::seq::end_update}; // the end of a picture
};

class Fleet {
  public:
    explicit Fleet(FleetOptions options);
    ~Fleet(); // kills and reaps every client left
    Fleet(const Fleet &) = delete;
    Fleet &operator=(const Fleet &) = delete;

    // Logs the viewers in, at most ramp at a time, and drains them until
    // every watching viewer has its pictures or its output has ended, or the
    // deadline has passed. Returns false on the deadline.
    bool run();
    // Kills every client at once (SIGKILL, one after the other) and returns
    // when the last signal was sent.
    Clock::time_point kill_all();

    [[nodiscard]] const std::vector<Viewer> &viewers() const { return viewers_; }
    [[nodiscard]] Clock::time_point first_start() const { return first_start_; }
    [[nodiscard]] Clock::time_point all_logged_in() const { return all_logged_in_; }

  private:
    void start(Viewer &v);
    void read_from(Viewer &v, Clock::time_point now);
    [[nodiscard]] bool done() const;

    FleetOptions options_;
    std::vector<Viewer> viewers_;
    int epoll_fd_ = -1;
    Clock::time_point first_start_;
    Clock::time_point all_logged_in_;
};

} // namespace bench
