// The drop-in as shipped, in the host's own sshd_config (Debian's includes
// /etc/ssh/sshd_config.d/*.conf first): sshd accepts it, the viewing account
// gets the player and nothing else, and no other account sees a change but
// the host's limits of logins in progress.
#include "sandbox.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace kaflo_ssh {
namespace {

constexpr const char *stock_config = "/etc/ssh/sshd_config";
// Compared with whole lines, so only this exact spelling is replaced.
constexpr const char *debian_include = "Include /etc/ssh/sshd_config.d/*.conf";

// The host's sshd_config with its drop-in folder replaced by one holding
// only the shipped drop-in (or nothing), written next to it.
class HostConfig {
  public:
    // The folder is created even without the drop-in. Its Include then matches nothing, and the
    // two kinds of configuration differ only in the shipped file.
    explicit HostConfig(bool with_drop_in) {
        const std::filesystem::path drop_ins = dir_.path() / "sshd_config.d";
        std::filesystem::create_directory(drop_ins);
        if (with_drop_in) {
            std::filesystem::copy_file(KAFLO_DROP_IN, drop_ins / "kaflo-watch.conf");
        }
        const std::string include = "Include " + (drop_ins / "*.conf").string();
        std::istringstream in(kaflo_test::read_file(stock_config));
        std::ostringstream text;
        bool included = false;
        for (std::string line; std::getline(in, line);) {
            if (line == debian_include) {
                line = include;
                included = true;
            }
            text << line << "\n";
        }
        path_ = dir_.path() / "sshd_config";
        // Without Debian's line the Include goes to the top, because sshd keeps the first value it
        // finds for most keywords. The temporary stream closes at the end of this statement, so
        // the file is complete before sshd reads it.
        std::ofstream(path_) << (included ? "" : include + "\n") << text.str();
    }
    [[nodiscard]] std::string path() const { return path_.string(); }

  private:
    kaflo_test::TempDir dir_;
    std::filesystem::path path_;
};

// sshd insists on being started by its absolute path. The sandbox's key stands in for the host's
// own keys, which normally only root can read.
std::vector<std::string> sshd(const HostConfig &config, std::vector<std::string> args) {
    std::vector<std::string> argv{"/usr/sbin/sshd", "-f", config.path(), "-h",
                                  sandbox().dir + "/host_key"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// sshd -T for a connection of this user: every keyword with its values.
std::map<std::string, std::multiset<std::string>> settings_for(const HostConfig &config,
                                                               const std::string &user) {
    // The connection details after -C make sshd apply the Match blocks that fit this user before
    // it prints.
    const Finished f = run(sshd(config, {"-T", "-C",
                                         "user=" + user +
                                             ",host=viewer.example.org,addr=192.0.2.7,"
                                             "laddr=192.0.2.1,lport=22"}));
    EXPECT_EQ(f.status, 0) << f.err;
    // A keyword may be printed on several lines, as acceptenv is with one line per name. The
    // multiset gathers them whatever their order and keeps repeats.
    std::map<std::string, std::multiset<std::string>> settings;
    std::istringstream lines(f.out);
    for (std::string line; std::getline(lines, line);) {
        // Only the first space splits, so the forced command keeps the spaces between its words. A
        // line without a space becomes a keyword with an empty value.
        const std::size_t space = line.find(' ');
        settings[line.substr(0, space)].insert(space == std::string::npos ? ""
                                                                          : line.substr(space + 1));
    }
    return settings;
}

TEST(DropIn, TheHostsSshdAcceptsIt) {
    const HostConfig config(true);
    const Finished f = run(sshd(config, {"-t"}));
    EXPECT_EQ(f.status, 0) << f.err;
    // sshd can accept a file and still warn, for example of a deprecated keyword, so silence is
    // checked as well as the status.
    EXPECT_EQ(f.err, "");
}

struct Setting {
    const char *keyword;
    std::multiset<std::string> values;
};

TEST(DropIn, TheViewingAccountGetsThePlayerAndNothingElse) {
    const HostConfig config(true);
    // Not const, because the lookup below uses operator[]. A keyword sshd did not print gives an
    // empty set and so fails its comparison.
    auto settings = settings_for(config, "watch");
    // Each entry is the complete set of values: an additional acceptenv name would fail just as a
    // lacking one would. The keywords are in lower case, as sshd prints them.
    const Setting wanted[] = {
        {"forcecommand", {"exec /usr/bin/kaflo /usr/share/doc/kaflo/examples/caribou.txt 20 5"}},
        {"permittty", {"yes"}},
        {"disableforwarding", {"yes"}},
        {"allowtcpforwarding", {"no"}},
        {"allowagentforwarding", {"no"}},
        {"allowstreamlocalforwarding", {"no"}},
        {"x11forwarding", {"no"}},
        {"permittunnel", {"no"}},
        {"permitopen", {"none"}},
        {"permitlisten", {"none"}},
        {"maxsessions", {"1"}},
        {"permituserrc", {"no"}},
        {"permituserenvironment", {"no"}},
        {"acceptenv", {"LANG", "COLORTERM"}},
        {"kbdinteractiveauthentication", {"no"}},
        // Published keys, as shipped: no password is tried.
        {"passwordauthentication", {"no"}},
        {"permitemptypasswords", {"no"}},
        {"clientaliveinterval", {"10"}},
        {"clientalivecountmax", {"2"}},
    };
    for (const Setting &s : wanted) {
        EXPECT_EQ(settings[s.keyword], s.values) << s.keyword;
    }
}

// The limits of logins in progress, which sshd takes for the whole host
// only: a public demo's, so that no one client locks the others out.
const Setting host_limits[] = {
    {"persourcemaxstartups", {"4"}},
    {"persourcenetblocksize", {"32:64"}},
    {"maxstartups", {"30:30:100"}},
    {"logingracetime", {"20"}},
};

// Every other setting is as the host had it.
TEST(DropIn, OtherAccountsSeeNoChangeButTheHostsLoginLimits) {
    const HostConfig with(true);
    const HostConfig without(false);
    for (const char *user : {"root", "alice", "watcher", "watch"}) {
        SCOPED_TRACE(user);
        auto with_drop_in = settings_for(with, user);
        auto host_alone = settings_for(without, user);
        for (const Setting &limit : host_limits) {
            EXPECT_EQ(with_drop_in[limit.keyword], limit.values) << limit.keyword;
            EXPECT_NE(host_alone[limit.keyword], limit.values) << limit.keyword << ": no change";
            with_drop_in.erase(limit.keyword);
            host_alone.erase(limit.keyword);
        }
        if (std::string(user) != "watch") {
            EXPECT_EQ(with_drop_in, host_alone);
        }
    }
}

} // namespace
} // namespace kaflo_ssh
