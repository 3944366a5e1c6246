// libapmib.so through its five calls: round trips, missing items, concurrent commits, crashes
// during a commit and damaged store files, on a store in a fresh board root.
#include "apmib/apmib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "apmib/store_file.hpp"

using namespace apmib;

namespace {

// A file that cannot be opened reads as an empty string, the same as an empty file, so the damaged
// store test checks existence separately before it compares contents.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Overwrites the file in place, with no lock and no rename, which is how the tests plant damage
// that a commit would not produce. The temporary stream closes at the end of the statement, so the
// text is in the file when this returns.
void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Gives an empty vector when the get fails, so a comparison with an expected value fails instead
// of reading an unfilled buffer. findItem cannot give null past that check, because a get succeeds
// only for an id in kItems.
std::vector<uint8_t> getItem(int id) {
    uint8_t out[kMaxItemSize];
    if (!apmib_get(id, out)) return {};
    return std::vector<uint8_t>(out, out + findItem(id)->size());
}

// A value for every item that differs from the defaults and from other items, every byte used.
std::vector<uint8_t> patternFor(int slot, int salt) {
    std::vector<uint8_t> bytes(kItems[slot].size());
    // The cast wraps modulo 256. Slot 2 (port_enable, four bytes) with salt 0 gives 75, 86, 97 and
    // 108, and the top bit set below turns the last into 236.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(slot * 37 + i * 11 + salt + 1);
    bytes.back() |= 0x80;  // a text is kept to its last byte
    return bytes;
}

// Waits for a child and gives its exit status, or 128 + signal.
int waitChild(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    // Adding 128 keeps a killed child apart from the small exit codes the children use: signal 9
    // gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Gives each test its own board root with a store of defaults, already loaded into the library's
// process-wide session. Tests change that session through the C calls and play other processes
// with Session objects or forked children.
class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/apmib-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        std::filesystem::create_directories(root_ + "/tmp");
        // Must come before both paths::init here, which serves the store functions the test calls
        // directly, and apmib_init, which reads the root again for the library.
        setenv("BOARD_ROOT", root_.c_str(), 1);
        ASSERT_TRUE(paths::init());
        Problem why{};
        // Without force this fails if a store already exists, so it also confirms that the root is
        // new. It creates the etc directory and leaves the lock file behind.
        ASSERT_TRUE(writeNewStore(defaultImage(), false, why)) << why.text;
        store_ = root_ + "/etc/apmib.store";
        // Also replaces the copy and any uncommitted sets that an earlier test left in the
        // library's session.
        ASSERT_EQ(apmib_init(), 1);
    }
    void TearDown() override {
        setCommitObserver(nullptr);
        std::filesystem::remove_all(root_);
    }

    // Commits one item from a session of its own, as another process would.
    void commitElsewhere(int id, std::vector<uint8_t> bytes) {
        // A separate Session changes the file but not the library's copy, which stays stale until
        // apmib_reinit or a successful apmib_update. The item is set with addMissing true, so this
        // works even for an item the store lacks.
        Session other;
        Problem why{};
        ASSERT_TRUE(other.load(why)) << why.text;
        ASSERT_TRUE(other.set(id, bytes.data(), true));
        ASSERT_TRUE(other.commit(why)) << why.text;
    }

    // The temporary files beside the store.
    std::vector<std::string> temporaries() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(root_ + "/etc")) {
            const std::string name = entry.path().filename();
            // The lock file apmib.store.lock shares the prefix, and the suffix test keeps it out
            // of the result.
            if (name.starts_with("apmib.store.") && name.ends_with(".tmp")) found.push_back(name);
        }
        return found;
    }

    std::string root_;
    std::string store_;
};

