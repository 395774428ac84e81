// The terminal shared with the shell and other programs: kaflo as a job of
// an interactive shell (bash, dash, zsh), piped into a pager or cat,
// stopped, in the background, killed, stopped by another process and
// continued. The terminal's modes at the prompt must be the same after as
// before, and every kill must end the player at once.
#include "harness.h"

#include <chrono>
#include <csignal>
#include <thread>

namespace kaflo_test {
namespace {

// Runs of the pipeline cases: a pager and kaflo once raced for the modes.
constexpr int pipeline_runs = 5;
// Times "jobs" is asked, 50 ms apart, for the notice of a job's end.
constexpr int notice_tries = 100;

std::string player() {
    return kaflo_binary();
}

class EachShell : public testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        if (!Shell::installed(GetParam())) {
            GTEST_SKIP() << GetParam() << " is not installed (scripts/install-deps installs it)";
        }
    }
};

std::string shell_name(const testing::TestParamInfo<std::string> &info) {
    return info.param;
}

testing::AssertionResult modes_as_before(const Shell &sh, const termios &before) {
    const std::optional<termios> now = sh.modes();
    if (!now) {
        return testing::AssertionFailure() << "no terminal modes";
    }
    if (!same_modes(before, *now)) {
        return testing::AssertionFailure()
               << "before: " << describe_modes(before) << "\nafter:  " << describe_modes(*now);
    }
    return testing::AssertionSuccess();
}

// Waits until kaflo, started in the foreground, has drawn; gives its pid.
pid_t wait_playing(Shell &sh) {
    pid_t pid = -1;
    const testing::AssertionResult r = sh.wait_until(
        [&pid](const Shell &s) {
            pid = s.foreground();
            return pid != s.pid() && s.screen().row_text(0).starts_with("frame");
        },
        "kaflo playing in the foreground");
    EXPECT_TRUE(r);
    return r ? pid : -1;
}

// ------------------------------------------------------------ pipelines

class PipedToAPager : public EachShell {};

// kaflo leaves the terminal to less: the pictures reach the pager, and
// after it the shell has its own modes back, run after run.
TEST_P(PipedToAPager, LeavesTheShellItsModes) {
    TempDir dir;
    const std::string file = dir.file("anim.txt", many_pictures(3));
    Shell sh(GetParam());
    const termios before = *sh.modes();
    for (int run = 0; run < pipeline_runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        const std::size_t from = sh.output().size();
        sh.start(player() + " " + file + " 1 1000 | less");
        // The banner comes last: the player has ended, with no key read.
        ASSERT_TRUE(sh.wait_until(
            [from](const Shell &s) {
                return s.output().find("kaflo@moriban.org", from) != std::string::npos;
            },
            "the banner in less"));
        sh.type("q");
        ASSERT_TRUE(sh.wait_prompt());
        EXPECT_TRUE(modes_as_before(sh, before));
    }
}

INSTANTIATE_TEST_SUITE_P(Shells, PipedToAPager, testing::ValuesIn(Shell::names()), shell_name);

class PipedToCat : public EachShell {};

// The lines that cat writes to the terminal start at its left edge (the
// terminal's output processing is left on), and the modes are the shell's.
TEST_P(PipedToCat, LinesStartAtTheLeftEdgeAndTheModesStay) {
    TempDir dir;
    const std::string file = dir.file("anim.txt", many_pictures(3));
    Shell sh(GetParam());
    const termios before = *sh.modes();
    for (int run = 0; run < pipeline_runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        ASSERT_TRUE(sh.run("printf '\\033[H\\033[2J'; " + player() + " " + file + " 1 1000 | cat"));
        const Grid g = sh.screen().grid();
        EXPECT_EQ(g.row_text(0), "picture 1") << g.dump();
        EXPECT_EQ(g.row_text(2), "picture 3") << g.dump();
        EXPECT_EQ(g.row_text(3 + 9), banner_rows()[9]) << g.dump();
        EXPECT_TRUE(modes_as_before(sh, before));
    }
}

INSTANTIATE_TEST_SUITE_P(Shells, PipedToCat, testing::ValuesIn(Shell::names()), shell_name);

