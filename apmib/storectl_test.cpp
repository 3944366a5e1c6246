// storectl against the library: stores the CLI writes are read by libapmib.so and back, its
// command forms, defaults, removal, reload requests, and bad input that changes nothing.
#include "apmib/apmib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "apmib/store_file.hpp"
#include "apmib/test_bytes.hpp"

using namespace apmib;

namespace {

// What one storectl run left behind. status is the exit code, or 128 plus the signal number if the
// process was killed.
struct Result {
    int status;
    std::string out, err;
};

// Reads the bytes unchanged, so stores can be compared exactly. A file that cannot be opened gives
// an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Reads through the library inside the test process, not through storectl. An empty vector means
// the library has no such item; otherwise the length is the item's own size.
std::vector<uint8_t> getItem(int id) {
    uint8_t out[kMaxItemSize];
    if (!apmib_get(id, out)) return {};
    return std::vector<uint8_t>(out, out + findItem(id)->size());
}

// Gives each test a fresh directory as its board root. The library in this process and the
// storectl processes it starts find the same store through BOARD_ROOT, which is how the tests play
// one against the other.
class StorectlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/storectl-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        // The reload flag goes into tmp, so that directory is made here. etc is not made, so
        // defaults has to manage without it.
        std::filesystem::create_directories(root_ + "/tmp");
        setenv("BOARD_ROOT", root_.c_str(), 1);
        // Has to follow setenv, since every test changes BOARD_ROOT and the paths must move to the
        // new directory with it.
        ASSERT_TRUE(paths::init());
        store_ = root_ + "/etc/apmib.store";
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    // Starts storectl with the board root in its environment (or, without_root, with no
    // BOARD_ROOT at all and the board root as its working directory); finish waits for it.
    pid_t start(const std::vector<std::string>& args, bool without_root = false) {
        // Output goes to files rather than pipes, so a child cannot block on a full pipe while the
        // test does something else. The names are fixed and each start empties them, so one child
        // has to be finished before the next is started.
        std::string out = root_ + "/out", err = root_ + "/err";
        pid_t pid = fork();
        if (pid == 0) {
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(o, 1);
            dup2(e, 2);
            // Applied in the child after the fork, so the test process keeps its own environment
            // and working directory. 126 is not a status storectl returns, so a failed setup is
            // not mistaken for a result.
            if (without_root && (unsetenv("BOARD_ROOT") != 0 || chdir(root_.c_str()) != 0)) _exit(126);
            // execv wants pointers to non-const char and a null at the end. The strings belong to
            // args, which lives until the new program replaces this one.
            std::vector<char*> argv{const_cast<char*>(STORECTL_PATH)};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(STORECTL_PATH, argv.data());
            // Reached only if execv fails. _exit leaves out the exit handlers and the buffered
            // output that the child copied from the test process.
            _exit(127);
        }
        return pid;
    }
    Result finish(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A normal exit gives its code; death by signal 11 would give 128 + 11 = 139, which no
        // test accepts as a status.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), readFile(root_ + "/out"),
                readFile(root_ + "/err")};
    }
    Result run(const std::vector<std::string>& args) { return finish(start(args)); }
    Result runWithoutRoot(const std::vector<std::string>& args) { return finish(start(args, true)); }

    // An ASSERT in here ends this helper and marks the test as failed, but does not stop the
    // calling test. apmib_init makes the new store available to getItem; after a later storectl
    // change the tests call apmib_reinit before they read again.
    void createDefaults() {
        Result r = run({"defaults"});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(apmib_init(), 1);
    }

    std::string root_;
    std::string store_;
};