TEST_F(StoreTest, EveryItemRoundTripsThroughACommit) {
    for (int slot = 0; slot < kItemCount; ++slot) {
        const Item& item = kItems[slot];
        std::vector<uint8_t> value = patternFor(slot, 0);
        ASSERT_EQ(apmib_set(item.id, value.data()), 1) << item.id;
        ASSERT_EQ(apmib_update(APMIB_UPDATE_CURRENT), 1) << item.id;
        // Without the reload the get below would be answered from memory and would prove nothing
        // about the file.
        ASSERT_EQ(apmib_reinit(), 1);
        uint8_t out[kMaxItemSize + 8];
        // The buffer is 8 bytes longer than the largest item, so even a 32-byte item has guard
        // bytes behind it; a 4-byte item has 36.
        std::memset(out, 0xEE, sizeof out);
        ASSERT_EQ(apmib_get(item.id, out), 1) << item.id;
        EXPECT_EQ(std::vector<uint8_t>(out, out + item.size()), value) << item.id;
        for (std::size_t i = item.size(); i < sizeof out; ++i) ASSERT_EQ(out[i], 0xEE) << "copied past item " << item.id;
    }
    // All of them together, as another process loads them.
    Session fresh;
    Problem why{};
    ASSERT_TRUE(fresh.load(why)) << why.text;
    // Checks that later commits left the items committed before them unchanged.
    for (int slot = 0; slot < kItemCount; ++slot) {
        uint8_t out[kMaxItemSize];
        ASSERT_TRUE(fresh.get(kItems[slot].id, out));
        EXPECT_EQ(std::vector<uint8_t>(out, out + kItems[slot].size()), patternFor(slot, 0)) << kItems[slot].id;
    }
}

TEST_F(StoreTest, UnknownIdsAndNullBuffersFail) {
    // Besides far-off values, these are the neighbours of op_mode (192) and the gaps in the id
    // range, such as 16103 to 16105 between port_priority and port_sched_index, and the first id
    // past the table.
    for (int id : {0, 191, 193, 16099, 16103, 16104, 16105, 16123, 16125, 16126, 16143, -1, 1 << 30}) {
        uint8_t out[kMaxItemSize];
        std::memset(out, 0xEE, sizeof out);
        EXPECT_EQ(apmib_get(id, out), 0) << id;
        EXPECT_EQ(apmib_set(id, out), 0) << id;
        for (uint8_t b : out) ASSERT_EQ(b, 0xEE) << id;
    }
    // The id is valid here, so only the null pointer can cause the failure.
    EXPECT_EQ(apmib_get(kItemPoeAdmin, nullptr), 0);
    EXPECT_EQ(apmib_set(kItemPoeAdmin, nullptr), 0);
    EXPECT_EQ(apmib_update(1), 0) << "only the current settings can be committed";
}

TEST_F(StoreTest, AnItemTheStoreLacksFailsAndIsNotAddedBack) {
    Session other;
    Problem why{};
    ASSERT_TRUE(other.load(why));
    ASSERT_TRUE(other.remove(kItemPortEnable));
    ASSERT_TRUE(other.commit(why)) << why.text;

    ASSERT_EQ(apmib_reinit(), 1);
    uint8_t enable[4] = {0, 0, 0, 0};
    EXPECT_EQ(apmib_get(kItemPortEnable, enable), 0);
    EXPECT_EQ(apmib_set(kItemPortEnable, enable), 0);
    // The refused set left nothing pending, so the commit succeeds without rewriting the file.
    EXPECT_EQ(apmib_update(APMIB_UPDATE_CURRENT), 1);
    EXPECT_EQ(readFile(store_).find(" port_enable "), std::string::npos);
    // These are the items just before and after the removed one in the table; they must keep their
    // default of 0.
    EXPECT_EQ(getItem(kItemPoeLimitMode), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(getItem(kItemPortPriority), std::vector<uint8_t>(4, 0));
}

TEST_F(StoreTest, EachProcessReadsItsOwnCopyUntilReinit) {
    uint8_t off[4] = {0, 0, 0, 0};
    ASSERT_EQ(apmib_set(kItemPortEnable, off), 1);  // not committed
    commitElsewhere(kItemPoeAdmin, {0, 0, 0, 0});
    uint32_t admin = 0;
    ASSERT_EQ(apmib_get(kItemPoeAdmin, &admin), 1);
    EXPECT_EQ(admin, 1u) << "still the value loaded at start";
    // A set shows in the process's own copy at once, before any commit.
    EXPECT_EQ(getItem(kItemPortEnable), std::vector<uint8_t>(4, 0));

    ASSERT_EQ(apmib_reinit(), 1);
    EXPECT_EQ(getItem(kItemPoeAdmin), std::vector<uint8_t>(4, 0)) << "takes up the other process's commit";
    EXPECT_EQ(getItem(kItemPortEnable), std::vector<uint8_t>(4, 1)) << "drops the uncommitted set";
}

TEST_F(StoreTest, ACommitKeepsWhatOthersCommittedMeanwhile) {
    uint8_t mode[4] = {2, 1, 0, 1};
    // Set before the other commit, so this copy still holds poe_admin 1 when it is committed.
    // Writing the whole copy back would undo the other change; the commit lays only port_mode over
    // the file as it is then.
    ASSERT_EQ(apmib_set(kItemPortMode, mode), 1);
    commitElsewhere(kItemPoeAdmin, {0, 0, 0, 0});
    ASSERT_EQ(apmib_update(APMIB_UPDATE_CURRENT), 1);
    EXPECT_EQ(getItem(kItemPoeAdmin), std::vector<uint8_t>(4, 0)) << "the copy now equals the file";
    Session fresh;
    Problem why{};
    ASSERT_TRUE(fresh.load(why));
    uint8_t admin[4], modeBack[4];
    ASSERT_TRUE(fresh.get(kItemPoeAdmin, admin));
    ASSERT_TRUE(fresh.get(kItemPortMode, modeBack));
    EXPECT_EQ(std::vector<uint8_t>(admin, admin + 4), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(std::vector<uint8_t>(modeBack, modeBack + 4), std::vector<uint8_t>(mode, mode + 4));
}

TEST_F(StoreTest, TwoProcessesCommittingDifferentItemsBothKeepTheirChange) {
    // Both load the same store before either commits, then commit over and over at the same time.
    constexpr int kRounds = 40;
    // Each child reports on ready once it has loaded, then blocks on go, so neither can commit
    // before both hold the same store.
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    const int ids[2] = {kItemOpMode, kItemPoeLimitMode};
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            int ok = apmib_reinit();
            char byte = 'r';
            if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) _exit(3);
            for (int32_t round = 1; ok && round <= kRounds; ++round) {
                // The value names its round and its child: after round 40 child 0 must have left
                // 4000 and child 1 4001. An older number means a commit put back a stale value.
                int32_t value = round * 100 + c;
                ok = apmib_set(ids[c], &value) && apmib_update(APMIB_UPDATE_CURRENT);
            }
            // Returning instead would run TearDown in the child and delete the board root under
            // the others.
            _exit(ok ? 0 : 1);
        }
    }
    char byte;
    for (int c = 0; c < 2; ++c) ASSERT_EQ(read(ready[0], &byte, 1), 1);
    // One byte for each child, since each reads exactly one.
    ASSERT_EQ(write(go[1], "gg", 2), 2);
    for (int c = 0; c < 2; ++c) EXPECT_EQ(waitChild(children[c]), 0);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);

    ASSERT_EQ(apmib_reinit(), 1);
    for (int c = 0; c < 2; ++c) {
        int32_t value = 0;
        ASSERT_EQ(apmib_get(ids[c], &value), 1);
        EXPECT_EQ(value, kRounds * 100 + c) << ids[c];
    }
}

