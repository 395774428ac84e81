// The player under hostile conditions: job control and hang-ups in the
// middle of playback, files that are binary, huge, shrinking, deleted,
// slow or unreadable, names and numbers meant to break it, and output that
// is not a terminal.
#include "harness.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kaflo_e2e {
namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;

constexpr int failure_status = 255;
constexpr int banner_height = 14;
constexpr char ctrl_z = '\x1a';

const Colour black = Colour::indexed(0);
const Colour light_grey = Colour::indexed(7);

bool shows_banner(const Grid &g) {
    const std::vector<std::string> &rows = banner_rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (g.row_text(static_cast<int>(i)) != rows[i]) {
            return false;
        }
    }
    return true;
}

// Ends a run that waits for its key: the key, the banner, status 0.
void expect_key_ends_with_banner(Kaflo &k) {
    k.type("q");
    ASSERT_TRUE(k.wait_exit());
    EXPECT_EQ(k.exit_status(), 0);
    EXPECT_TRUE(shows_banner(k.screen().grid())) << k.screen().grid().dump();
    EXPECT_TRUE(k.screen().cursor_visible());
    const std::optional<termios> modes = k.modes_now();
    ASSERT_TRUE(modes.has_value());
    EXPECT_TRUE(same_modes(*modes, k.modes_before()))
        << describe_modes(*modes) << " vs " << describe_modes(k.modes_before());
}

// "frame 0000" ... one per line, each line end a LF.
std::string numbered_lines(int count, std::string_view word = "frame") {
    std::string s;
    char buf[32];
    for (int n = 0; n < count; ++n) {
        std::snprintf(buf, sizeof buf, "%.*s %04d\n", static_cast<int>(word.size()), word.data(),
                      n);
        s += buf;
    }
    return s;
}

// Whether any picture shown so far has this text on the row.
bool some_picture_has(const Kaflo &k, int row, std::string_view text) {
    return std::any_of(k.pictures().begin(), k.pictures().end(),
                       [&](const Grid &g) { return g.row_text(row) == text; });
}

// ------------------------------------------------------------ hang-ups

TEST(HangUp, SighupMidPlaybackEndsItAndGivesTheTerminalBack) {
    TempDir dir;
    const std::string file = dir.file("anim.txt", numbered_lines(2000));
    Kaflo k(Args{file, "1", "20"});
    ASSERT_TRUE(k.wait_pictures(2));
    k.send_signal(SIGHUP);
    ASSERT_TRUE(k.wait_exit());
    EXPECT_EQ(k.end_signal(), SIGHUP);
    EXPECT_TRUE(k.screen().cursor_visible());
    const std::optional<termios> modes = k.modes_now();
    ASSERT_TRUE(modes.has_value());
    EXPECT_TRUE(same_modes(*modes, k.modes_before()));
}

// A program of our own in a pseudo-terminal, for what the harness does not
// do: close the terminal under it, send its output elsewhere, run it as
// another user. The player is found next to the test, as the build lays out.
class RawRun {
  public:
    struct Setup {
        const char *stdout_path = nullptr; // standard output to this file
        uid_t uid = 0;                     // run as this user when not 0
        gid_t gid = 0;
        // Run it as a shell runs a job: in a process group of its own, in
        // the foreground, under a session leader that waits for it. Only
        // then can the terminal stop it (an orphaned group is never stopped).
        bool as_job = false;
        bool ignore_hangup = false; // as nohup starts it
    };