// ------------------------------------------------------------ kill

enum class Away {
    stopped,       // Ctrl-Z in the foreground
    background,    // started with &, its output to a file: it plays there
    waits_for_tty, // started with &, its output on the terminal: it stops
};

struct KillCase {
    const char *label;
    Away away;
    int sig;
};

// The word the shells' job notices give for a job ended by sig.
std::string notice_word(int sig) {
    switch (sig) {
    case SIGTERM:
        return "terminated";
    case SIGHUP:
        return "hangup";
    default:
        return "interrupt";
    }
}

std::string signal_name(int sig) {
    switch (sig) {
    case SIGTERM:
        return "TERM";
    case SIGHUP:
        return "HUP";
    default:
        return "INT";
    }
}

std::string lower(std::string s) {
    for (char &c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

class Kill : public testing::TestWithParam<std::tuple<std::string, KillCase>> {
  protected:
    void SetUp() override {
        if (!Shell::installed(std::get<0>(GetParam()))) {
            GTEST_SKIP() << std::get<0>(GetParam()) << " is not installed";
        }
    }
};

// The job's pid, from the shell's $!.
pid_t last_background_job(Shell &sh, const std::string &line) {
    const std::optional<std::string> out = sh.output_of(line + " echo \"job=$!\"");
    if (!out) {
        ADD_FAILURE() << "no prompt after: " << line;
        return -1;
    }
    const std::size_t at = out->find("job=");
    return at == std::string::npos ? -1 : std::stoi(out->substr(at + 4));
}

TEST_P(Kill, EndsThePlayerAtOnce) {
    const auto &[name, c] = GetParam();
    TempDir dir;
    const std::string file = dir.file("anim.txt", counted_lines(2000, "frame"));
    const std::string out = (dir.path() / "out.txt").string();
    Shell sh(name);
    const termios before = *sh.modes();

    pid_t pid = -1;
    switch (c.away) {
    case Away::stopped:
        sh.start(player() + " " + file + " 1 20");
        pid = wait_playing(sh);
        ASSERT_GT(pid, 0);
        sh.type(std::string(1, ctrl_z));
        ASSERT_TRUE(sh.wait_prompt());
        ASSERT_TRUE(sh.wait_until([pid](const Shell &) { return is_stopped(pid); }, "the stop"));
        break;
    case Away::background:
        pid = last_background_job(sh, player() + " " + file + " 1 20 >" + out + " &");
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(sh.wait_until(
            [&out](const Shell &) {
                return read_file(out).find("frame 0002") != std::string::npos;
            },
            "pictures played in the background"));
        EXPECT_FALSE(is_stopped(pid)) << "with its output elsewhere, it has no need to stop";
        break;
    case Away::waits_for_tty:
        pid = last_background_job(sh, player() + " " + file + " 1 20 &");
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(sh.wait_until([pid](const Shell &) { return is_stopped(pid); },
                                  "the stop for the terminal"));
        EXPECT_EQ(sh.screen().row_text(0).find("frame"), std::string::npos)
            << "drawn from the background:\n"
            << sh.screen().grid().dump();
        break;
    }

    const std::size_t from = sh.output().size();
    ASSERT_TRUE(sh.run("kill -" + signal_name(c.sig) + " %1"));
    if (c.away != Away::background && !sh.kill_continues(c.sig)) {
        // Until it is continued a stopped job takes no signal but SIGKILL.
        ASSERT_TRUE(sh.run("kill -CONT %1"));
    }
    EXPECT_TRUE(sh.wait_until([pid](const Shell &) { return has_ended(pid); }, "the end"));
    // The shell learns of the end when it reaps the job, which waiting for
    // a command of its own (sleep) makes sure of; until then its job table
    // may say "Stopped" yet.
    bool reported = false;
    for (int tries = 0; tries < notice_tries && !reported; ++tries) {
        ASSERT_TRUE(sh.run("sleep 0; jobs"));
        reported = lower(sh.output().substr(from)).find(notice_word(c.sig)) != std::string::npos;
        if (!reported) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    EXPECT_TRUE(reported) << "the shell's notice of the job's end: '" << sh.output().substr(from)
                          << "'";
    EXPECT_TRUE(modes_as_before(sh, before));
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, Kill,
    testing::Combine(testing::ValuesIn(Shell::names()),
                     testing::Values(KillCase{"StoppedTerm", Away::stopped, SIGTERM},
                                     KillCase{"StoppedHup", Away::stopped, SIGHUP},
                                     KillCase{"StoppedInt", Away::stopped, SIGINT},
                                     KillCase{"BackgroundTerm", Away::background, SIGTERM},
                                     KillCase{"BackgroundHup", Away::background, SIGHUP},
                                     KillCase{"BackgroundInt", Away::background, SIGINT},
                                     KillCase{"WaitingForTheTerminalTerm", Away::waits_for_tty,
                                              SIGTERM})),
    [](const testing::TestParamInfo<std::tuple<std::string, KillCase>> &info) {
        return std::get<0>(info.param) + std::get<1>(info.param).label;
    });

// ------------------------------------------------------------ continue

class StoppedByAnotherProcess : public EachShell {};

// SIGSTOP from outside: the shell takes the terminal back in its own modes;
// fg continues the player, which takes its modes again, so one key ends it.
TEST_P(StoppedByAnotherProcess, FgThenOneKeyEndsIt) {
    TempDir dir;
    const std::string file = dir.file("anim.txt", counted_lines(2000, "frame"));
    Shell sh(GetParam());
    const termios before = *sh.modes();
    sh.start(player() + " " + file + " 1 20");
    const pid_t pid = wait_playing(sh);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    ASSERT_TRUE(sh.wait_prompt());

    sh.start("fg");
    ASSERT_TRUE(sh.wait_until(
        [pid](const Shell &s) {
            const std::optional<termios> m = s.modes();
            return s.foreground() == pid && m && (m->c_lflag & ICANON) == 0;
        },
        "the player's modes again"));
    sh.type("q");
    ASSERT_TRUE(sh.wait_prompt());
    EXPECT_TRUE(has_ended(pid));
    EXPECT_TRUE(shows_banner(sh.screen().grid())) << sh.screen().grid().dump();
    const std::optional<std::string> status = sh.output_of("echo \"status=$?\"");
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(status->find("status=0"), std::string::npos) << *status;
    EXPECT_TRUE(modes_as_before(sh, before));
}

// SIGSTOP from outside, then a kill: no handler saw the stop, so the
// cursor is still hidden and autowrap off when the kill comes, from the
// background. Where background jobs may write (stty -tostop) the player
// puts them back on its way out; with tostop it writes nothing (it would
// only be stopped again) and the terminal keeps them, as kaflo(1) says.
TEST_P(StoppedByAnotherProcess, AKillShowsTheCursorAgainUnlessTostop) {
    for (const bool tostop : {false, true}) {
        SCOPED_TRACE(tostop ? "stty tostop" : "stty -tostop");
        TempDir dir;
        const std::string file = dir.file("anim.txt", counted_lines(2000, "frame"));
        Shell sh(GetParam());
        ASSERT_TRUE(sh.run(tostop ? "stty tostop" : "stty -tostop"));
        sh.start(player() + " " + file + " 1 20");
        const pid_t pid = wait_playing(sh);
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        ASSERT_TRUE(sh.wait_prompt());
        ASSERT_FALSE(sh.screen().cursor_visible());

        const std::size_t from = sh.output().size();
        ASSERT_TRUE(sh.run("kill -TERM %1"));
        if (!sh.kill_continues(SIGTERM)) {
            ASSERT_TRUE(sh.run("kill -CONT %1"));
        }
        ASSERT_TRUE(sh.wait_until([pid](const Shell &) { return has_ended(pid); }, "the end"));
        ASSERT_TRUE(sh.run("sleep 0"));
        const std::string after = sh.output().substr(from);
        EXPECT_EQ(sh.screen().cursor_visible(), !tostop);
        EXPECT_EQ(after.find("\x1b[?7h") != std::string::npos, !tostop) << after;
    }
}

INSTANTIATE_TEST_SUITE_P(Shells, StoppedByAnotherProcess, testing::ValuesIn(Shell::names()),
                         shell_name);

} // namespace
} // namespace kaflo_test