// Set only in the child after the fork, so the parent's commits never crash.
int g_crashStage = -1;

// _exit runs no destructors and no cleanup: the temporary stays on disk, and the lock goes only
// because the kernel closes the descriptor. Status 42 differs from the child's own 3 and 4.
void crashAt(CommitStage stage) {
    if (static_cast<int>(stage) == g_crashStage) _exit(42);
}

TEST_F(StoreTest, ACrashDuringACommitLeavesTheOldOrTheNewStore) {
    const std::vector<uint8_t> before(4, 1), after = {0, 1, 0, 1};
    // The rename is the dividing line: a crash before it must leave the old values, one after it
    // the new values, even though the directory is not yet synced.
    struct Case { CommitStage stage; bool renamed; } cases[] = {
        {CommitStage::TempWritten, false},
        {CommitStage::TempSynced, false},
        {CommitStage::Renamed, true},
    };
    for (auto c : cases) {
        // Puts the old value back, so each case starts from the same store whatever the previous
        // one left.
        commitElsewhere(kItemPortEnable, before);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            Session session;
            Problem why{};
            g_crashStage = static_cast<int>(c.stage);
            setCommitObserver(crashAt);
            if (!session.load(why) || !session.set(kItemPortEnable, after.data(), false)) _exit(3);
            session.commit(why);
            _exit(4);  // the crash point was never reached
        }
        ASSERT_EQ(waitChild(pid), 42) << int(c.stage);

        ASSERT_EQ(apmib_reinit(), 1) << "the store reads after a crash at stage " << int(c.stage);
        EXPECT_EQ(getItem(kItemPortEnable), c.renamed ? after : before) << int(c.stage);
        uint16_t interval[4] = {};
        ASSERT_EQ(apmib_get(kItemAliveInterval, interval), 1);
        EXPECT_EQ(interval[3], 10) << "the other items are intact";
        // The next commit goes through: the crash released the lock and its leftovers are replaced.
        uint8_t admin[4] = {7, 0, 0, 0};
        ASSERT_EQ(apmib_set(kItemPoeAdmin, admin), 1);
        ASSERT_EQ(apmib_update(APMIB_UPDATE_CURRENT), 1);
        // Matters for the first two stages, where the crash left a file that the next commit has
        // to clear; at Renamed the rename had already consumed it.
        EXPECT_EQ(temporaries(), std::vector<std::string>{}) << "the crashed commit's temporary is gone";
        ASSERT_EQ(apmib_reinit(), 1);
        EXPECT_EQ(getItem(kItemPoeAdmin), std::vector<uint8_t>(admin, admin + 4));
    }
}

