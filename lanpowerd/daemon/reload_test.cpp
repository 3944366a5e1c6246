// Loading poe_config and the schedule records from a store, and what a reload keeps.
#include "lanpowerd/daemon/reload.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "apmib/items.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace {

// The configuration-time files are written under a board root of this test's own, made before
// any path is built and removed when the test program ends.
struct TestRoot {
    std::string dir;
    TestRoot() {
        char name[] = "/tmp/reload_test_XXXXXX";
        if (!mkdtemp(name)) std::abort();
        dir = name;
        setenv("BOARD_ROOT", name, 1);
        mkdir((dir + "/tmp").c_str(), 0755);
    }
    ~TestRoot() { std::filesystem::remove_all(dir); }
};
const TestRoot kRoot;

// A store of whole items; a get copies exactly the item's size, as the board's library does.
struct FakeStore {
    std::map<int, std::vector<uint8_t>> items;
    std::vector<int> asked;
};
FakeStore store;

int fakeGet(int id, void* value) {
    store.asked.push_back(id);
    auto it = store.items.find(id);
    if (it == store.items.end()) return 0;
    std::memcpy(value, it->second.data(), it->second.size());
    return 1;
}

template <typename T>
void put(int id, const T& value) {
    const apmib::Item* item = apmib::findItem(id);
    ASSERT_NE(item, nullptr) << id;
    ASSERT_EQ(static_cast<int>(sizeof value), item->size()) << id;
    std::vector<uint8_t> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    store.items[id] = bytes;
}

struct U8x4 { uint8_t v[4]; };
struct U16x4 { uint16_t v[4]; };
struct U8x16 { uint8_t v[16]; };
struct U16x16 { uint16_t v[16]; };
struct Text31 { char v[31]; };

// Every item, with a value that shows where it landed.
void fillStore() {
    store = FakeStore{};
    put(apmib::kItemPoeAdmin, uint32_t{1});
    put(apmib::kItemPoeReg7eFlag, uint32_t{7});
    put(apmib::kItemPoeLimitMode, uint32_t{2});
    put(apmib::kItemPortEnable, U8x4{{1, 0, 2, 1}});
    put(apmib::kItemPortMode, U8x4{{1, 0, 0, 1}});
    put(apmib::kItemPortAlloc, U8x4{{10, 11, 12, 13}});
    put(apmib::kItemPortPriority, U8x4{{0, 1, 2, 0}});
    for (int p = 0; p < 4; ++p) {
        Text31 desc{};
        std::snprintf(desc.v, sizeof desc.v, "camera %d", p);
        put(apmib::kItemPortDescBase + p, desc);
        put(apmib::kItemPortAliveIpBase + p, inet_addr(("192.168.1." + std::to_string(10 + p)).c_str()));
    }
    put(apmib::kItemAliveEnable, U8x4{{1, 1, 0, 0}});
    put(apmib::kItemAliveInterval, U16x4{{30, 60, 300, 1000}});
    put(apmib::kItemPortAliveRetry, U8x4{{3, 3, 3, 3}});
    put(apmib::kItemPortAliveAction, U8x4{{1, 2, 3, 0}});
    put(apmib::kItemPortAliveReboot, U8x4{{90, 90, 90, 90}});
    put(apmib::kItemPortSchedIndex, U8x4{{0, 1, 2, 3}});
    for (int k = 0; k < 4; ++k) {
        U8x16 mode{};
        mode.v[0] = static_cast<uint8_t>(k + 1);
        U16x16 start{}, end{}, reboot{};
        start.v[0] = static_cast<uint16_t>(10800 + k);
        end.v[15] = static_cast<uint16_t>(61200 + k);
        reboot.v[1] = static_cast<uint16_t>(30000 + k);
        put(apmib::kItemSchedModeBase + k, mode);
        put(apmib::kItemSchedStartBase + k, start);
        put(apmib::kItemSchedEndBase + k, end);
        put(apmib::kItemSchedRebootBase + k, reboot);
    }
}

std::string boardFile(const char* name) {
    std::string text;
    if (FILE* f = std::fopen(paths::tmp(name).c_str(), "r")) {
        char buffer[128];
        size_t n = std::fread(buffer, 1, sizeof buffer, f);
        text.assign(buffer, n);
        std::fclose(f);
    }
    return text;
}

