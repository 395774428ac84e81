// End-to-end harness: runs the built kaflo in a pseudo-terminal and reads
// what it shows through libvterm, a real terminal emulator.
//
// Every picture the program draws is wrapped in CSI ? 2026 h ... CSI ? 2026 l,
// so the harness takes a snapshot of the emulated screen each time it has fed
// the sequence that closes one: the list of snapshots is the exact sequence of
// pictures shown, with no timing involved.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace kaflo_e2e {

constexpr int screen_rows = 25;
constexpr int screen_cols = 80;

struct Colour {
    enum class Kind { terminal_default, indexed, rgb };
    Kind kind = Kind::terminal_default;
    int index = -1;
    std::uint8_t r = 0, g = 0, b = 0;

    static Colour terminal_default() { return {}; }
    static Colour indexed(int i) { return {Kind::indexed, i, 0, 0, 0}; }
    static Colour rgb(std::uint32_t hex) {
        return {Kind::rgb, -1, static_cast<std::uint8_t>(hex >> 16),
                static_cast<std::uint8_t>(hex >> 8), static_cast<std::uint8_t>(hex)};
    }
    bool operator==(const Colour &) const = default;
    [[nodiscard]] std::string describe() const;
};

struct Cell {
    std::string text; // UTF-8; a blank cell (never written or erased) is " "
    Colour fg, bg;
    bool operator==(const Cell &) const = default;
};

// One picture as the emulated screen showed it.
struct Grid {
    int rows = 0;
    int cols = 0;
    std::vector<Cell> cells; // row-major
    bool cursor_visible = true;

    [[nodiscard]] const Cell &cell(int row, int col) const {
        return cells.at(static_cast<std::size_t>(row * cols + col));
    }
    // The row's text, trailing blanks removed.
    [[nodiscard]] std::string row_text(int row) const;
    // Whether every cell is blank in these colours.
    [[nodiscard]] bool blank_in(const Colour &fg, const Colour &bg) const;
    // Whether every cell has these colours.
    [[nodiscard]] bool all_in(const Colour &fg, const Colour &bg) const;
    // The rows, one per line, for failure messages.
    [[nodiscard]] std::string dump() const;
};

// Describes the first differing cell of two grids, or "" when they match.
std::string first_difference(const Grid &got, const Grid &want);

// One libvterm terminal.
class Emulator {
  public:
    Emulator(int rows, int cols);
    ~Emulator();
    Emulator(const Emulator &) = delete;
    Emulator &operator=(const Emulator &) = delete;

    void feed(std::string_view bytes);
    void resize(int rows, int cols);

    [[nodiscard]] Grid grid() const;
    [[nodiscard]] bool cursor_visible() const { return cursor_visible_; }
    // Lines pushed off the top into the scrollback, oldest first.
    [[nodiscard]] const std::vector<std::string> &scrollback() const { return scrollback_; }
    [[nodiscard]] int title_changes() const { return title_changes_; }
    [[nodiscard]] Colour pen_fg() const;
    [[nodiscard]] Colour pen_bg() const;

  private:
    static int on_settermprop(int prop, void *val, void *user);
    static int on_pushline(int cols, const void *cells, void *user);

    struct Free {
        void operator()(VTerm *vt) const;
    };
    std::unique_ptr<VTerm, Free> vt_;
    VTermScreen *screen_ = nullptr;
    VTermState *state_ = nullptr;
    int rows_;
    int cols_;
    bool cursor_visible_ = true;
    int title_changes_ = 0;
    std::vector<std::string> scrollback_;
};

// A directory of fixture files, removed with everything in it at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    // Writes bytes to a file in the directory and returns its path.
    std::string file(std::string_view name, std::string_view bytes) const;
    [[nodiscard]] const std::filesystem::path &path() const { return path_; }

  private:
    std::filesystem::path path_;
};

struct Options {
    std::vector<std::string> args;         // after the program's name
    std::optional<std::string> colorterm;  // COLORTERM, unset when empty
    std::optional<std::string> stdin_path; // standard input from this file
    std::string typed_before_start;        // keys waiting before the program starts
    int rows = screen_rows;
    int cols = screen_cols;
};