// Two committing processes and the test meet through these pipes: a committer that reaches its
// pause point says so on g_paused and waits for a byte on g_resume.
int g_paused[2], g_resume[2];
int g_pauseStage = -1;

// Runs inside the commit, so a process blocked here still holds the store lock. Other stages pass
// straight through.
void pauseAt(CommitStage stage) {
    if (static_cast<int>(stage) != g_pauseStage) return;
    char byte = 'p';
    if (write(g_paused[1], &byte, 1) != 1 || read(g_resume[0], &byte, 1) != 1) _exit(5);
}

// Starts a process that commits one item and pauses at stage; gives its pid once it has paused.
pid_t startPausedCommit(int id, const std::vector<uint8_t>& bytes, CommitStage stage, int resume[2]) {
    // The assignments in the child change only its own memory, so two paused commits can have
    // different stages and resume pipes while sharing g_paused.
    pid_t pid = fork();
    if (pid == 0) {
        g_resume[0] = resume[0];
        g_pauseStage = static_cast<int>(stage);
        setCommitObserver(pauseAt);
        Session session;
        Problem why{};
        if (!session.load(why) || !session.set(id, bytes.data(), false)) _exit(3);
        _exit(session.commit(why) ? 0 : 1);
    }
    // A child that ends before its pause point must fail the test, not hang it.
    struct pollfd paused = {g_paused[0], POLLIN, 0};
    char byte;
    // The parent keeps the write end of g_paused open, so a dead child gives no end of file; the
    // limit of 20000 ms is what ends the wait.
    if (pid > 0 && (poll(&paused, 1, 20000) != 1 || read(g_paused[0], &byte, 1) != 1)) return -1;
    return pid;
}

TEST_F(StoreTest, ACommitInstallsOnlyTheFileItWroteEvenWithoutTheLock) {
    // A commits its item and stops before its rename. The lock file is then removed (as a careless
    // cleanup might), so B takes a lock of its own and writes its file while A still holds the old
    // one: the lock no longer keeps them apart. A's rename must install A's file, not B's.
    const std::vector<uint8_t> a = {0, 1, 1, 1}, b = {3, 3, 3, 3};
    int resumeA[2], resumeB[2];
    ASSERT_EQ(pipe(g_paused), 0);
    ASSERT_EQ(pipe(resumeA), 0);
    ASSERT_EQ(pipe(resumeB), 0);
    const pid_t pidA = startPausedCommit(kItemPortEnable, a, CommitStage::TempSynced, resumeA);
    ASSERT_GT(pidA, 0);
    // A's lock belongs to the file it has open, not to the name. B's open creates a new file under
    // that name, whose lock is free.
    ASSERT_TRUE(std::filesystem::remove(root_ + "/etc/apmib.store.lock"));
    // B now has its own temporary beside A's, under a name with its own pid, and clearing stale
    // temporaries must have spared A's.
    const pid_t pidB = startPausedCommit(kItemPortPriority, b, CommitStage::TempWritten, resumeB);
    ASSERT_GT(pidB, 0);

    ASSERT_EQ(write(resumeA[1], "g", 1), 1);
    EXPECT_EQ(waitChild(pidA), 0) << "A's commit succeeds";
    ASSERT_EQ(apmib_reinit(), 1);
    EXPECT_EQ(getItem(kItemPortEnable), a) << "A's file is the store once A's commit returned";
    EXPECT_EQ(getItem(kItemPortPriority), std::vector<uint8_t>(4, 0));

    ASSERT_EQ(write(resumeB[1], "g", 1), 1);
    EXPECT_EQ(waitChild(pidB), 0) << "B's commit succeeds";
    ASSERT_EQ(apmib_reinit(), 1);
    // Only port_priority is checked: B read the store before A's rename, so its file does not
    // carry A's port_enable.
    EXPECT_EQ(getItem(kItemPortPriority), b) << "B's file is the store once B's commit returned";
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
    for (int fd : {g_paused[0], g_paused[1], resumeA[0], resumeA[1], resumeB[0], resumeB[1]}) close(fd);
}

