/*
 * Makes locales and a terminal type with the system's own tools and returns the environment
 * entries that point a program at them. Everything lands in one temporary directory, created on
 * first use and shared by all the functions here. A tool that is missing or fails gives nullopt,
 * which callers must check before using the entries.
 */
#include "locales.h"

#include "temp_dir.h"

#include <cstdlib>
#include <filesystem>

namespace kaflo_test {
namespace {

const TempDir &made_here() {
    static const TempDir dir;
    return dir;
}

bool run(const std::string &command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

std::optional<std::vector<std::string>> made_locale(const std::string &source,
                                                    const std::string &charmap) {
    const std::filesystem::path dir = made_here().path() / "locale";
    std::filesystem::create_directories(dir);
    const std::string name = source + "." + charmap;
    // The LC_CTYPE file stands for a finished locale: when it is there, localedef is not run
    // again. A failure is not remembered here, so the next call tries once more.
    if (!std::filesystem::exists(dir / name / "LC_CTYPE")) {
        // localedef exits with 1 when it only warned.
        const int status = std::system(("localedef -i " + source + " -f " + charmap + " '" +
                                        (dir / name).string() + "' >/dev/null 2>&1")
                                           .c_str());
        if (status == -1 || !std::filesystem::exists(dir / name / "LC_CTYPE")) {
            return std::nullopt;
        }
    }
    return std::vector<std::string>{"LOCPATH=" + dir.string(), "LANG=" + name};
}

const std::optional<std::vector<std::string>> &latin1_locale() {
    static const std::optional<std::vector<std::string>> env = made_locale("fr_FR", "ISO-8859-1");
    return env;
}

const std::optional<std::vector<std::string>> &terminal_without_cursor_addressing() {
    // The lambda runs on the first call only, so a failure of tic is kept for the whole run too.
    static const std::optional<std::vector<std::string>> env =
        []() -> std::optional<std::vector<std::string>> {
        const std::filesystem::path dir = made_here().path() / "terminfo";
        const std::string source = made_here().file(
            "glass.ti", "kaflo-glass|a glass teletype with no cursor addressing,\n"
                        "\tam, cols#80, lines#25, bel=^G, cr=\\r, cud1=\\n, ind=\\n,\n");
        if (!run("tic -x -o '" + dir.string() + "' '" + source + "'")) {
            return std::nullopt;
        }
        return std::vector<std::string>{"TERMINFO=" + dir.string(), "TERM=kaflo-glass"};
    }();
    return env;
}

} // namespace kaflo_test
