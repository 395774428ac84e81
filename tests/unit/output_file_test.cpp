// The output rule of kaflo-make and kaflo-render: what an output names is
// never lost unless the user asked to replace it, and nothing of a writer's
// is left once it is gone.
#include "pc/output_file.h"

#include "files.h"
#include "temp_dir.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

namespace kaflo_test {
namespace {

namespace fs = std::filesystem;
using Temporary = pc::OutputFile::Temporary;

// Writes through pc::OutputFile in a new temporary folder for each test, then looks at what the
// file system holds: bytes, mode, owner, links and the names left in the folder. An output goes
// through construction, write and commit, which write_whole does in one call; tests of an
// abandoned output let it go out of scope before the commit. Regular files are replaced by way of
// a temporary file, while files with other links, open descriptors, devices, fifos and sockets are
// written into. StoppedWriter adds a child process killed in the middle of its output, to show
// which temporary files remain.
constexpr int wait_ms = 10000;
// More than the buffer holds, so that some of it is in the file.
const std::string big(pc::OutputFile::buffer_size * 3, 'x');

// Hidden files are listed too, so a leftover temporary file whose name starts with a dot makes a
// comparison fail. The set makes the order of the directory irrelevant.
std::set<std::string> names(const fs::path &dir) {
    std::set<std::string> found;
    for (const fs::directory_entry &e : fs::directory_iterator(dir)) {
        found.insert(e.path().filename().string());
    }
    return found;
}

// Uses lstat, so a symlink would be described itself and not the file it leads to. On failure the
// expectation is recorded and a zeroed struct is returned, so the caller goes on.
struct stat stat_of(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path << ": " << std::strerror(errno);
    return st;
}

// An exception from any of the three steps reaches the caller, with the output destroyed
// uncommitted on the way; the full device's test relies on this.
void write_whole(const std::string &path, const std::string &bytes,
                 const std::vector<std::string> &inputs = {},
                 Temporary temporary = Temporary::unnamed_where_possible) {
    pc::OutputFile out(path, inputs, temporary);
    out.write(bytes);
    out.commit();
}

// Each case on both temporary files: unnamed (O_TMPFILE) and the named one
// of the file systems without it.
class Replaced : public testing::TestWithParam<Temporary> {
  protected:
    // gtest builds a new fixture for each test and parameter, so every case starts in an empty
    // folder.
    TempDir dir;
    std::string at(const std::string &name) const { return (dir.path() / name).string(); }
};

INSTANTIATE_TEST_SUITE_P(Temporaries, Replaced,
                         testing::Values(Temporary::unnamed_where_possible, Temporary::named));

TEST_P(Replaced, ANewFileHasTheModeOfANewFileAndNothingIsLeftBeside) {
    // The mask belongs to the whole process, so it is put back right after the write, before any
    // check.
    const mode_t old_mask = ::umask(027);
    write_whole(at("new.txt"), "new\n", {}, GetParam());
    ::umask(old_mask);
    EXPECT_EQ(read_file(at("new.txt")), "new\n");
    // A new file asks for 0666, and the mask 027 takes away group write and all rights of others:
    // 0666 & ~027 = 0640.
    EXPECT_EQ(stat_of(at("new.txt")).st_mode & 07777, 0640U);
    EXPECT_EQ(names(dir.path()), std::set<std::string>{"new.txt"});
}

TEST_P(Replaced, AReplacedFileKeepsItsModeAndOwner) {
    const std::string old = dir.file("old.txt", "older");
    ASSERT_EQ(::chmod(old.c_str(), 0604), 0);
    const bool root = ::geteuid() == 0;
    // Only root may give a file to another owner, so without root just the mode and the bytes are
    // checked.
    if (root) {
        ASSERT_EQ(::chown(old.c_str(), 1234, 5678), 0);
    }
    write_whole(old, big, {}, GetParam());
    EXPECT_EQ(read_file(old), big);
    const struct stat st = stat_of(old);
    EXPECT_EQ(st.st_mode & 07777, 0604U);
    if (root) {
        EXPECT_EQ(st.st_uid, 1234U);
        EXPECT_EQ(st.st_gid, 5678U);
    }
    EXPECT_EQ(names(dir.path()), std::set<std::string>{"old.txt"});
}

TEST_P(Replaced, ASymlinkStaysAndTheFileItLeadsToIsReplaced) {
    const std::string file = dir.file("file.txt", "older");
    // The target is relative and is resolved from the link's own folder, not from the directory
    // the test runs in.
    fs::create_symlink("file.txt", at("link.txt"));
    write_whole(at("link.txt"), "new", {}, GetParam());
    EXPECT_TRUE(fs::is_symlink(at("link.txt")));
    EXPECT_EQ(read_file(file), "new");
}

TEST_P(Replaced, AnOutputNotCommittedLeavesTheOlderFileAndNothingElse) {
    const std::string old = dir.file("old.txt", "older");
    {
        // Both outputs end with this block uncommitted, one over an existing file and one under a
        // new name. Since big overflows the buffer, bytes have already gone to the temporary files
        // that must vanish.
        pc::OutputFile out(old, {}, GetParam());
        out.write(big);
        pc::OutputFile beside(at("new.txt"), {}, GetParam());
        beside.write(big);
    }
    EXPECT_EQ(read_file(old), "older");
    EXPECT_EQ(names(dir.path()), std::set<std::string>{"old.txt"});
}

// Replacing one name would leave the other link on the old bytes, so the inode and the link count
// must stay as they were.
TEST(OutputFile, AFileWithOtherLinksIsWrittenInPlaceAndOnlyOnceWritten) {
    const TempDir dir;
    const std::string file = dir.file("file.txt", "older and longer");
    const std::string link = (dir.path() / "link.txt").string();
    ASSERT_EQ(::link(file.c_str(), link.c_str()), 0);
    const ino_t inode = stat_of(file).st_ino;
    {
        pc::OutputFile failed(link);
        failed.write("never flushed");
    }
    // Also shows that merely opening the output does not empty the file, as the text was never
    // committed.
    EXPECT_EQ(read_file(file), "older and longer");
    write_whole(link, "new");
    // The new text is shorter than the old, so a file not cut to length would show the old tail.
    EXPECT_EQ(read_file(file), "new");
    EXPECT_EQ(stat_of(link).st_ino, inode);
    EXPECT_EQ(stat_of(file).st_nlink, 2U);
}

TEST(OutputFile, ADescriptorTakesWhatIsWrittenAfterWhatWasBuffered) {
    const TempDir dir;
    const std::string file = dir.file("file.txt", "older and longer");
    const std::string link = (dir.path() / "link.txt").string();
    ASSERT_EQ(::link(file.c_str(), link.c_str()), 0);
    pc::OutputFile out(link);
    out.write("one ");
    // What is buffered has to be written out before the descriptor is handed over, or "two " would
    // land ahead of "one ". The later write then goes on from the offset that the direct write
    // moved.
    const int fd = out.descriptor();
    ASSERT_EQ(::write(fd, "two ", 4), 4);
    out.write("three");
    out.commit();
    EXPECT_EQ(read_file(file), "one two three");
}

TEST(OutputFile, AnOpenDescriptorsFileIsAppendedToNeverReplaced) {
    const TempDir dir;
    const std::string file = dir.file("log.txt", "older\n");
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    // The path names a descriptor already open for appending. Following it to log.txt and
    // replacing that would lose the older line and leave the descriptor on a file without a name.
    write_whole("/proc/self/fd/" + std::to_string(fd), "new\n");
    ::close(fd);
    EXPECT_EQ(read_file(file), "older\nnew\n");
    EXPECT_EQ(names(dir.path()), std::set<std::string>{"log.txt"});
}

TEST(OutputFile, ADirectoryIsRefused) {
    const TempDir dir;
    try {
        // The refusal comes from the constructor, before anything is written.
        pc::OutputFile out(dir.path().string());
        ADD_FAILURE() << "a directory taken";
    } catch (const pc::OutputError &e) {
        EXPECT_EQ(std::string(e.what()), dir.path().string() + ": Is a directory");
    }
}

// --- What is not a regular file is written into ---------------------------

TEST(OutputFile, ADeviceIsWrittenIntoAndItsErrorsTold) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mknod needs root";
    }
    const TempDir dir;
    const std::string null = (dir.path() / "null").string();
    const std::string full = (dir.path() / "full").string();
    // On Linux these numbers are the null device and the full device, the latter failing each
    // write with ENOSPC. The nodes are the test's own, so replacing one by mistake would not touch
    // those in /dev.
    ASSERT_EQ(::mknod(null.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    ASSERT_EQ(::mknod(full.c_str(), S_IFCHR | 0666, ::makedev(1, 7)), 0);
    write_whole(null, big);
    EXPECT_TRUE(S_ISCHR(stat_of(null).st_mode));
    try {
        write_whole(full, big);
        ADD_FAILURE() << "a write to a full device taken";
    } catch (const pc::OutputError &e) {
        EXPECT_EQ(std::string(e.what()), full + ": write error: No space left on device");
    }
    EXPECT_TRUE(S_ISCHR(stat_of(full).st_mode));
    // Read and written apart, a device may be an input too.
    write_whole(null, "x", {null});
    EXPECT_EQ(names(dir.path()), (std::set<std::string>{"full", "null"}));
}

TEST(OutputFile, AFifoIsWrittenIntoForItsReader) {
    const TempDir dir;
    const std::string fifo = dir.fifo("fifo");
    // Held open, so that the reader's open can be ended should the fifo be
    // replaced instead of written into.
    const int held = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(held, 0);
    std::string got;
    std::thread reader([&] { got = read_file(fifo); });
    // The bytes may be more than a pipe holds, so the reader has to run in its own thread while
    // this call writes.
    write_whole(fifo, big);
    ::close(::open(("/proc/self/fd/" + std::to_string(held)).c_str(), O_WRONLY | O_NONBLOCK));
    // The write end just opened and closed through the held descriptor releases a reader still
    // blocked in its open, so the join returns even if the name now leads to another file.
    reader.join();
    ::close(held);
    EXPECT_EQ(got, big);
    EXPECT_TRUE(S_ISFIFO(stat_of(fifo).st_mode));
    EXPECT_EQ(names(dir.path()), std::set<std::string>{"fifo"});
}

TEST(OutputFile, ASocketIsWrittenIntoThroughAConnection) {
    const TempDir dir;
    const std::string path = (dir.path() / "socket").string();
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, because the copy below takes the terminating null as well.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    // Listening starts before the thread does, so a connection can be made and queued even if
    // accept has not been called yet.
    ASSERT_EQ(::listen(listening, 1), 0);
    std::string got;
    std::thread reader([&] {
        const int conn = ::accept(listening, nullptr, nullptr);
        char chunk[4096];
        // Ends at the end of file, when the writer closes its connection, or at once when accept
        // failed.
        for (ssize_t n; conn >= 0 && (n = ::read(conn, chunk, sizeof chunk)) > 0;) {
            got.append(chunk, static_cast<std::size_t>(n));
        }
        ::close(conn);
    });
    write_whole(path, big);
    ::shutdown(listening, SHUT_RDWR); // ends an accept still waiting
    reader.join();
    ::close(listening);
    EXPECT_EQ(got, big);
    EXPECT_TRUE(S_ISSOCK(stat_of(path).st_mode));
}

// --- An output that is one of the inputs ----------------------------------

TEST(OutputFile, AnOutputThatIsAnInputByAnyNameIsRefused) {
    const TempDir dir;
    const std::string input = dir.file("in.txt", "the input");
    fs::create_symlink("in.txt", dir.path() / "symlink.txt");
    const std::string hard = (dir.path() / "hard.txt").string();
    ASSERT_EQ(::link(input.c_str(), hard.c_str()), 0);
    const std::string d = dir.path().string();
    // The same file by its plain name, a path with a dot in it, a symlink and a hard link;
    // comparing path texts would catch only the first.
    for (const std::string &output : {input, d + "/./in.txt", d + "/symlink.txt", hard}) {
        SCOPED_TRACE(output);
        try {
            // The first input does not exist, and it must not keep the second from being compared.
            pc::OutputFile out(output, {d + "/other.txt", input});
            ADD_FAILURE() << "taken";
        } catch (const pc::OutputIsInput &e) {
            EXPECT_EQ(std::string(e.what()), output + ": the same file as the input " + input);
        }
        EXPECT_EQ(read_file(input), "the input");
    }
    // And standard output when it is the input.
    const int saved = ::dup(1);
    const int fd = ::open(input.c_str(), O_WRONLY | O_APPEND);
    // From here until the saved descriptor is put back, whatever is printed to standard output
    // goes into the input file. EXPECT_THROW does not leave the test on failure, so the restoring
    // lines still run.
    ASSERT_EQ(::dup2(fd, 1), 1);
    EXPECT_THROW(pc::OutputFile out(pc::standard_output, {input}), pc::OutputIsInput);
    ::dup2(saved, 1);
    ::close(saved);
    ::close(fd);
    EXPECT_EQ(names(dir.path()), (std::set<std::string>{"hard.txt", "in.txt", "symlink.txt"}));
}

// --- No temporary file outlives its writer ---------------------------------

// A writer in a child process, stopped in the middle of its output: its
// bytes are in the temporary file and it is waiting to be killed.
class StoppedWriter {
  public:
    // Returns once the child reports that its write is done, or after wait_ms at the latest;
    // callers must check started() before they rely on the temporary file.
    StoppedWriter(const std::string &path, Temporary temporary) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            // Nothing may unwind out of the child into gtest's code. It leaves by _exit, which
            // runs no destructors, so the child's copy of the test's TempDir does not act on the
            // folder.
            try {
                pc::OutputFile out(path, {}, temporary);
                out.write(big);
                // Sent only after the write of big has returned, so the parent never looks before
                // bytes are in the temporary file.
                static_cast<void>(::write(ready[1], "!", 1));
                ::pause();
            } catch (...) {
            }
            ::_exit(1);
        }
        ::close(ready[1]);
        pollfd p{ready[0], POLLIN, 0};
        char byte = 0;
        // The parent has closed its own write end, so a child that dies early gives an end of
        // file: poll returns 1 but read returns 0, and started_ stays false. On a timeout poll
        // returns 0.
        started_ = ::poll(&p, 1, wait_ms) == 1 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    // Ends the child also when a failed assertion leaves the test early, as it would otherwise
    // wait forever.
    ~StoppedWriter() { kill(); }
    StoppedWriter(const StoppedWriter &) = delete;
    StoppedWriter &operator=(const StoppedWriter &) = delete;

    [[nodiscard]] bool started() const { return started_; }
    // Waiting for the child means that its descriptors are closed before the caller looks at the
    // folder. Setting pid_ to -1 makes a second call do nothing, and the check for a positive pid
    // keeps a failed fork's -1 from signalling every process it may.
    void kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

  private:
    pid_t pid_ = -1;
    bool started_ = false;
};

TEST(OutputFile, AnUnnamedTemporaryFileGoesWithItsKilledWriter) {
    const TempDir dir;
    const std::string old = dir.file("old.txt", "older");
    StoppedWriter writer(old, Temporary::unnamed_where_possible);
    ASSERT_TRUE(writer.started());
    // Holds only on a file system with O_TMPFILE; elsewhere the temporary file would have a name.
    EXPECT_EQ(names(dir.path()), std::set<std::string>{"old.txt"}) << "a name while writing";
    writer.kill();
    EXPECT_EQ(names(dir.path()), std::set<std::string>{"old.txt"});
    EXPECT_EQ(read_file(old), "older");
}

TEST(OutputFile, ANamedTemporaryFileOfAKilledWriterGoesWithTheNextWrite) {
    const TempDir dir;
    const std::string old = dir.file("old.txt", "older");
    const std::string other = dir.file("other.txt", "another output");
    StoppedWriter writer(old, Temporary::named);
    StoppedWriter other_writer(other, Temporary::named);
    ASSERT_TRUE(writer.started());
    ASSERT_TRUE(other_writer.started());
    writer.kill();
    other_writer.kill();
    std::set<std::string> left = names(dir.path());
    // The two outputs and one leftover temporary file of each killed writer.
    ASSERT_EQ(left.size(), 4U);
    // A writer still at work keeps its own.
    pc::OutputFile living(old, {}, Temporary::named);
    living.write(big);
    write_whole(old, "new", {}, Temporary::named);
    EXPECT_EQ(read_file(old), "new");
    left = names(dir.path());
    // A temporary file's name carries its output's name, as in ".old.txt.kaflo-" and a suffix,
    // which tells the leftovers of the two outputs apart.
    const auto temps_of = [&](const std::string &name) {
        return std::count_if(left.begin(), left.end(), [&](const std::string &n) {
            return n.starts_with("." + name + ".kaflo-");
        });
    };
    // Four again, but not the same four: both outputs, the living writer's temporary file and the
    // dead one of other.txt.
    EXPECT_EQ(left.size(), 4U);
    EXPECT_EQ(temps_of("old.txt"), 1) << "the living writer's, not the dead one's";
    EXPECT_EQ(temps_of("other.txt"), 1) << "another output's is not looked at";
    living.commit();
    // The later commit wins, although the living writer was opened before "new" was written.
    EXPECT_EQ(read_file(old), big);
    // Uses the default kind of temporary file, and the named leftover of the killed writer has to
    // go all the same.
    write_whole(other, "new");
    EXPECT_EQ(names(dir.path()), (std::set<std::string>{"old.txt", "other.txt"}));
}

} // namespace
} // namespace kaflo_test
