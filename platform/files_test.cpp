/*
 * Calls the file functions on real files in a fresh directory under /tmp and checks what the file
 * system holds afterwards. Many tests first put something in the way with plain system calls or
 * streams, such as a symlink, a FIFO or a leftover temporary, then make the call and look at the
 * name and at any link target. Temporaries carry their writer's pid, so some tests rely on this
 * process's own pid and on that of a child already reaped.
 */
#include "platform/files.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Owns one test's directory: made on construction and removed with its content on destruction,
// also when an ASSERT leaves the test early.
struct TempDir {
    std::string path;
    TempDir() {
        // A writable array, because mkdtemp replaces the XXXXXX in place.
        char tmpl[] = "/tmp/files_test.XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf " + path).c_str()); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// A file that cannot be opened also gives "", so an empty result alone does not show that the file
// exists.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Uses lstat, so a symlink to a regular file does not count as one.
bool isRegularFile(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The pid of a child that has ended and been reaped: no process has it now.
pid_t goneProcess() {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    // Until it is reaped, an ended child still answers signal 0, and removeStaleTemporaries would
    // take it for a running writer.
    waitpid(pid, nullptr, 0);
    return pid;
}

}  // namespace

TEST(WriteAtomic, ReplacesTheFileAndLeavesNoTemporary) {
    TempDir dir;
    ASSERT_TRUE(files::writeAtomic((dir / "poe_deli").c_str(), "2, 1, 0, 1\n"));
    ASSERT_TRUE(files::writeAtomic((dir / "poe_deli").c_str(), "0, 0\n"));
    EXPECT_EQ(slurp(dir / "poe_deli"), "0, 0\n");
    // ls -A lists dot files but not "." and "..", so a temporary left behind would make the count
    // 2.
    EXPECT_EQ(std::system(("test $(ls -A " + dir.path + " | wc -l) -eq 1").c_str()), 0);
}

