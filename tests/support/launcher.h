// The built kaflo in a pseudo-terminal, its output read through libvterm
// picture by picture (pictures.h).
#pragma once

#include "emulator.h"
#include "facts.h"
#include "pictures.h"
#include "process_io.h"
#include "pty_process.h"

#include <gtest/gtest.h>

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kaflo_test {

struct Options {
    std::vector<std::string> args;         // after the program's name
    std::optional<std::string> colorterm;  // COLORTERM, unset when empty
    std::optional<std::string> stdin_path; // standard input from this file
    std::string typed_before_start;        // keys waiting before the program starts
    int rows = screen_rows;
    int cols = screen_cols;
    // Entries of the environment, "NAME=value", over those every run gets
    // (TERM=xterm-256color, LANG=C.UTF-8, no other locale variable, no
    // NO_COLOR); a "NAME" alone removes that one.
    std::vector<std::string> env;
    // The character set of the terminal the output is read with.
    Encoding encoding = Encoding::utf8;

    // Standard output elsewhere than the terminal: to this file (created or
    // emptied), or to a pipe that the test reads (Kaflo::output_pipe).
    std::optional<std::string> stdout_path;
    bool stdout_to_pipe = false;
    int stdout_pipe_capacity = 0; // that pipe's size in bytes, when not 0 (a page at least)
    // Standard output's open file left non-blocking, as another program
    // that shares it may leave it.
    bool stdout_nonblocking = false;

    // Run as this user and group (needs root).
    struct User {
        uid_t uid;
        gid_t gid;
    };
    std::optional<User> user;
    bool ignore_hangup = false; // SIGHUP ignored, as nohup starts it
    // Run as a shell runs a job: in a process group of its own, in the
    // foreground, under a session leader that waits for it. Only then can the
    // terminal stop it (an orphaned group is never stopped).
    bool as_job = false;

    // Runs this (an absolute path and its arguments) instead of kaflo, e.g.
    // a client that runs kaflo elsewhere; args is then left out.
    std::vector<std::string> command;
};

// The running program in its pseudo-terminal.
class Kaflo {
  public:
    static constexpr int timeout_ms = 10'000;

    explicit Kaflo(Options options);
    explicit Kaflo(std::vector<std::string> args) : Kaflo(options_for(std::move(args))) {}
    ~Kaflo(); // kills whatever it started that still runs, and reaps the program
    Kaflo(const Kaflo &) = delete;
    Kaflo &operator=(const Kaflo &) = delete;

    // Writes keys to the terminal, as typed.
    void type(std::string_view keys);
    // Waits until keys typed are in the terminal's input, where a program
    // that looks for a key finds them (a pty hands them on a moment after
    // they are written).
    [[nodiscard]] testing::AssertionResult wait_typed_arrived();
    void send_signal(int sig);
    // Changes the size of the terminal (the program gets SIGWINCH).
    void resize(int rows, int cols);
    // Tells the program the terminal has this size while the emulated screen
    // keeps its own, as a terminal that lies about its size.
    void claim_size(int rows, int cols);
    // Draws on the emulated screen behind the program's back, as another
    // program sharing the terminal would.
    void scribble(std::string_view bytes) { reader_.screen().feed(bytes); }
    // Closes the terminal's master side, as a terminal window that is closed.
    void close_terminal();

    // Waits until at least n pictures have been shown.
    [[nodiscard]] testing::AssertionResult wait_pictures(std::size_t n);
    // Waits until the program waits for a key with no time limit, then
    // reads everything it wrote before (take_all_written).
    [[nodiscard]] testing::AssertionResult wait_key_wait();
    // Waits until the program is stopped (job control), then reads
    // everything it wrote before.
    [[nodiscard]] testing::AssertionResult wait_stopped();
    // Reads everything the program has written to the terminal so far. A
    // pty passes what is written on to its master side a moment after the
    // write has returned: a program seen waiting in /proc may have output
    // that is not there yet to read. A marker written to the terminal now
    // comes after it; once the marker is read, so is all that came before
    // (the marker itself is left out of the output).
    [[nodiscard]] testing::AssertionResult take_all_written();
    // Waits until a condition holds, reading the output meanwhile.
    [[nodiscard]] testing::AssertionResult
    wait_until(const std::function<bool(const Kaflo &)> &done, std::string_view what);
    // Takes in what the program has written so far, without waiting.
    void drain() { pump(0); }
    // Reads everything up to the end of the output and reaps the program.
    [[nodiscard]] testing::AssertionResult wait_exit();
    // The same, typing a key whenever the program waits for one with no
    // time limit: a run played to its end, whether or not it waits there.
    [[nodiscard]] testing::AssertionResult wait_exit_typing_keys();

    [[nodiscard]] const std::vector<Grid> &pictures() const { return reader_.pictures(); }
    [[nodiscard]] const Emulator &screen() const { return reader_.screen(); }
    [[nodiscard]] const std::string &output() const { return reader_.output(); }
    // The read end of standard output, with Options::stdout_to_pipe.
    [[nodiscard]] int output_pipe() const { return output_pipe_; }

    [[nodiscard]] const termios &modes_before() const { return modes_before_; }
    [[nodiscard]] std::optional<termios> modes_now() const;
    // What a program started now would find to read on the terminal: every
    // byte in its input queue, finished lines or not. Leaves the modes as
    // they were.
    [[nodiscard]] std::string unread_input() const;

    // After wait_exit: the exit status, or the signal that ended the program.
    [[nodiscard]] std::optional<int> exit_status() const { return exit_status_; }
    [[nodiscard]] std::optional<int> end_signal() const { return end_signal_; }
    // The program itself (with as_job, the job, not its session leader).
    [[nodiscard]] pid_t pid() const { return player_; }

  private:
    static Options options_for(std::vector<std::string> args) {
        Options o;
        o.args = std::move(args);
        return o;
    }
    // Reads and feeds what is available, waiting at most wait_ms for it.
    void pump(int wait_ms);
    [[nodiscard]] std::string state() const;

    [[nodiscard]] int master() const { return pty_->master(); }

    // Hands a piece of the output on to the reader, holding back the
    // marker of take_all_written and what may be its start.
    void take(std::string_view piece);

    PictureReader reader_;
    std::string marker_; // the marker awaited, "" when none
    std::string held_;   // output held back while it is awaited
    bool marker_seen_ = false;
    int markers_sent_ = 0;
    std::unique_ptr<PtyProcess> pty_; // what it started, the one reaped
    int output_pipe_ = -1;
    pid_t player_ = -1; // the program
    bool output_ended_ = false;
    termios modes_before_{};
    std::optional<int> exit_status_;
    std::optional<int> end_signal_;
};

// Ends a run that waits for its key: the key, the banner, status 0, the
// cursor shown and the terminal's modes as they were.
void expect_key_ends_with_banner(Kaflo &k);

// Opens the FIFO for writing, non-blocking, once the program has opened it
// for reading (an open for writing fails until then); fd gets the descriptor.
[[nodiscard]] testing::AssertionResult open_fifo_writer(Kaflo &k, const std::string &fifo, int &fd);

// The playback pictures among those shown, in order.
std::vector<Grid> playback_pictures(const Kaflo &k);

// Whether two sets of terminal modes are the same in every field that matters.
bool same_modes(const termios &a, const termios &b);
std::string describe_modes(const termios &t);

// The built kaflo that the tests run.
const char *kaflo_binary();

} // namespace kaflo_test