TEST_F(StoreTest, ACommitFailingAgainForTheSameCauseIsReportedOnce) {
    // A directory where the lock file belongs: every commit fails for the same cause.
    const std::string lock = root_ + "/etc/apmib.store.lock";
    std::filesystem::remove(lock);
    // Opening a directory for writing fails even for root, which removing permissions would not
    // achieve.
    std::filesystem::create_directory(lock);
    uint8_t admin[4] = {0, 0, 0, 0};
    ASSERT_EQ(apmib_set(kItemPoeAdmin, admin), 1);
    ::testing::internal::CaptureStderr();
    // The failed commits keep the set pending, so it is still there for the successful commit
    // below.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(apmib_update(APMIB_UPDATE_CURRENT), 0);
    std::string reported = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(reported.find("lock file"), std::string::npos) << reported;
    EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << reported;

    std::filesystem::remove(lock);
    ::testing::internal::CaptureStderr();
    // Success clears the remembered cause, which is why the same failure is printed again
    // afterwards.
    EXPECT_EQ(apmib_update(APMIB_UPDATE_CURRENT), 1);
    std::filesystem::remove(lock);
    std::filesystem::create_directory(lock);
    EXPECT_EQ(apmib_set(kItemPoeAdmin, admin), 1);
    EXPECT_EQ(apmib_update(APMIB_UPDATE_CURRENT), 0);
    reported = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << "a new failure after a success: " << reported;
}

TEST_F(StoreTest, ADamagedStoreFailsEveryGetAndIsNeverOverwritten) {
    const std::string good = readFile(store_);
    std::string flipped = good;
    // Flips one bit and keeps the length, so a size check alone could not notice it.
    flipped[good.size() / 2] ^= 0x01;
    struct Case { const char* name; bool exists; std::string text; const char* cause; } cases[] = {
        {"missing", false, "", "No such file"},
        {"empty", true, "", "empty"},
        {"truncated", true, good.substr(0, good.size() / 2), "truncated"},
        {"cut in the checksum", true, good.substr(0, good.size() - 3), "truncated"},
        {"changed byte", true, flipped, "checksum mismatch"},
        {"foreign", true, "poe_admin=1\n", "not a store file"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(store_);
        if (c.exists) writeFile(store_, c.text);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(apmib_reinit(), 0) << c.name;
        std::string reported = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(reported.rfind("apmib: ", 0), 0u) << c.name << ": " << reported;
        EXPECT_NE(reported.find(c.cause), std::string::npos) << c.name << ": " << reported;
        EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << "reported once: " << reported;

        ::testing::internal::CaptureStderr();
        for (const Item& item : kItems) {
            uint8_t out[kMaxItemSize] = {};
            // A failed reload empties the session, so the values loaded in SetUp must not be
            // served any more.
            EXPECT_EQ(apmib_get(item.id, out), 0) << c.name << " " << item.id;
            EXPECT_EQ(apmib_set(item.id, out), 0) << c.name << " " << item.id;
        }
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "the gets stay quiet";
        ::testing::internal::CaptureStderr();
        // Fails before taking the lock, as no store is loaded, so it cannot create the missing
        // file either. The output is not compared: the cause is the same in every case, so it is
        // printed only the first time.
        EXPECT_EQ(apmib_update(APMIB_UPDATE_CURRENT), 0) << c.name;
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::filesystem::exists(store_), c.exists) << c.name;
        if (c.exists) EXPECT_EQ(readFile(store_), c.text) << c.name;
    }
}

TEST_F(StoreTest, AStoreDamagedAfterLoadingIsNotOverwrittenByACommit) {
    uint8_t admin[4] = {0, 0, 0, 0};
    ASSERT_EQ(apmib_set(kItemPoeAdmin, admin), 1);
    // The copy in memory is still good, so only the commit's own re-read of the file can find the
    // damage.
    const std::string damaged = readFile(store_).substr(0, 100);
    writeFile(store_, damaged);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(apmib_update(APMIB_UPDATE_CURRENT), 0);
    std::string reported = ::testing::internal::GetCapturedStderr();
    // Session::commit adds these words only when that re-read fails, which tells this cause from a
    // lock or write failure.
    EXPECT_NE(reported.find("nothing was written"), std::string::npos) << reported;
    EXPECT_EQ(readFile(store_), damaged);
}

}  // namespace