    RawRun(std::vector<std::string> args, Setup setup) : emulator_(screen_rows, screen_cols) {
        args.insert(args.begin(), kaflo_binary());
        std::vector<char *> argv;
        for (std::string &a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        std::string term = "TERM=xterm-256color";
        char *envp[] = {term.data(), nullptr};
        winsize ws{};
        ws.ws_row = screen_rows;
        ws.ws_col = screen_cols;
        int job_pipe[2] = {-1, -1};
        if (setup.as_job && ::pipe2(job_pipe, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe2 failed");
        }
        pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
        if (pid_ == 0 && setup.as_job) {
            run_as_shell(job_pipe[1]); // returns in the job
        }
        if (pid_ == 0) {
            // The child, before exec: async-signal-safe calls only.
            if (setup.stdout_path != nullptr) {
                const int fd = ::open(setup.stdout_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) {
                    ::_exit(126);
                }
                ::close(fd);
            }
            if (setup.ignore_hangup) {
                ::signal(SIGHUP, SIG_IGN);
            }
            if (setup.uid != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(setup.gid) != 0 ||
                                   ::setuid(setup.uid) != 0)) {
                ::_exit(126);
            }
            ::execve(argv[0], argv.data(), envp);
            ::_exit(127);
        }
        ::tcgetattr(master_, &modes_before_);
        if (setup.as_job) {
            ::close(job_pipe[1]);
            pollfd p{job_pipe[0], POLLIN, 0};
            if (::poll(&p, 1, Kaflo::timeout_ms) != 1 ||
                ::read(job_pipe[0], &job_, sizeof job_) != sizeof job_) {
                job_ = -1;
            }
            ::close(job_pipe[0]);
        }
    }
    ~RawRun() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        close_master();
    }
    RawRun(const RawRun &) = delete;
    RawRun &operator=(const RawRun &) = delete;