TEST(WriteAtomic, ReplacesAPlantedSymlinkWithoutWritingItsTarget) {
    TempDir dir;
    std::ofstream(dir / "target") << "secret\n";
    ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "poe_temp").c_str()), 0);
    ASSERT_TRUE(files::writeAtomic((dir / "poe_temp").c_str(), "45, 0\n"));
    struct stat st;
    // stat would follow a surviving link to the regular target and hide that it was never
    // replaced.
    ASSERT_EQ(lstat((dir / "poe_temp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(slurp(dir / "poe_temp"), "45, 0\n");
    EXPECT_EQ(slurp(dir / "target"), "secret\n");
}

TEST(WriteAtomic, FailsWithoutTouchingAnythingWhenTheDirectoryIsMissing) {
    TempDir dir;
    // Creating the temporary already fails, as open makes no missing directories.
    EXPECT_FALSE(files::writeAtomic((dir / "missing/file").c_str(), "1\n"));
}

TEST(FlagFiles, CreateTestAndRemove) {
    TempDir dir;
    const std::string lock = dir / "poe_timer_lock";
    EXPECT_FALSE(files::exists(lock.c_str()));
    EXPECT_TRUE(files::createFlag(lock.c_str()));
    EXPECT_TRUE(files::exists(lock.c_str()));
    EXPECT_EQ(slurp(lock), "");
    EXPECT_TRUE(files::remove(lock.c_str()));
    EXPECT_FALSE(files::exists(lock.c_str()));
    EXPECT_TRUE(files::remove(lock.c_str())) << "removing a missing file is not an error";
}

TEST(WriteNode, TruncatesAndWritesInPlace) {
    TempDir dir;
    const std::string node = dir / "POE_READY";
    ASSERT_TRUE(files::writeNode(node.c_str(), "10\n"));
    // Shorter than the first text on purpose: without truncation the node would hold "1\n"
    // followed by the old line break.
    ASSERT_TRUE(files::writeNode(node.c_str(), "1\n"));
    EXPECT_EQ(slurp(node), "1\n");
}

TEST(WriteAtomic, ReplacesAStaleTemporaryOfItsOwnName) {
    TempDir dir;
    const std::string path = dir / "power_usage";
    // Has to match what temporaryName builds for this process. The exclusive create then fails
    // with EEXIST, and writeAtomic must unlink the leftover and create it a second time.
    const std::string stale = path + "." + std::to_string(getpid()) + ".tmp";
    std::ofstream(stale) << "left by a killed process\n";
    ASSERT_TRUE(files::writeAtomic(path.c_str(), "28\n"));
    EXPECT_EQ(slurp(path), "28\n");
    EXPECT_FALSE(files::exists(stale.c_str()));
}

// A request flag set again while it still exists must be told from the first one: the file
// stays the same, its version does not.
TEST(FlagFiles, SettingAFlagAgainGivesItANewVersion) {
    TempDir dir;
    const std::string flag = dir / "poe_reinit";
    ASSERT_TRUE(files::createFlag(flag.c_str()));
    // Moves the time far back, so the next createFlag gives a different one even where the file
    // system's clock steps are coarse.
    const struct timespec earlier[2] = {{1000, 0}, {1000, 0}};  // written long ago
    ASSERT_EQ(utimensat(AT_FDCWD, flag.c_str(), earlier, 0), 0);
    files::Version first{}, again{}, same{};
    ASSERT_TRUE(files::version(flag.c_str(), first));
    ASSERT_TRUE(files::version(flag.c_str(), same));
    EXPECT_EQ(first, same);
    ASSERT_TRUE(files::createFlag(flag.c_str()));
    ASSERT_TRUE(files::version(flag.c_str(), again));
    // The same inode shows that the flag was kept and only its time changed.
    EXPECT_EQ(again.inode, first.inode);
    EXPECT_NE(again, first);
    EXPECT_FALSE(files::version((dir / "missing").c_str(), again));
}

TEST(FlagFiles, APlantedSymlinkIsReplacedNotFollowed) {
    TempDir dir;
    const std::string lock = dir / "poe_timer_lock";
    const std::string victim = dir / "victim";
    // The link dangles, so a create that followed it would make victim appear. O_NOFOLLOW fails
    // with ELOOP instead, and createFlag unlinks the link and creates the flag exclusively.
    ASSERT_EQ(symlink(victim.c_str(), lock.c_str()), 0);
    EXPECT_TRUE(files::createFlag(lock.c_str()));
    EXPECT_TRUE(isRegularFile(lock));
    EXPECT_FALSE(files::exists(victim.c_str())) << "the flag was created at the link's target";
    EXPECT_TRUE(files::createFlag(lock.c_str())) << "an existing flag stays a flag";
}

// A FIFO that nobody reads would hold the open of the timer lock, and with it the poll tick, for
// ever.
TEST(FlagFiles, APlantedFifoIsReplacedWithoutWaiting) {
    TempDir dir;
    const std::string lock = dir / "poe_timer_lock";
    ASSERT_EQ(mkfifo(lock.c_str(), 0644), 0);
    // A non-blocking open for writing fails with ENXIO on a FIFO without a reader, which
    // createFlag takes as a reason to replace it.
    EXPECT_TRUE(files::createFlag(lock.c_str()));
    EXPECT_TRUE(isRegularFile(lock));
}

TEST(CreateFresh, ReplacesWhateverWasThereAndWritesOnlyTheNewFile) {
    TempDir dir;
    const std::string probe = dir / "internet_detect";
    const std::string victim = dir / "victim";
    std::ofstream(victim) << "secret\n";
    struct Case { const char* name; bool symlinked; } cases[] = {{"old output", false}, {"planted symlink", true}};
    for (auto c : cases) {
        // Clears the file the previous case left; otherwise symlink would fail with EEXIST.
        unlink(probe.c_str());
        if (c.symlinked)
            ASSERT_EQ(symlink(victim.c_str(), probe.c_str()), 0);
        else
            std::ofstream(probe) << "output of the last probe\n";
        const int fd = files::createFresh(probe.c_str());
        ASSERT_GE(fd, 0) << c.name;
        ASSERT_EQ(write(fd, "new\n", 4), 4);
        close(fd);
        EXPECT_TRUE(isRegularFile(probe)) << c.name;
        EXPECT_EQ(slurp(probe), "new\n") << c.name;
        EXPECT_EQ(slurp(victim), "secret\n") << c.name;
    }
}

TEST(RemoveStaleTemporaries, RemovesOnlyTheNamedFilesOfWritersThatAreGone) {
    TempDir dir;
    const std::string gone = std::to_string(goneProcess());
    const std::string alive = std::to_string(getpid());
    // The rows that stay although their writer is gone each break the "<name>.<pid>.tmp" form or
    // use an unlisted name. "poe_temp_old" begins with "poe_temp", but "_" follows where a "." is
    // needed.
    struct Case { std::string entry; bool removed; } cases[] = {
        {"poe_temp." + gone + ".tmp", true},
        {"poe_single_port_status_2." + gone + ".tmp", true},
        {"poe_temp." + alive + ".tmp", false},        // its writer still runs
        {"poe_temp", false},                          // the file itself
        {"poe_deli." + gone + ".tmp", false},         // not a file of this program
        {"poe_temp." + gone + ".tmp.bak", false},
        {"poe_temp.x" + gone + ".tmp", false},
        {"poe_temp..tmp", false},
        {"poe_temp_old." + gone + ".tmp", false},
    };
    // Everything exists before the single call, so one directory listing has to sort out all rows.
    for (const auto& c : cases) std::ofstream(dir / c.entry) << "x";
    const char* const names[] = {"poe_temp", "poe_single_port_status_2"};
    files::removeStaleTemporaries(dir.path.c_str(), names);
    for (const auto& c : cases) EXPECT_EQ(files::exists((dir / c.entry).c_str()), !c.removed) << c.entry;
    files::removeStaleTemporaries((dir / "missing").c_str(), names);  // a missing directory is no error
}

TEST(OpenInput, OpensOnlyARegularFileAndNeverBlocks) {
    TempDir dir;
    std::ofstream(dir / "file") << "5\n";
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((dir / "dir").c_str(), 0755), 0);
    // A link to a device: kFollow looks at the target, finds no regular file and never opens it.
    ASSERT_EQ(symlink("/dev/zero", (dir / "zero").c_str()), 0);
    ASSERT_EQ(symlink((dir / "file").c_str(), (dir / "link").c_str()), 0);
    // The link appears twice because only the Links value decides: followed, it leads to the
    // regular file; refused, lstat sees the link itself.
    struct Case { const char* name; files::Links links; files::Input found; } cases[] = {
        {"file", files::Links::kRefuse, files::Input::kRegular},
        {"link", files::Links::kFollow, files::Input::kRegular},
        {"link", files::Links::kRefuse, files::Input::kNotRegular},
        {"fifo", files::Links::kFollow, files::Input::kNotRegular},
        {"dir", files::Links::kFollow, files::Input::kNotRegular},
        {"zero", files::Links::kFollow, files::Input::kNotRegular},
        {"missing", files::Links::kFollow, files::Input::kMissing},
    };
    for (const auto& c : cases) {
        files::Input found = files::Input::kMissing;
        const int fd = files::openInput((dir / c.name).c_str(), c.links, found);
        EXPECT_EQ(found, c.found) << c.name;
        EXPECT_EQ(fd >= 0, c.found == files::Input::kRegular) << c.name;
        if (fd < 0) continue;
        // The version of what was opened is the version of the file at its name.
        files::Version opened, named;
        // Compares fstat on the descriptor with stat on the name. For the followed link both
        // report the target, so the versions agree there too.
        EXPECT_TRUE(files::version(fd, opened));
        EXPECT_TRUE(files::version((dir / c.name).c_str(), named));
        EXPECT_EQ(opened, named) << c.name;
        close(fd);
    }
}

TEST(WriteNode, AFifoWithoutAReaderFailsTheWriteInsteadOfBlocking) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "INTERNET_LED").c_str(), 0644), 0);
    // Unlike createFlag, writeNode does not replace the FIFO: the open fails with ENXIO and the
    // call returns false. A blocking open would hang the test here.
    EXPECT_FALSE(files::writeNode((dir / "INTERNET_LED").c_str(), "1\n"));
}