TEST_F(StorectlTest, DefaultsMakeAStoreOfSoundSettings) {
    Result r = run({"defaults"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("created"), std::string::npos) << r.out;
    ASSERT_EQ(apmib_init(), 1);
    // Goes through the whole table, so an item added without a default fails here even though the
    // value checks below do not name it.
    for (const Item& item : kItems) EXPECT_FALSE(getItem(item.id).empty()) << "holds item " << item.id;
    EXPECT_EQ(getItem(kItemOpMode), hostBytes<int32_t>({1}));
    EXPECT_EQ(getItem(kItemPoeAdmin), hostBytes<uint32_t>({1}));
    EXPECT_EQ(getItem(kItemPoeLimitMode), hostBytes<uint32_t>({0}));
    EXPECT_EQ(getItem(kItemPortEnable), std::vector<uint8_t>(4, 1));
    EXPECT_EQ(getItem(kItemPortPriority), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(getItem(kItemAliveEnable), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(getItem(kItemAliveInterval), hostBytes<uint16_t>({10, 10, 10, 10}));
    EXPECT_EQ(getItem(kItemPortAliveRetry), std::vector<uint8_t>(4, 3));
    // Groups are sampled at different members, here port 3, then schedule record 2 and port 0,
    // rather than checked four times each.
    EXPECT_EQ(getItem(kItemPortAliveIpBase + 3), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(getItem(kItemSchedModeBase + 2), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(getItem(kItemPortDescBase), std::vector<uint8_t>(31, 0));

    Result show = run({"show"});
    ASSERT_EQ(show.status, 0) << show.err;
    // One line for each item, so a value that printed a line break of its own would be noticed.
    EXPECT_EQ(std::count(show.out.begin(), show.out.end(), '\n'), kItemCount);
    // rfind with position 0 matches at the start only, so this also pins op_mode as the first
    // line. The line breaks around the text in the next check make it match a whole line.
    EXPECT_EQ(show.out.rfind("192 op_mode 1\n", 0), 0u) << show.out;
    EXPECT_NE(show.out.find("\n16136 port_alive_ip[2] 0.0.0.0\n"), std::string::npos) << show.out;
}

TEST_F(StorectlTest, DefaultsNeverReplaceAStoreUnlessForced) {
    createDefaults();
    // Moves the store away from its defaults. Without this a wrongly replaced file could have the
    // same contents and go unnoticed.
    ASSERT_EQ(run({"set", "poe_admin", "0"}).status, 0);
    const std::string mine = readFile(store_);
    Result r = run({"defaults"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("already exists"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(store_), mine);

    // Half a store is no longer loadable but is still somebody's data, so plain defaults must
    // refuse it as well and leave the bytes as they are.
    const std::string damaged = mine.substr(0, mine.size() / 2);
    std::ofstream(store_, std::ios::trunc) << damaged;
    EXPECT_EQ(run({"defaults"}).status, 1);
    EXPECT_EQ(readFile(store_), damaged) << "a damaged store is kept for the technician";

    ASSERT_EQ(run({"defaults", "--force"}).status, 0);
    ASSERT_EQ(apmib_reinit(), 1);
    // poe_admin was set to 0 above, so reading 1 shows that the forced run really wrote the
    // defaults.
    EXPECT_EQ(getItem(kItemPoeAdmin), hostBytes<uint32_t>({1}));
}

TEST_F(StorectlTest, EverySetFormReachesTheLibrary) {
    createDefaults();
    // The text takes 13 bytes and the remaining 18 stay zero. The comparison covers all 31, so
    // bytes left over after the text would fail it. The quotes in the text also have to survive
    // the trip through the store file.
    std::vector<uint8_t> desc(31, 0);
    std::memcpy(desc.data(), "Camera \"hall\"", 13);
    struct Case { std::vector<std::string> args; int id; std::vector<uint8_t> bytes; } cases[] = {
        {{"port_enable", "1,0,2,0"}, kItemPortEnable, {1, 0, 2, 0}},
        {{"port_alive_ip", "2", "127.0.0.2"}, kItemPortAliveIpBase + 2, {127, 0, 0, 2}},
        {{"port_alive_ip[3]", "10.1.2.3"}, kItemPortAliveIpBase + 3, {10, 1, 2, 3}},
        {{"16135", "127.0.0.5"}, kItemPortAliveIpBase + 1, {127, 0, 0, 5}},
        {{"16100", "4"}, kItemPoeLimitMode, hostBytes<uint32_t>({4})},
        {{"op_mode", "-1"}, kItemOpMode, hostBytes<int32_t>({-1})},
        {{"alive_interval", "10,20,30,65535"}, kItemAliveInterval, hostBytes<uint16_t>({10, 20, 30, 65535})},
        {{"sched_start", "0", "10800,11800,0,0,0,0,0,0,0,0,0,0,0,0,0,1"}, kItemSchedStartBase,
         hostBytes<uint16_t>({10800, 11800, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})},
        {{"sched_mode", "3", "1,2,4,0,0,0,0,0,0,0,0,0,0,0,0,0"}, kItemSchedModeBase + 3,
         {1, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {{"port_desc", "1", "Camera \"hall\""}, kItemPortDescBase + 1, desc},
    };
    // Each case is a separate storectl process that loads and commits the store the previous one
    // left, so the changes pile up in one file.
    for (const auto& c : cases) {
        std::vector<std::string> args{"set"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = run(args);
        ASSERT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
        EXPECT_NE(r.out.find(" -> "), std::string::npos) << "says what changed: " << r.out;
        // The library in this process has to load the store again before it can see what the child
        // committed.
        ASSERT_EQ(apmib_reinit(), 1);
        EXPECT_EQ(getItem(c.id), c.bytes) << c.args[0];
    }
    // port_enable was set by the first case, and nine more commits followed. Its value is still
    // there, so a commit carries the other items along.
    EXPECT_EQ(getItem(kItemPortEnable), std::vector<uint8_t>({1, 0, 2, 0})) << "earlier sets are kept";
}

// True when /proc/locks shows process pid waiting for a file lock.
bool waitsForALock(pid_t pid) {
    std::ifstream locks("/proc/locks");
    // In /proc/locks the arrow marks a process that is waiting, as opposed to the holder. The
    // space after the number keeps pid 123 from matching 1234.
    const std::string waiter = "-> FLOCK  ADVISORY  WRITE " + std::to_string(pid) + " ";
    for (std::string line; std::getline(locks, line);)
        if (line.find(waiter) != std::string::npos) return true;
    return false;
}

TEST_F(StorectlTest, SetReportsTheValueItReplacedAsFoundUnderTheLock) {
    createDefaults();
    // The test holds the store lock, so storectl loads the store and then waits for the lock;
    // meanwhile the item changes in the file, as another writer's commit would change it.
    const int lock = open((root_ + "/etc/apmib.store.lock").c_str(), O_RDWR | O_CLOEXEC);
    // The lock file is opened without O_CREAT, so it must already exist from the defaults run.
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    const pid_t pid = start({"set", "poe_admin", "5"});
    // Polls up to 1000 times at 5 ms, about five seconds, and stops as soon as the child is seen
    // waiting.
    for (int i = 0; i < 1000 && !waitsForALock(pid); ++i) usleep(5000);
    // The order matters: if the file were changed before storectl had loaded it, the loaded value
    // and the value under the lock would be the same and the test would prove nothing.
    ASSERT_TRUE(waitsForALock(pid));
    StoreImage image{};
    Problem why{};
    // Reads the store while this process holds the lock. The change is then written straight to
    // the file, since a commit would have to wait for the lock held here.
    ASSERT_TRUE(loadStore(image, why)) << why.text;
    const uint32_t other = 7;
    // Puts 7 in place of the default 1. It differs from both the value the child loaded and the 5
    // it is setting, so the output tells the three apart.
    std::memcpy(image.value[itemSlot(kItemPoeAdmin)], &other, sizeof other);
    char text[kMaxStoreText];
    const std::size_t length = formatStore(image, text, sizeof text);
    ASSERT_GT(length, 0u);
    std::ofstream(store_, std::ios::binary | std::ios::trunc).write(text, static_cast<std::streamsize>(length));
    // Closing the descriptor releases the lock and lets storectl go on. This depends on O_CLOEXEC:
    // the forked child has a copy of the descriptor, and if exec kept it open the lock would stay
    // held and storectl would wait for itself.
    close(lock);

    Result r = finish(pid);
    ASSERT_EQ(r.status, 0) << r.err;
    // A report of "1 -> 5" would mean that storectl printed the value from its own load instead of
    // the one found at commit.
    EXPECT_EQ(r.out, "16128 poe_admin: 7 -> 5\n");
}

// The opposite direction to the set tests: the library writes and storectl reads, so both must
// agree on the file format.
TEST_F(StorectlTest, WhatTheLibraryCommitsTheCliReads) {
    createDefaults();
    uint8_t ip[4] = {127, 0, 0, 9};
    // Contains a quote and a backslash, the two characters that get a backslash in front of them
    // when a text is written.
    char desc[31] = "a\"b\\c";
    int32_t mode = 2;
    ASSERT_EQ(apmib_set(kItemPortAliveIpBase + 1, ip), 1);
    ASSERT_EQ(apmib_set(kItemPortDescBase + 2, desc), 1);
    ASSERT_EQ(apmib_set(kItemOpMode, &mode), 1);
    // The three sets are committed together here, and the storectl processes below read them from
    // the file.
    ASSERT_EQ(apmib_update(APMIB_UPDATE_CURRENT), 1);
    EXPECT_EQ(run({"get", "port_alive_ip", "1"}).out, "127.0.0.9\n");
    // The text a"b\c is printed in quotes with both special characters escaped, the form it has in
    // the store file.
    EXPECT_EQ(run({"get", "port_desc[2]"}).out, "\"a\\\"b\\\\c\"\n");
    EXPECT_EQ(run({"get", "192"}).out, "2\n");
    // An item the library did not set keeps its default through the commit.
    EXPECT_EQ(run({"get", "port_enable"}).out, "1,1,1,1\n");
}

TEST_F(StorectlTest, BadInputIsExplainedAndChangesNothing) {
    createDefaults();
    const std::string before = readFile(store_);
    // Each case pairs a command line with a piece of the message it must give. Several sit just
    // past a limit: 256 for a byte, port 4 where 3 is the last, and a text of 31 bytes where 30
    // fit.
    struct Case { std::vector<std::string> args; const char* message; } cases[] = {
        {{"set", "port_enable", "1,0,2"}, "needs 4 numbers"},
        {{"set", "port_enable", "1", "0", "2", "0"}, "one value word"},
        {{"set", "port_enable", "256,0,0,0"}, "0..255"},
        {{"set", "port_alive_ip", "4", "1.2.3.4"}, "port_alive_ip takes a port 0..3, not \"4\""},
        {{"set", "sched_mode", "9", "1"}, "sched_mode takes a schedule record 0..3, not \"9\""},
        {{"set", "port_alive_ip", "1.2.3.4"}, "0..3"},
        {{"set", "port_alive_ip", "1", "1.2.3"}, "IPv4"},
        {{"set", "port_alive_ip[5]", "1.2.3.4"}, "index 0..3"},
        {{"set", "poe_admin[1]", "1"}, "takes no index"},
        {{"set", "nosuch", "1"}, "no item is called"},
        {{"set", "16103", "1"}, "no item has the id"},
        {{"set", "16101"}, "needs a value"},
        {{"set", "port_desc", "0", std::string(31, 'x')}, "30 bytes"},
        {{"set", "op_mode", "1x"}, "whole number"},
        {{"get"}, "needs an item"},
        {{"get", "port_enable", "1"}, "left over"},
        {{"remove", "sched_end"}, "0..3"},
        {{"defaults", "--forse"}, "only --force"},
        {{"show", "all"}, "no arguments"},
        {{"frobnicate"}, "unknown command"},
    };
    for (const auto& c : cases) {
        Result r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.args[0] << " " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err << "wanted: " << c.message;
        // Nothing may appear on stdout, so a script that captures the output does not mistake an
        // error for a value.
        EXPECT_EQ(r.out, "");
        // An ASSERT rather than an EXPECT, because the later cases compare with the same saved
        // bytes and would all fail after one unwanted change.
        ASSERT_EQ(readFile(store_), before) << c.args[0];
    }
    // With no arguments at all the missing command is a usage error, while help that was asked for
    // succeeds and goes to stdout.
    EXPECT_EQ(run({}).status, 2);
    Result help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: storectl [--root DIR] COMMAND", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
}

// A value the store can hold but the programs cannot use is refused with its element, value and
// what is allowed; --force stores it all the same, with the same line as a warning.
TEST_F(StorectlTest, ValuesThatMeanNothingAreRefusedUnlessForced) {
    createDefaults();
    const std::string before = readFile(store_);
    // Fills a list of 16 after one value. substr(2) drops one ",0" and leaves 14 zeros for the
    // case that gives two values itself.
    const std::string zeros15 = ",0,0,0,0,0,0,0,0,0,0,0,0,0,0,0";
    // The last four digits of a schedule time are hour and minute: 19900 ends in 9900, hour 99,
    // and 10875 ends in 0875, minute 75. The messages must name the exact element, so the faulty
    // value is not always the first in its list.
    struct Case { std::vector<std::string> args; const char* message; } cases[] = {
        {{"port_enable", "5,0,0,0"}, "port_enable[0] is 5; allowed: 0 off, 1 on, 2 by its weekly schedule"},
        {{"sched_start", "1", "10800,19900" + zeros15.substr(2)}, "sched_start[1][1] is 19900, hour 99;"},
        {{"sched_end[0]", "10875" + zeros15}, "sched_end[0][0] is 10875, minute 75;"},
        {{"sched_mode", "2", "7" + zeros15}, "sched_mode[2][0] is 7;"},
        {{"alive_interval", "10,10,0,10"}, "alive_interval[2] is 0;"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"set"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = run(args);
        EXPECT_EQ(r.status, 2) << c.args[0];
        EXPECT_EQ(r.err.rfind(std::string("storectl: ") + c.message, 0), 0u) << r.err;
        EXPECT_NE(r.err.find("nothing was stored (set --force stores it anyway)\n"), std::string::npos) << r.err;
        // Reason, allowed values and the hint about --force have to share a single line, which
        // keeps the message easy to pick out of a log.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
        EXPECT_EQ(r.out, "");
        ASSERT_EQ(readFile(store_), before) << c.args[0];
    }
    // After the value, --force is refused instead of being accepted quietly, since a text value
    // may be any word and the place of the option has to be unambiguous.
    Result late = run({"set", "port_enable", "5,0,0,0", "--force"});
    EXPECT_EQ(late.status, 2);
    EXPECT_NE(late.err.find("--force goes right after set"), std::string::npos) << late.err;

    Result forced = run({"set", "--force", "port_enable", "5,0,0,0"});
    ASSERT_EQ(forced.status, 0) << forced.err;
    // The old value is still 1,1,1,1, which confirms that neither the refused value nor the
    // misplaced --force changed it. The warning goes to stderr and leaves this line as it is for
    // any other set.
    EXPECT_EQ(forced.out, "16101 port_enable: 1,1,1,1 -> 5,0,0,0\n");
    EXPECT_NE(forced.err.find("port_enable[0] is 5; allowed"), std::string::npos) << forced.err;
    ASSERT_EQ(apmib_reinit(), 1);
    EXPECT_EQ(getItem(kItemPortEnable), std::vector<uint8_t>({5, 0, 0, 0}));
    // A value that passes needs no --force and gets none of the warning.
    Result plain = run({"set", "--force", "port_enable", "2,0,0,0"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");
}

// On a PC an empty board root is the PC's own /etc: storectl creates a store only under a root
// that was named, and a store it cannot find is blamed on the root it used.
TEST_F(StorectlTest, CreatesAStoreOnlyUnderANamedRoot) {
    // Remembered so that the clean-up below removes a store only if this test caused it, and not
    // one the machine already had.
    const bool host_store_before = std::filesystem::exists("/etc/apmib.store");
    Result r = runWithoutRoot({"defaults"});
    if (!host_store_before && std::filesystem::exists("/etc/apmib.store")) {
        std::filesystem::remove("/etc/apmib.store");  // this machine's /etc, put back as it was
        std::filesystem::remove("/etc/apmib.store.lock");
        ADD_FAILURE() << "storectl defaults created /etc/apmib.store on this machine";
    }
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("set BOARD_ROOT or give --root DIR"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was created"), std::string::npos) << r.err;

    // If the machine has a store of its own, show would succeed in reading it, so the missing
    // store message is checked only where there is none.
    if (!host_store_before) {
        Result show = runWithoutRoot({"show"});
        EXPECT_EQ(show.status, 1);
        EXPECT_EQ(show.err, "storectl: /etc/apmib.store: No such file or directory (BOARD_ROOT is not set: set it to "
                            "the board's directory or give --root DIR)\n");
    }
    // createDefaults was not called in this test, so the named root has no store. The message must
    // give the root and say that it came from BOARD_ROOT.
    Result missing = run({"show"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "storectl: " + store_ + ": No such file or directory (the board root is " + root_ +
                               " from BOARD_ROOT; storectl defaults creates a store there)\n");

    // --root names the root, relative to the working directory or absolute, and wins over BOARD_ROOT.
    std::filesystem::create_directories(root_ + "/other");
    // The child runs in root_, so "other" must resolve to root_/other. BOARD_ROOT is unset for it,
    // which shows that --root alone is enough to permit defaults.
    Result relative = runWithoutRoot({"--root", "other", "defaults"});
    ASSERT_EQ(relative.status, 0) << relative.err;
    EXPECT_EQ(relative.out, root_ + "/other/etc/apmib.store: created with default settings\n");
    // BOARD_ROOT names root_ here, where there is no store, so reading a value proves that --root
    // took its place. It also covers the form with an equals sign.
    EXPECT_EQ(run({"--root=" + root_ + "/other", "get", "port_enable"}).out, "1,1,1,1\n");
    EXPECT_FALSE(std::filesystem::exists(store_)) << "BOARD_ROOT's board was left alone";
    Result other = run({"--root", root_ + "/third", "show"});
    EXPECT_NE(other.err.find("(the board root is " + root_ + "/third from --root;"), std::string::npos) << other.err;

    // The four cases are an option without its directory, an empty directory, one with a space in
    // it, and a valid directory with no command after it.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"--root"}, {"--root", "", "show"}, {"--root", "/my board", "show"}, {"--root", "/b"}}) {
        Result b = run(bad);
        EXPECT_EQ(b.status, 2) << bad.size();
        EXPECT_EQ(std::count(b.err.begin(), b.err.end(), '\n'), 1) << b.err;
    }
}

TEST_F(StorectlTest, RemoveMakesAStoreThatLacksAnItem) {
    createDefaults();
    Result r = run({"remove", "port_enable"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(apmib_reinit(), 1);
    // The library and storectl must both treat the item as absent, not as zeros, while its
    // neighbour poe_limit_mode is untouched.
    EXPECT_TRUE(getItem(kItemPortEnable).empty());
    EXPECT_FALSE(getItem(kItemPoeLimitMode).empty());
    EXPECT_NE(run({"show"}).out.find("\n16101 port_enable (missing)\n"), std::string::npos);
    Result get = run({"get", "16101"});
    EXPECT_EQ(get.status, 1);
    EXPECT_NE(get.err.find("not in the store"), std::string::npos) << get.err;
    // Removing it again, this time by id, fails with status 1, because the item is already gone
    // from the store.
    EXPECT_EQ(run({"remove", "16101"}).status, 1);

    // set has to work on an item the store lacks, since storectl has no separate command to add
    // one.
    ASSERT_EQ(run({"set", "port_enable", "0,1,0,1"}).status, 0) << "a set puts it back";
    ASSERT_EQ(apmib_reinit(), 1);
    EXPECT_EQ(getItem(kItemPortEnable), std::vector<uint8_t>({0, 1, 0, 1}));
}

TEST_F(StorectlTest, ReloadRequestsAReloadOfAReadableStore) {
    createDefaults();
    Result r = run({"reload"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(root_ + "/tmp/poe_reinit"));

    // The flag from the first reload is deleted, so that finding it at the end could only mean a
    // new request.
    std::filesystem::remove(root_ + "/tmp/poe_reinit");
    // Leaves a first line with no items after it. The file exists, so the failure must come from
    // reading it and not from a missing store.
    std::ofstream(store_, std::ios::trunc) << "apmib-store 1\n";
    r = run({"reload"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("truncated"), std::string::npos) << r.err;
    // Checks the order inside reload: the store is read first, and a failure there must leave no
    // flag for lanpowerd to act on.
    EXPECT_FALSE(std::filesystem::exists(root_ + "/tmp/poe_reinit"));
    Result show = run({"show"});
    EXPECT_EQ(show.status, 1);
    // show meets the same damage and must name the store file in its message, so the technician
    // knows which file to look at.
    EXPECT_NE(show.err.find("apmib.store: truncated"), std::string::npos) << show.err;
}

}  // namespace