    void type(std::string_view keys) const {
        ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    void close_master() {
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }
    // Reads what is there into the emulator.
    void pump() {
        char buf[4096];
        while (master_ >= 0) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0) {
                return;
            }
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) {
                return;
            }
            emulator_.feed({buf, static_cast<std::size_t>(n)});
        }
    }
    // Waits, reading the output, until cond holds or the generous time is up.
    template <typename F> bool wait_for(F cond) {
        const auto end = std::chrono::steady_clock::now() + 1ms * Kaflo::timeout_ms;
        while (!cond()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            pump();
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    // Waits for the end; the raw wait status.
    std::optional<int> wait_end() {
        wait_for([this] {
            int st = 0;
            if (::waitpid(pid_, &st, WNOHANG) == pid_) {
                status_ = st;
            }
            return status_.has_value();
        });
        pump();
        return status_;
    }
    // The program, when run as a job.
    [[nodiscard]] pid_t job() const { return job_; }
    // Whether the job is stopped now.
    [[nodiscard]] bool job_stopped() const {
        std::ifstream in("/proc/" + std::to_string(job_) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t after_name = stat.rfind(") ");
        return after_name != std::string::npos && after_name + 2 < stat.size() &&
               stat[after_name + 2] == 'T';
    }
    [[nodiscard]] const Emulator &screen() const { return emulator_; }
    [[nodiscard]] const termios &modes_before() const { return modes_before_; }
    [[nodiscard]] std::optional<termios> modes_now() const {
        termios t{};
        if (master_ < 0 || ::tcgetattr(master_, &t) != 0) {
            return std::nullopt;
        }
        return t;
    }

  private:
    // In the session leader: forks the job, hands its pid to the test and
    // ends with its status (128 + the signal that killed it). In the job:
    // takes the foreground and returns, to be exec'd.
    static void run_as_shell(int job_pipe) {
        const pid_t job = ::fork();
        if (job == 0) {
            ::setpgid(0, 0);
            sigset_t ttou;
            sigset_t before;
            sigemptyset(&ttou);
            sigaddset(&ttou, SIGTTOU);
            ::sigprocmask(SIG_BLOCK, &ttou, &before);
            ::tcsetpgrp(STDIN_FILENO, ::getpid());
            ::sigprocmask(SIG_SETMASK, &before, nullptr);
            return;
        }
        ::setpgid(job, job);
        if (::write(job_pipe, &job, sizeof job) != sizeof job) {
            ::_exit(126);
        }
        int status = 0;
        while (::waitpid(job, &status, 0) < 0) { // stops are the test's business
        }
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }

    Emulator emulator_;
    int master_ = -1;
    pid_t pid_ = -1;
    pid_t job_ = -1;
    termios modes_before_{};
    std::optional<int> status_;
};

std::string text_of(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Plays a long animation, closes the terminal in the middle of it, and
// gives the raw wait status, or nothing when the player went on.
std::optional<int> status_after_closing_the_terminal(RawRun::Setup setup) {
    TempDir dir;
    const std::string file = dir.file("anim.txt", numbered_lines(2000));
    RawRun run({file, "1", "20"}, setup);
    EXPECT_TRUE(run.wait_for([&] { return run.screen().grid().row_text(0) == "frame 0001"; }))
        << run.screen().grid().dump();
    run.close_master();
    return run.wait_end();
}

TEST(HangUp, ClosingTheTerminalEndsThePlayback) {
    const std::optional<int> status = status_after_closing_the_terminal({});
    ASSERT_TRUE(status.has_value()) << "the player went on after its terminal was closed";
    // The hang-up signal, or the failed write: either ends it at once.
    EXPECT_TRUE((WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP) ||
                (WIFEXITED(*status) && WEXITSTATUS(*status) == failure_status))
        << "wait status " << *status;
}

// Under nohup the hang-up signal is ignored: the failed write or key read
// must end the player by itself, at once, with the failure status.
TEST(HangUp, ClosingTheTerminalUnderNohupEndsItWithTheFailureStatus) {
    RawRun::Setup setup;
    setup.ignore_hangup = true;
    const std::optional<int> status = status_after_closing_the_terminal(setup);
    ASSERT_TRUE(status.has_value()) << "the player went on after its terminal was closed";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == failure_status)
        << "wait status " << *status;
}

// ------------------------------------------------------------ hostile files

TEST(HostileFile, NulEndsWhatThatReadPrints) {
    TempDir dir;
    // The NUL hides the rest of its read, the line end included: the next
    // read goes on on the same row.
    const std::string file = dir.file("nul.bin", std::string("left\0hidden\nnext", 16));
    Kaflo k(Args{file, "2", "1000"});
    ASSERT_TRUE(k.wait_key_wait());
    ASSERT_FALSE(k.pictures().empty());
    const Grid &g = k.pictures().back();
    EXPECT_EQ(g.row_text(0), "leftnext") << g.dump();
    EXPECT_EQ(g.row_text(1), "") << g.dump();
    expect_key_ends_with_banner(k);
}

TEST(HostileFile, RandomBytesDrawOnlyGlyphsInThePlaybackColours) {
    TempDir dir;
    std::mt19937 random(20240601); // fixed: the same bytes every run
    std::string bytes(48 * 1024, '\0');
    for (char &c : bytes) {
        c = static_cast<char>(random() & 0xFF);
        if (c == ctrl_z) {
            c = 'z'; // keep the whole file in play
        }
    }
    const std::string file = dir.file("random.bin", bytes);
    Kaflo k(Args{file, "30", "2000"});
    ASSERT_TRUE(k.wait_key_wait());
    ASSERT_FALSE(k.pictures().empty());
    std::size_t first = 0; // the clear at start, in the terminal's colours
    while (first < k.pictures().size() &&
           k.pictures()[first].blank_in(Colour::terminal_default(), Colour::terminal_default())) {
        ++first;
    }
    ASSERT_LT(first, k.pictures().size());
    for (std::size_t i = first; i < k.pictures().size(); ++i) {
        const Grid &g = k.pictures()[i];
        // No byte changed the colours, moved the cursor into view or turned
        // into a control: every cell is a glyph in black on light grey.
        ASSERT_TRUE(g.all_in(black, light_grey)) << "picture " << i << "\n" << g.dump();
        EXPECT_FALSE(g.cursor_visible) << "picture " << i;
        for (const Cell &c : g.cells) {
            ASSERT_FALSE(c.text.empty());
            ASSERT_GE(static_cast<unsigned char>(c.text[0]), 0x20) << "picture " << i;
        }
    }
    EXPECT_EQ(k.screen().title_changes(), 0);
    expect_key_ends_with_banner(k);
}

TEST(HostileFile, HundredMegabyteSingleLinePlaysUntilAKey) {
    TempDir dir;
    const std::filesystem::path path = dir.path() / "huge.txt";
    {
        std::ofstream out(path, std::ios::binary);
        const std::string chunk(1 << 20, 'x');
        for (int i = 0; i < 100; ++i) {
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        }
        ASSERT_TRUE(out.good());
    }
    Kaflo k(Args{path.string(), "20", "2000"});
    ASSERT_TRUE(k.wait_pictures(5));
    // 20 reads of 99 characters: 1980 x, 24 full rows and 60 on the last.
    const Grid &g = k.pictures()[3];
    for (int row = 0; row < 24; ++row) {
        EXPECT_EQ(g.row_text(row), std::string(80, 'x')) << "row " << row << "\n" << g.dump();
    }
    EXPECT_EQ(g.row_text(24), std::string(60, 'x')) << g.dump();
    expect_key_ends_with_banner(k);
}

// 99-byte lines, numbered, so that the reads and the rows line up.
std::string wide_numbered_lines(int count) {
    std::string s;
    char buf[16];
    for (int n = 0; n < count; ++n) {
        std::snprintf(buf, sizeof buf, "%05d", n);
        s += buf;
        s += std::string(93, '.');
        s += '\n';
    }
    return s;
}

TEST(HostileFile, TruncatedWhilePlayingEndsAtTheNewEnd) {
    TempDir dir;
    constexpr int lines = 10000; // about 1 MB: 100 pictures, 10 s if it played them all
    const std::string file = dir.file("shrinking.txt", wide_numbered_lines(lines));
    Kaflo k(Args{file, "100", "10"});
    ASSERT_TRUE(k.wait_pictures(1));
    ASSERT_EQ(::truncate(file.c_str(), 0), 0);
    // What was read ahead may still play, but the file has ended: the
    // player waits for its key long before the old end.
    ASSERT_TRUE(k.wait_key_wait());
    for (const Grid &g : k.pictures()) {
        for (int row = 0; row < g.rows; ++row) {
            ASSERT_FALSE(g.row_text(row).starts_with("09999")) << g.dump();
        }
    }
    expect_key_ends_with_banner(k);
}

TEST(HostileFile, DeletedWhilePlayingPlaysToItsEnd) {
    TempDir dir;
    const std::string file = dir.file("doomed.txt", numbered_lines(30) + "the end");
    Kaflo k(Args{file, "1", "100"});
    ASSERT_TRUE(k.wait_pictures(1));
    ASSERT_EQ(::unlink(file.c_str()), 0);
    ASSERT_TRUE(k.wait_key_wait());
    EXPECT_EQ(k.pictures().back().row_text(0), "the end") << k.pictures().back().dump();
    expect_key_ends_with_banner(k);
}

TEST(HostileFile, FifoWhoseWriterPausesThenCloses) {
    TempDir dir;
    const std::string fifo = (dir.path() / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Kaflo k(Args{fifo, "1", "1000"});
    int w = -1;
    ASSERT_TRUE(k.wait_until(
        [&](const Kaflo &) {
            w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return w >= 0;
        },
        "the player to open the FIFO"));
    ASSERT_EQ(::write(w, "first\n", 6), 6);
    ASSERT_TRUE(k.wait_until([](const Kaflo &kf) { return some_picture_has(kf, 0, "first"); },
                             "the first line"));
    std::this_thread::sleep_for(300ms); // the writer pauses; the read waits
    ASSERT_EQ(::write(w, "second", 6), 6);
    ::close(w);
    ASSERT_TRUE(k.wait_key_wait());
    EXPECT_EQ(k.pictures().back().row_text(0), "second") << k.pictures().back().dump();
    expect_key_ends_with_banner(k);
}

TEST(HostileFile, WithoutReadPermissionIsAnOpenError) {
    TempDir dir;
    const std::string file = dir.file("secret.txt", "hidden\n");
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    RawRun::Setup setup;
    if (::geteuid() == 0) {
        // Root reads every file: run the player as nobody.
        const passwd *nobody = ::getpwnam("nobody");
        if (nobody == nullptr) {
            GTEST_SKIP() << "running as root and there is no user nobody to drop to";
        }
        setup.uid = nobody->pw_uid;
        setup.gid = nobody->pw_gid;
    }
    RawRun run({file, "1"}, setup);
    const std::optional<int> status = run.wait_end();
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status)) << "wait status " << *status;
    ASSERT_NE(WEXITSTATUS(*status), 126) << "could not drop to nobody";
    ASSERT_NE(WEXITSTATUS(*status), 127) << "could not run the player as nobody";
    EXPECT_EQ(WEXITSTATUS(*status), failure_status);
    const Grid g = run.screen().grid();
    EXPECT_TRUE(shows_banner(g)) << g.dump();
    EXPECT_EQ(g.row_text(banner_height), "Impossible d'ouvrir " + file + "!") << g.dump();
}

TEST(HostileFile, NameWithSpacesPlays) {
    TempDir dir;
    const std::string file = dir.file("my  anim .txt", "spaced out");
    Kaflo k(Args{file, "1", "1000"});
    ASSERT_TRUE(k.wait_key_wait());
    EXPECT_EQ(k.pictures().back().row_text(0), "spaced out");
    expect_key_ends_with_banner(k);
}

// Names that do not exist, printed in the open error: they cannot reach the
// terminal as control or escape sequences.
struct BadName {
    const char *label;
    std::string name;
    std::vector<std::string> rows; // from row 15 on
};

class HostileName : public testing::TestWithParam<BadName> {};

TEST_P(HostileName, OpenErrorShowsItNeutralised) {
    Kaflo k(Args{GetParam().name, "1"});
    ASSERT_TRUE(k.wait_exit());
    EXPECT_EQ(k.exit_status(), failure_status);
    const Grid g = k.screen().grid();
    EXPECT_TRUE(shows_banner(g)) << g.dump();
    for (std::size_t i = 0; i < GetParam().rows.size(); ++i) {
        EXPECT_EQ(g.row_text(banner_height + static_cast<int>(i)), GetParam().rows[i]) << g.dump();
    }
    EXPECT_TRUE(g.all_in(Colour::terminal_default(), Colour::terminal_default())) << g.dump();
    EXPECT_EQ(k.screen().title_changes(), 0);
    EXPECT_TRUE(k.screen().cursor_visible());
}

INSTANTIATE_TEST_SUITE_P(
    Names, HostileName,
    testing::Values(
        BadName{"Spaces", "no such file", {"Impossible d'ouvrir no such file!"}},
        BadName{"LineFeed", "two\nlines", {"Impossible d'ouvrir two", "lines!", ""}},
        BadName{"EraseScreen", "\x1b[2J\x1b[Hgone", {"Impossible d'ouvrir \u2190[2J\u2190[Hgone!"}},
        // BEL rings, as it does on the PC: no glyph.
        BadName{"TitleAndBell", "\x1b]0;pwned\x07x", {"Impossible d'ouvrir \u2190]0;pwnedx!"}},
        BadName{"C1Csi",
                "\xc2\x9b"
                "2J",
                {"Impossible d'ouvrir \u252c\u00a22J!"}}),
    [](const testing::TestParamInfo<BadName> &info) { return std::string(info.param.label); });

// Heights and rates that are barely numbers.
struct NumberCase {
    const char *label;
    std::string height;
    std::string rate;
    int last_first_row; // the first row of the final picture: line number shown, -1 usage, -2 blank
};

class HostileNumber : public testing::TestWithParam<NumberCase> {};

TEST_P(HostileNumber, GivesItsScreen) {
    TempDir dir;
    // Ten lines, the last without a line end: the final picture stays.
    std::string lines = numbered_lines(10, "line");
    lines.pop_back();
    const std::string file = dir.file("ten.txt", lines);
    const NumberCase &c = GetParam();
    Kaflo k(Args{file, c.height, c.rate});
    if (c.last_first_row == -1) {
        ASSERT_TRUE(k.wait_exit());
        EXPECT_EQ(k.exit_status(), failure_status);
        EXPECT_TRUE(shows_banner(k.screen().grid())) << k.screen().grid().dump();
        EXPECT_EQ(k.screen().grid().row_text(banner_height), usage_rows().front());
        return;
    }
    if (c.last_first_row == -2) {
        // A height of 0: blank pictures until a key.
        ASSERT_TRUE(k.wait_pictures(2));
        EXPECT_TRUE(k.pictures().back().blank_in(black, light_grey)) << k.pictures().back().dump();
    } else {
        ASSERT_TRUE(k.wait_key_wait());
        const Grid &g = k.pictures().back();
        char want[16];
        std::snprintf(want, sizeof want, "line %04d", c.last_first_row);
        EXPECT_EQ(g.row_text(0), want) << g.dump();
        EXPECT_EQ(g.row_text(9 - c.last_first_row), "line 0009") << g.dump();
        EXPECT_EQ(g.row_text(10 - c.last_first_row), "") << g.dump();
    }
    expect_key_ends_with_banner(k);
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, HostileNumber,
    testing::Values(NumberCase{"HeightTooLarge", "99999", "1000", -1},
                    NumberCase{"HeightEmpty", "", "1000", -1},
                    NumberCase{"RateTooLarge", "3", "99999", -1},
                    NumberCase{"RateEmpty", "3", "", -1},
                    NumberCase{"HeightMinusZero", "-0", "1000", -2},
                    NumberCase{"HeightHex", "0x10", "1000", -2},
                    NumberCase{"HeightPlusSeven", "+7", "1000", 7}, // pictures 0-6, 7-9
                    NumberCase{"HeightExponent", "1e3", "1000", 9}, // one line a picture
                    NumberCase{"RateMinusZero", "4", "-0", 8},      // 100 ms
                    NumberCase{"RatePlusSeven", "4", "+7", 8},      // 142 ms
                    NumberCase{"RateHex", "4", "0x10", 8},          // 0: 100 ms
                    NumberCase{"RateExponent", "5", "1e3", 5}),     // 1 a second
    [](const testing::TestParamInfo<NumberCase> &info) { return std::string(info.param.label); });

// ------------------------------------------------------------ output elsewhere

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool valid_utf8(std::string_view s) {
    constexpr char32_t min_for[] = {0, 0x80, 0x800, 0x10000};
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t extra = 0;
        if (b < 0x80) {
            extra = 0;
        } else if ((b & 0xE0) == 0xC0) {
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3;
        } else {
            return false;
        }
        if (s.size() - i <= extra) {
            return false;
        }
        char32_t cp = b & (extra == 0 ? 0x7F : 0x7F >> (extra + 1));
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        if (cp < min_for[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += 1 + extra;
    }
    return true;
}

TEST(OutputNotATerminal, FileGetsPlainTextAndAKeyOnTheTerminalEndsIt) {
    TempDir dir;
    const std::string file = dir.file("anim.txt", "first\n\x1b[31mred\x82t\xdb\x01\n\tlast\n");
    const std::string out = (dir.path() / "out.txt").string();
    RawRun::Setup to_file;
    to_file.stdout_path = out.c_str();
    RawRun run({file, "1", "1000"}, to_file);
    // The program plays to its end and waits for the key on the terminal.
    ASSERT_TRUE(run.wait_for([&] { return text_of(out).find("last") != std::string::npos; }))
        << text_of(out);
    run.type("k");
    const std::optional<int> status = run.wait_end();
    ASSERT_TRUE(status.has_value()) << "a key on the terminal did not end it";
    ASSERT_TRUE(WIFEXITED(*status)) << "wait status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 0);

    const std::string text = text_of(out);
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos) << text;
    EXPECT_TRUE(valid_utf8(text)) << text;
    EXPECT_NE(text.find("first\n\u2190[31mred\u00e9t\u2588\u263a\n        last\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(banner_rows()[2].substr(banner_rows()[2].find('.'))), std::string::npos)
        << text;
    // The terminal itself got no picture, and its modes are as they were.
    const std::optional<termios> modes = run.modes_now();
    ASSERT_TRUE(modes.has_value());
    EXPECT_TRUE(same_modes(*modes, run.modes_before()));
}

// ------------------------------------------------------------ job control

testing::AssertionResult expect_original_modes(const RawRun &run) {
    const std::optional<termios> modes = run.modes_now();
    if (!modes) {
        return testing::AssertionFailure() << "no terminal modes";
    }
    if (!same_modes(*modes, run.modes_before()) || (modes->c_lflag & ICANON) == 0 ||
        (modes->c_lflag & ECHO) == 0) {
        return testing::AssertionFailure()
               << describe_modes(*modes) << " instead of " << describe_modes(run.modes_before());
    }
    return testing::AssertionSuccess();
}

// Ends a job that waits for its key: the key, the banner, status 0.
void expect_job_ends_on_key(RawRun &run) {
    run.type("q");
    const std::optional<int> status = run.wait_end();
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_TRUE(shows_banner(run.screen().grid())) << run.screen().grid().dump();
    EXPECT_TRUE(run.screen().cursor_visible());
    EXPECT_TRUE(expect_original_modes(run));
}

TEST(JobControl, CtrlZStopsWithTerminalGivenBackThenContinuesWithTheNextPicture) {
    TempDir dir;
    const std::string file = dir.file("anim.txt", numbered_lines(2000));
    RawRun::Setup job;
    job.as_job = true;
    RawRun run({file, "1", "20"}, job);
    ASSERT_GT(run.job(), 0);
    ASSERT_TRUE(run.wait_for([&] { return run.screen().grid().row_text(0) >= "frame 0003"; }))
        << run.screen().grid().dump();

    run.type(std::string(1, ctrl_z)); // the terminal sends SIGTSTP to the job
    ASSERT_TRUE(run.wait_for([&] { return run.job_stopped(); }))
        << "Ctrl-Z did not stop the player";
    // Stopped: the shell gets the terminal as it was, cursor shown.
    EXPECT_TRUE(expect_original_modes(run));
    EXPECT_TRUE(run.wait_for([&] { return run.screen().cursor_visible(); }));
    const std::string last_before_stop = run.screen().grid().row_text(0);

    ::kill(run.job(), SIGCONT);
    // It takes the terminal back and goes on with the next pictures.
    ASSERT_TRUE(run.wait_for([&] {
        return !run.job_stopped() && run.screen().grid().row_text(0) > last_before_stop;
    })) << run.screen().grid().dump();
    EXPECT_TRUE(run.wait_for([&] { return !run.screen().cursor_visible(); }));
    const std::optional<termios> playing = run.modes_now();
    ASSERT_TRUE(playing.has_value());
    EXPECT_EQ(playing->c_lflag & (ICANON | ECHO), 0U);
    expect_job_ends_on_key(run);
}

// A read from a FIFO whose writer has gone quiet is a wait too: Ctrl-Z must
// stop the program there as anywhere else.
TEST(JobControl, CtrlZStopsWhileTheFileKeepsTheReadWaiting) {
    TempDir dir;
    const std::string fifo = (dir.path() / "slow").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    RawRun::Setup job;
    job.as_job = true;
    RawRun run({fifo, "1", "1000"}, job);
    ASSERT_GT(run.job(), 0);
    int w = -1;
    ASSERT_TRUE(run.wait_for([&] {
        w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return w >= 0;
    })) << "the player did not open the FIFO";
    ASSERT_EQ(::write(w, "first\n", 6), 6);
    ASSERT_TRUE(run.wait_for([&] { return run.screen().grid().row_text(0) == "first"; }));
    run.type(std::string(1, ctrl_z));
    const bool stopped = run.wait_for([&] { return run.job_stopped(); });
    if (!stopped) {
        // The stop is only held back: it comes once the read returns, and
        // the program must be continued from it to end the test.
        ::close(w);
        w = -1;
        EXPECT_TRUE(run.wait_for([&] { return run.job_stopped(); }));
    }
    ::kill(run.job(), SIGCONT);
    if (w >= 0) {
        ::close(w);
    }
    EXPECT_TRUE(stopped) << "Ctrl-Z did not stop the player while its read waited on the FIFO";
    ASSERT_TRUE(run.wait_for([&] { return !run.job_stopped(); }));
    expect_job_ends_on_key(run);
}

} // namespace
} // namespace kaflo_e2e