// The running program in its pseudo-terminal.
class Kaflo {
  public:
    static constexpr int timeout_ms = 10'000;

    explicit Kaflo(Options options);
    explicit Kaflo(std::vector<std::string> args) : Kaflo(options_for(std::move(args))) {}
    ~Kaflo(); // kills and reaps the program if it still runs
    Kaflo(const Kaflo &) = delete;
    Kaflo &operator=(const Kaflo &) = delete;

    // Writes keys to the terminal, as typed.
    void type(std::string_view keys);
    void send_signal(int sig);
    // Changes the size of the terminal (the program gets SIGWINCH).
    void resize(int rows, int cols);
    // Draws on the emulated screen behind the program's back, as another
    // program sharing the terminal would.
    void scribble(std::string_view bytes) { emulator_.feed(bytes); }

    // Waits until at least n pictures have been shown.
    [[nodiscard]] testing::AssertionResult wait_pictures(std::size_t n);
    // Waits until the program waits for a key with no time limit.
    [[nodiscard]] testing::AssertionResult wait_key_wait();
    // Waits until a condition on the pictures holds.
    [[nodiscard]] testing::AssertionResult
    wait_until(const std::function<bool(const Kaflo &)> &done, std::string_view what);
    // Takes in what the program has written so far, without waiting.
    void drain() { pump(0); }
    // Reads everything up to the end of the output and reaps the program.
    [[nodiscard]] testing::AssertionResult wait_exit();

    [[nodiscard]] const std::vector<Grid> &pictures() const { return pictures_; }
    [[nodiscard]] const Emulator &screen() const { return emulator_; }
    [[nodiscard]] const std::string &output() const { return raw_; }

    [[nodiscard]] const termios &modes_before() const { return modes_before_; }
    [[nodiscard]] std::optional<termios> modes_now() const;

    // After wait_exit: the exit status, or the signal that ended the program.
    [[nodiscard]] std::optional<int> exit_status() const { return exit_status_; }
    [[nodiscard]] std::optional<int> end_signal() const { return end_signal_; }
    [[nodiscard]] pid_t pid() const { return pid_; }

  private:
    static Options options_for(std::vector<std::string> args) {
        Options o;
        o.args = std::move(args);
        return o;
    }
    // Reads and feeds what is available, waiting at most wait_ms for it.
    void pump(int wait_ms);
    void take(std::string_view chunk);
    [[nodiscard]] bool waits_for_key() const;
    [[nodiscard]] std::string state() const;

    Emulator emulator_;
    int master_ = -1;
    pid_t pid_ = -1;
    bool reaped_ = false;
    bool output_ended_ = false;
    bool in_picture_ = false;
    termios modes_before_{};
    std::string pending_;
    std::string raw_;
    std::vector<Grid> pictures_;
    std::optional<int> exit_status_;
    std::optional<int> end_signal_;
};

// The colours of the program: light grey, black and bright white, as the
// 16-colour SGR indexes and as the VGA values.
inline const Colour grey16 = Colour::indexed(7);
inline const Colour black16 = Colour::indexed(0);
inline const Colour white16 = Colour::indexed(15);
inline const Colour grey_rgb = Colour::rgb(0xAAAAAA);
inline const Colour black_rgb = Colour::rgb(0x000000);
inline const Colour white_rgb = Colour::rgb(0xFFFFFF);

// Whether a picture is one of the playback's (light grey background).
bool is_playback(const Grid &g);
// The playback pictures among those shown, in order.
std::vector<Grid> playback_pictures(const Kaflo &k);

// Whether two sets of terminal modes are the same in every field that matters.
bool same_modes(const termios &a, const termios &b);
std::string describe_modes(const termios &t);

// The built kaflo that the tests run.
const char *kaflo_binary();

// The banner, row by row, as a 80-column screen shows it (trailing blanks removed).
const std::vector<std::string> &banner_rows();
// The usage text rows that follow the banner.
const std::vector<std::string> &usage_rows();

} // namespace kaflo_e2e