void removeConfigFiles() {
    for (const char* name : {"poe_enable", "port_priority", "poe_port_mode"}) files::remove(paths::tmp(name).c_str());
}

}  // namespace

TEST(PoeConfigInit, ReadsTheItemsInOrderIntoTheirFieldsThenPublishes) {
    fillStore();
    removeConfigFiles();
    Lanpower lp{};
    lp.poe_config.port_off[1] = 1;  // runtime fields are the daemon's, not the store's
    lp.poe_config.port_sched_on[2] = 1;
    poeConfigInit(lp, fakeGet);

    std::vector<int> order = {16128, 16142, 16100, 16101, 16127, 16124, 16102, 16138, 16139, 16140, 16141,
                              16129, 16130, 16131, 16132, 16133, 16134, 16135, 16136, 16137, 16106};
    for (int k = 0; k < 4; ++k) order.insert(order.end(), {16107 + k, 16111 + k, 16115 + k, 16119 + k});
    EXPECT_EQ(store.asked, order);
    EXPECT_EQ(order.size(), 37u);

    const PoeConfig& c = lp.poe_config;
    EXPECT_EQ(c.poe_admin, 1u);
    EXPECT_EQ(c.poe_reg7e_flag, 7u);
    EXPECT_EQ(c.poe_limit_mode, 2u);
    EXPECT_EQ(c.port_enable[2], 2);
    EXPECT_EQ(c.port_mode[3], 1);
    EXPECT_EQ(c.port_alloc[3], 13);
    EXPECT_EQ(c.port_priority[2], 2);
    EXPECT_STREQ(c.port_desc[3], "camera 3");
    EXPECT_EQ(c.alive_interval[3], 1000);
    EXPECT_EQ(c.port_alive_action[2], 3);
    EXPECT_EQ(c.port_alive_ip[2].s_addr, inet_addr("192.168.1.12"));
    EXPECT_EQ(c.port_sched_index[3], 3);
    EXPECT_EQ(lp.pwr_sched[3].sched_mode[0], 4);
    EXPECT_EQ(lp.pwr_sched[2].sched_start[0], 10802);
    EXPECT_EQ(lp.pwr_sched[1].sched_end[15], 61201);
    EXPECT_EQ(lp.pwr_sched[3].sched_reboot[1], 30003);
    EXPECT_EQ(c.port_off[1], 1);
    EXPECT_EQ(c.port_sched_on[2], 1);

    // poe_enable carries the power decisions, not the enable settings.
    EXPECT_EQ(boardFile("poe_enable"), "0,1,0,0\n");
    EXPECT_EQ(boardFile("port_priority"), "0,1,2,0\n");
    EXPECT_EQ(boardFile("poe_port_mode"), "1, 0, 0, 1\n");
}

TEST(PoeConfigInit, AMissingItemStopsTheLoadThere) {
    fillStore();
    store.items.erase(apmib::kItemPortEnable);
    removeConfigFiles();
    Lanpower lp{};
    std::memset(&lp.poe_config, 0xAA, sizeof lp.poe_config);
    std::memset(&lp.pwr_sched, 0xAA, sizeof lp.pwr_sched);
    const Lanpower before = lp;
    testing::internal::CaptureStderr();
    poeConfigInit(lp, fakeGet);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "poeConfigInit: store item 16101 (port_enable) could not be read; the load stopped there\n");

    EXPECT_EQ(store.asked, (std::vector<int>{16128, 16142, 16100, 16101}));
    EXPECT_EQ(lp.poe_config.poe_admin, 1u);
    EXPECT_EQ(lp.poe_config.poe_reg7e_flag, 7u);
    EXPECT_EQ(lp.poe_config.poe_limit_mode, 2u);
    // Everything from port_enable on keeps what it held.
    PoeConfig rest = lp.poe_config;
    rest.poe_admin = before.poe_config.poe_admin;
    rest.poe_reg7e_flag = before.poe_config.poe_reg7e_flag;
    rest.poe_limit_mode = before.poe_config.poe_limit_mode;
    EXPECT_EQ(std::memcmp(&rest, &before.poe_config, sizeof rest), 0);
    EXPECT_EQ(std::memcmp(&lp.pwr_sched, &before.pwr_sched, sizeof lp.pwr_sched), 0);
    for (const char* name : {"poe_enable", "port_priority", "poe_port_mode"})
        EXPECT_FALSE(files::exists(paths::tmp(name).c_str())) << name;
}

