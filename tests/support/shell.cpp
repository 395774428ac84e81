/*
 * Drives an interactive shell through a pty by typing lines and counting prompts. Each started
 * line raises the number of prompts wanted, and a wait pumps output into both the raw log and the
 * emulator until the log holds that many. Output is read only inside waits, so what the screen and
 * the log show is as old as the last one. A command that prints the prompt text itself would be
 * counted as a prompt and could end a wait early.
 */
#include "shell.h"

#include "facts.h"
#include "launcher.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace kaflo_test {
namespace {

// The prompt, which no command line the tests type holds.
constexpr std::string_view prompt = "kaflo-shell$ ";
// How long one poll may block before wait_until looks at its condition and the clock again; a
// condition that changes without any output is noticed after about this time.
constexpr int poll_slice_ms = 20;

using Clock = std::chrono::steady_clock;

std::vector<std::string> command_for(std::string_view name) {
    if (name == "bash") {
        // +H: no history expansion, so that a "!" is a "!".
        return {"bash", "--norc", "--noprofile", "--noediting", "+H", "-i"};
    }
    if (name == "zsh") {
        // No line editor (+Z); no mark and CR before a prompt, and job
        // notices only before one, so that the output is a shell's plain;
        // no history expansion.
        return {"zsh",        "-f", "+Z",       "-o", "nopromptsp", "-o",
                "nopromptcr", "-o", "nonotify", "-o", "nobanghist", "-i"};
    }
    return {std::string(name), "-i"};
}

} // namespace

const std::vector<std::string> &Shell::names() {
    static const std::vector<std::string> all = {"bash", "dash", "zsh"};
    return all;
}

bool Shell::kill_continues(int sig) const {
    return name_ == "zsh" || (name_ == "bash" && (sig == SIGTERM || sig == SIGHUP));
}

bool Shell::installed(std::string_view name) {
    return !find_in_path(name).empty();
}

Shell::Shell(std::string_view name, const std::vector<std::string> &env)
    : name_(name), emulator_(screen_rows, screen_cols) {
    const std::string binary = find_in_path(name);
    if (binary.empty()) {
        throw std::runtime_error("no " + name_ + " in PATH");
    }
    std::vector<std::string> changes = env;
    changes.push_back("PS1=" + std::string(prompt));
    changes.emplace_back("PS2=");
    changes.emplace_back("ENV"); // dash's start-up file
    changes.emplace_back("HISTFILE=/dev/null");
    for (const char *pager_setting : {"LESS", "LESSOPEN", "LESSCLOSE", "LESSKEY", "PAGER"}) {
        changes.emplace_back(pager_setting);
    }
    PtyCommand command;
    command.argv = command_for(name);
    // The path found above replaces the bare name, so no second PATH search decides which shell
    // runs.
    command.argv[0] = binary;
    command.env = terminal_environment(changes);
    command.rows = screen_rows;
    command.cols = screen_cols;
    pty_ = std::make_unique<PtyProcess>(std::move(command));
    // When this throws, the destructor of Shell does not run, but that of the member pty_ does and
    // ends the shell.
    if (!wait_prompt()) {
        throw std::runtime_error(name_ + " showed no prompt: " + raw_);
    }
}

Shell::~Shell() = default;

std::size_t Shell::prompts() const {
    std::size_t n = 0;
    // Goes over the whole log, resuming past each match, so the count is a total since the start
    // and comparable with prompts_wanted_.
    for (std::size_t at = raw_.find(prompt); at != std::string::npos;
         at = raw_.find(prompt, at + prompt.size())) {
        ++n;
    }
    return n;
}

void Shell::pump(int wait_ms) {
    pollfd p{master(), POLLIN, 0};
    if (::poll(&p, 1, wait_ms) <= 0) {
        return;
    }
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(master(), buf, sizeof buf);
        if (n > 0) {
            const std::string_view got(buf, static_cast<std::size_t>(n));
            raw_ += got;
            emulator_.feed(got);
            // With more ready, read on, so that the caller judges its condition on all that has
            // arrived. Without this poll the next read could block past wait_ms.
            if (::poll(&p, 1, 0) > 0) {
                continue;
            }
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return;
    }
}

void Shell::type(std::string_view keys) {
    write_all(master(), keys);
}

void Shell::start(std::string_view line) {
    type(line);
    type("\n");
    // One prompt per call, so line must be a single complete command line; the shell's first
    // prompt is already counted by the initial 1.
    ++prompts_wanted_;
}

testing::AssertionResult Shell::wait_until(const std::function<bool(const Shell &)> &done,
                                           std::string_view what) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Tested before the clock, so output from the last pump still counts when the time has run
        // out.
        if (done(*this)) {
            return testing::AssertionSuccess();
        }
        if (Clock::now() > end) {
            std::string tail = raw_.substr(raw_.size() - std::min<std::size_t>(raw_.size(), 2000));
            return testing::AssertionFailure()
                   << name_ << ": timed out waiting for " << what << "; the screen:\n"
                   << emulator_.grid().dump() << "the output's end: '" << tail << "'";
        }
        pump(poll_slice_ms);
    }
}

testing::AssertionResult Shell::wait_prompt() {
    const std::size_t wanted = prompts_wanted_;
    return wait_until([wanted](const Shell &s) { return s.prompts() >= wanted; }, "the prompt");
}

testing::AssertionResult Shell::run(std::string_view line) {
    start(line);
    return wait_prompt();
}

std::optional<std::string> Shell::output_of(std::string_view line) {
    const std::size_t from = raw_.size();
    if (!run(line)) {
        return std::nullopt;
    }
    std::string got = raw_.substr(from);
    got.erase(std::remove(got.begin(), got.end(), '\r'), got.end());
    // The echo of the line typed, then the output, then the prompt.
    const std::size_t start = got.find('\n');
    // For "echo hi", got is "echo hi\nhi\nkaflo-shell$ ": start is 7, end is 11, and the 3
    // characters from 8 on are "hi\n".
    const std::size_t end = got.rfind(prompt);
    if (start == std::string::npos || end == std::string::npos || end < start) {
        return "";
    }
    return got.substr(start + 1, end - start - 1);
}

pid_t Shell::foreground() const {
    return ::tcgetpgrp(master());
}

std::optional<termios> Shell::modes() const {
    termios t{};
    // Asked on the master, Linux answers with the modes of the terminal that the shell and its
    // jobs see.
    if (::tcgetattr(master(), &t) != 0) {
        return std::nullopt;
    }
    return t;
}

} // namespace kaflo_test