TEST(Reload, KeepsTheRuntimeFieldsAndRemembersTheOldAliveAddress) {
    fillStore();
    Lanpower lp{};
    poeConfigInit(lp, fakeGet);
    lp.poe_config_prev = lp.poe_config;
    lp.poe_config.port_off[1] = 1;
    lp.poe_config.port_sched_on[0] = 1;
    lp.poe_config.port_sched_reboot[3] = 1;
    lp.poe_config_prev.port_off[1] = 1;  // as the last poll tick left it
    lp.pse_status.temperature = 41;
    lp.pse_status.port_power_state[2] = 2;
    lp.sched_last_minute = 11230;
    lp.opmode_written = 0xCF;
    // Only the alive address of port 2 changed: nothing the chip initialisation compares, so the
    // reload makes no register access.
    put(apmib::kItemPortAliveIpBase + 2, inet_addr("10.0.0.7"));

    reloadConfig(lp, fakeGet);

    EXPECT_EQ(lp.poe_config.port_alive_ip[2].s_addr, inet_addr("10.0.0.7"));
    for (int i = 0; i < kPorts; ++i) EXPECT_EQ(lp.alive_state.config_change[i], 1) << i;
    EXPECT_EQ(lp.poe_config.port_off[1], 1);
    EXPECT_EQ(lp.poe_config.port_sched_on[0], 1);
    EXPECT_EQ(lp.poe_config.port_sched_reboot[3], 1);
    // Port 1, disabled, is what the programming leaves in Shutdown: its field goes; the others
    // keep theirs, also port 2's cleared one.
    EXPECT_EQ(lp.opmode_written, 0xC3);
    EXPECT_EQ(lp.sched_last_minute, 0u);
    EXPECT_EQ(lp.pse_status.temperature, 0);
    EXPECT_EQ(lp.pse_status.port_power_state[2], 0);
    EXPECT_EQ(std::memcmp(&lp.poe_config_prev, &lp.poe_config, sizeof lp.poe_config), 0);
    EXPECT_EQ(boardFile("poe_enable"), "0,1,0,0\n");
}

namespace {

// A request file written long ago, as the reload check finds it.
void writeRequest() {
    const std::string request = paths::tmp("poe_reinit").c_str();
    std::FILE* f = std::fopen(request.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    const struct timespec earlier[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, request.c_str(), earlier, 0), 0);
}

int reinitCalls = 0;
int fakeReinit() {
    ++reinitCalls;
    return 1;
}

// How the store get rewrites the request as it reads the last item, i.e. while the reload runs.
enum class Rewrite { None, InPlace, Replaced };
Rewrite rewrite = Rewrite::None;
bool requestSeenDuringLoad = false;

int getAndRewrite(int id, void* value) {
    if (id == apmib::kItemSchedRebootBase + 3) {
        const std::string request = paths::tmp("poe_reinit").c_str();
        requestSeenDuringLoad = files::exists(request.c_str());
        if (rewrite == Rewrite::InPlace) {
            std::FILE* f = std::fopen(request.c_str(), "w");  // truncates: same file, new time
            if (f) std::fclose(f);
        } else if (rewrite == Rewrite::Replaced) {
            const std::string fresh = request + ".new";
            std::FILE* f = std::fopen(fresh.c_str(), "w");
            if (f) std::fclose(f);
            std::rename(fresh.c_str(), request.c_str());
        }
    }
    return fakeGet(id, value);
}

uint8_t noRead(uint8_t) { ADD_FAILURE() << "register read"; return 0; }
int noWrite(uint8_t, uint8_t) { ADD_FAILURE() << "register write"; return 0; }
void noPause() {}

}  // namespace

// The request file goes when the reload is done, so its absence says the settings are applied;
// a request written while the reload ran stays for the next check.
TEST(ReloadCheck, RemovesTheRequestWhenDoneUnlessANewerOneCameMeanwhile) {
    const StoreAccess fakeStore = {fakeReinit, getAndRewrite};
    const ChipIo unchangedChip = {noRead, noWrite, noPause};  // the store does not change
    const std::string request = paths::tmp("poe_reinit").c_str();
    struct Case { const char* name; Rewrite rewrite; bool stays; } cases[] = {
        {"no new request", Rewrite::None, false},
        {"rewritten in place", Rewrite::InPlace, true},
        {"replaced by a new file", Rewrite::Replaced, true},
    };
    for (const Case& c : cases) {
        fillStore();
        Lanpower lp{};
        poeConfigInit(lp, fakeGet);
        lp.poe_config_prev = lp.poe_config;
        writeRequest();
        rewrite = c.rewrite;
        requestSeenDuringLoad = false;
        reinitCalls = 0;
        reloadCheck(lp, fakeStore, unchangedChip);
        EXPECT_EQ(reinitCalls, 1) << c.name;
        EXPECT_TRUE(requestSeenDuringLoad) << c.name << ": the request stays while the reload runs";
        EXPECT_EQ(files::exists(request.c_str()), c.stays) << c.name;

        // The next check takes a request that stayed, and then it is gone.
        rewrite = Rewrite::None;
        reloadCheck(lp, fakeStore, unchangedChip);
        EXPECT_EQ(reinitCalls, c.stays ? 2 : 1) << c.name;
        EXPECT_FALSE(files::exists(request.c_str())) << c.name;
    }
}

// A directory at the request's name is no request: no reload in any check, the start-up
// initialisation still retried; once it is gone, a request is taken as before.
TEST(ReloadCheck, ADirectoryAtTheRequestNameIsNoRequest) {
    const StoreAccess fakeStore = {fakeReinit, fakeGet};
    const ChipIo unchangedChip = {noRead, noWrite, noPause};
    const std::string request = paths::tmp("poe_reinit").c_str();
    fillStore();
    Lanpower lp{};
    poeConfigInit(lp, fakeGet);
    lp.poe_config_prev = lp.poe_config;
    ASSERT_EQ(mkdir(request.c_str(), 0755), 0);
    reinitCalls = 0;
    for (int check = 0; check < 3; ++check) reloadCheck(lp, fakeStore, unchangedChip);
    EXPECT_EQ(reinitCalls, 0);
    EXPECT_TRUE(std::filesystem::is_directory(request)) << "left alone";

    // The start-up initialisation that has not reached the chip is still retried meanwhile.
    lp.chip_init_due = 1;
    static int budget_writes = 0;
    budget_writes = 0;
    const ChipIo awayChip = {noRead, [](uint8_t, uint8_t) { ++budget_writes; return 1; }, noPause};
    reloadCheck(lp, fakeStore, awayChip);
    EXPECT_EQ(budget_writes, 1);
    lp.chip_init_due = 0;

    ASSERT_EQ(rmdir(request.c_str()), 0);
    writeRequest();
    reloadCheck(lp, fakeStore, unchangedChip);
    EXPECT_EQ(reinitCalls, 1);
    EXPECT_FALSE(files::exists(request.c_str()));
}

// The ports a reload's programming leaves in Shutdown are off for power control as well, so the
// next pass has nothing to switch and no port is shown on that the register has off.
TEST(Reload, TakesThePortsItsProgrammingLeftInShutdown) {
    struct Case { const char* what; uint32_t admin; uint8_t enable[kPorts], off[kPorts], written, after; } cases[] = {
        {"a port disabled", 1, {1, 0, 1, 1}, {0, 0, 0, 0}, 0xFF, 0xF3},
        {"PoE off for the board", 0, {1, 1, 1, 1}, {0, 0, 0, 0}, 0xFF, 0x00},
        {"a port held off stays so", 1, {1, 1, 1, 1}, {0, 0, 1, 0}, 0xCF, 0xCF},
    };
    for (const Case& c : cases) {
        Lanpower lp{};
        lp.poe_config.poe_admin = c.admin;
        for (int i = 0; i < kPorts; ++i) {
            lp.poe_config.port_enable[i] = c.enable[i];
            lp.poe_config.port_off[i] = c.off[i];
        }
        lp.opmode_written = c.written;
        takeProgrammedShutdown(lp);
        EXPECT_EQ(lp.opmode_written, c.after) << c.what;
        for (int i = 0; i < kPorts; ++i)
            EXPECT_EQ(lp.poe_config.port_off[i], (c.after >> (2 * i) & 3) == 0 ? 1 : 0) << c.what << " port " << i;
    }
}
