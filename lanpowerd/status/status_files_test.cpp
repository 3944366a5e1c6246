/*
 * Compares the status texts with exact strings at three depths: the usage level and delivery code
 * as plain decisions, the formatters on hand-filled records, and the writers by reading back what
 * they leave under a temporary root. Records start zeroed, so a field a test leaves unset shows as
 * 0 in the expected text. The formatter tests touch no file. The writers test changes the
 * environment and calls paths::init(), so its order matters: set the root, initialise the paths,
 * publish, read back, then restore.
 */
#include "lanpowerd/status/status_files.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "lanpowerd/status/port_status.hpp"
#include "platform/paths.hpp"

namespace {

using Formatter = std::string_view (*)(char*, std::size_t, const PseStatus&);

// The formatter's view points into the local buffer, so it is copied into a string before that
// buffer goes out of scope.
std::string text(Formatter format, const PseStatus& status) {
    char out[kStatusTextSize];
    return std::string(format(out, sizeof out, status));
}

}  // namespace

TEST(PowerUsageLevel, FollowsTheBands) {
    // Both sides of each bound are tried, since a bound belongs to the band above it: 14 is below
    // 15 and gives 0, while 15 fails that test, is below 30 and gives 1. From 120 up no bound
    // matches and the count stays at 8, even for 65535, the largest uint16_t.
    struct Case { uint16_t watts; int level; } cases[] = {
        {0, 0},  {14, 0}, {15, 1}, {29, 1}, {30, 2}, {44, 2}, {45, 3},  {59, 3},    {60, 4},
        {74, 4}, {75, 5}, {89, 5}, {90, 6}, {99, 6}, {100, 7}, {119, 7}, {120, 8}, {1020, 8}, {65535, 8},
    };
    for (auto c : cases) EXPECT_EQ(powerUsageLevel(c.watts), c.level) << c.watts << " W";
}

TEST(Delivery, ShutdownWinsOverThePowerState) {
    PseStatus status{};
    // Port 2 is the case that matters: its power state is 2 like port 0's, but mode 0 is tested
    // first and gives 0.
    const uint8_t opmode[] = {3, 3, 0, 2};
    const uint8_t state[] = {2, 1, 2, 1};
    for (int p = 0; p < kPorts; ++p) {
        status.port_opmode[p] = opmode[p];
        status.port_power_state[p] = state[p];
    }
    EXPECT_EQ(text(formatDelivery, status), "2, 1, 0, 1\n");
    EXPECT_EQ(text(formatDelivery, PseStatus{}), "0, 0, 0, 0\n") << "nothing polled yet";
    // Port 0 still has state 2 from the loop, so both fields are set. Only state 2 counts as
    // powered, which makes state 0 give 1 just as state 1 does once the mode is not 0.
    status.port_opmode[0] = 1;
    status.port_power_state[0] = 0;  // not polled since a reload: not powered
    EXPECT_EQ(deliveryCode(status, 0), 1);
}

TEST(PollTickFiles, TextsFromTheRecord) {
    PseStatus status{};
    status.temperature = -27;
    status.supply_voltage = 50.78784f;
    status.total_power = 37;
    // 255 is the top of a byte and must print unsigned, not as -1.
    const uint8_t klass[] = {3, 0, 4, 1}, codes[] = {3, 10, 15, 0}, watts[] = {5, 0, 255, 17};
    for (int p = 0; p < kPorts; ++p) {
        status.port_class[p] = klass[p];
        status.port_status[p] = codes[p];
        status.port_power[p] = watts[p];
    }
    status.port_current[0] = 122.07f;
    // Rounds down to 0.00, while the supply reading 50.78784 above rounds up to 50.79.
    status.port_current[3] = 0.004f;
    struct Case { Formatter format; const char* text; } cases[] = {
        {formatTemperature, "-27, 0\n"},
        {formatPowerUsage, "37\n"},
        {formatPowerSupply, "50.79\n"},
        {formatPortClass, "3, 0, 4, 1\n"},
        {formatPortStatus, "3, 10, 15, 0\n"},
        {formatPortCurrent, "122.07, 0.00, 0.00, 0.00\n"},
        {formatPortPower, "5, 0, 255, 17\n"},
        {formatPowerUsageLevel, "2\n"},
    };
    for (auto c : cases) EXPECT_EQ(text(c.format, status), c.text);

    status.temperature = 45;
    EXPECT_EQ(text(formatTemperature, status), "45, 0\n");
    status.temperature2 = -3;  // a second slot with a value would show it, sign and all
    EXPECT_EQ(text(formatTemperature, status), "45, -3\n");

    // These two formatters do not have the Formatter signature, one taking no record and the other
    // an AliveState, so they are called directly.
    char out[kStatusTextSize];
    EXPECT_EQ(formatPowerBudget(out, sizeof out), "120\n");
    AliveState alive{};
    alive.alive_result[1] = 2;
    EXPECT_EQ(formatAliveResult(out, sizeof out, alive), "0, 2, 0, 0\n");
}

TEST(ConfigurationFiles, EachWithItsOwnSeparator) {
    PoeConfig config{};
    char out[kStatusTextSize];
    EXPECT_EQ(formatPoeEnable(out, sizeof out, config), "0,0,0,0\n");
    // The 1s and 2s sit at different ports in each list, so a swapped field or port would change
    // the text.
    config.port_off[1] = 1;
    config.port_priority[0] = 2;
    config.port_priority[3] = 1;
    config.port_mode[0] = 1;
    config.port_mode[2] = 1;
    EXPECT_EQ(formatPoeEnable(out, sizeof out, config), "0,1,0,0\n");
    EXPECT_EQ(formatPortPriority(out, sizeof out, config), "2,0,0,1\n");
    EXPECT_EQ(formatPortMode(out, sizeof out, config), "1, 0, 1, 0\n");
}

TEST(Formatters, TheLargestValuesFitAndSmallBuffersCut) {
    PseStatus status{};
    // FLT_MAX has 39 digits before the point; with the sign, the point and two decimals that makes
    // 43 characters. Four of them, three separators and the line feed come to 179, within the 256
    // bytes of the buffer.
    for (auto& c : status.port_current) c = -FLT_MAX;
    char out[kStatusTextSize];
    const std::string_view full = formatPortCurrent(out, sizeof out, status);
    ASSERT_EQ(full.size(), 4 * 43 + 3 * 2 + 1u) << "each value is 43 characters, none cut";
    EXPECT_EQ(full.substr(full.size() - 4), ".00\n");
    // Room for five characters and the terminator: "3", ", " and "0" take four, and the next
    // separator is cut to its comma. Everything after that, the line feed included, is dropped.
    char small[6];
    status.port_class[0] = 3;
    EXPECT_EQ(formatPortClass(small, sizeof small, status), "3, 0,");
}

// The file names and exact bytes outside readers depend on, under a board root.
TEST(Writers, PutEachTextAtItsBoardPath) {
    char dir_template[] = "/tmp/status_files_test.XXXXXX";
    const std::string root = mkdtemp(dir_template);
    ASSERT_EQ(std::system(("mkdir -p " + root + "/tmp " + root + "/proc").c_str()), 0);
    setenv("BOARD_ROOT", root.c_str(), 1);
    ASSERT_TRUE(paths::init());
    // A file that cannot be opened gives "<missing>", while one that exists but is empty gives an
    // empty string, so the two failures look different in the test output.
    auto read = [&](const std::string& path) {
        std::ifstream in(root + path);
        std::stringstream s;
        s << in.rdbuf();
        return in.good() || !s.str().empty() ? s.str() : std::string("<missing>");
    };

    PseStatus status{};
    status.temperature = 41;
    // 62 lies between the bounds 60 and 75, hence level 4 in the node below.
    status.total_power = 62;
    status.port_opmode[0] = 3;
    status.port_power_state[0] = 2;
    status.port_class[0] = 2;
    status.port_power[0] = 62;
    status.port_current[0] = 1220.7f;
    AliveState alive{};
    alive.alive_result[3] = 1;
    PoeConfig config{};
    config.port_off[2] = 1;
    config.port_priority[1] = 2;
    config.port_mode[3] = 1;

    publishTemperature(status);
    publishPowerBudget();
    publishPowerUsage(status);
    publishPortClass(status);
    publishDelivery(status);
    publishPortStatus(status);
    publishPortCurrent(status);
    publishPortPower(status);
    publishAliveResult(alive);
    publishPowerSupply(status);
    publishPowerUsageLevel(status);
    publishPoeEnable(config);
    publishPortPriority(config);
    publishPortMode(config);
    // One file per port, here a port in mode 3 and one in mode 0. They bring /tmp to the 15 files
    // counted at the end; the usage level goes to /proc and is not among them.
    writeSinglePortStatus(status, 0);
    writeSinglePortStatus(status, 3);

    EXPECT_EQ(read("/tmp/poe_temp"), "41, 0\n");
    EXPECT_EQ(read("/tmp/poe_power_budget"), "120\n");
    EXPECT_EQ(read("/tmp/power_usage"), "62\n");
    EXPECT_EQ(read("/tmp/poe_class"), "2, 0, 0, 0\n");
    EXPECT_EQ(read("/tmp/poe_deli"), "2, 0, 0, 0\n");
    EXPECT_EQ(read("/tmp/poe_status"), "0, 0, 0, 0\n");
    EXPECT_EQ(read("/tmp/poe_portcur"), "1220.70, 0.00, 0.00, 0.00\n");
    EXPECT_EQ(read("/tmp/poe_portpwr"), "62, 0, 0, 0\n");
    EXPECT_EQ(read("/tmp/poe_alive_result"), "0, 0, 0, 1\n");
    EXPECT_EQ(read("/tmp/poe_power_supply"), "0.00\n");
    EXPECT_EQ(read("/proc/POE_POWER_USAGE"), "4\n");
    EXPECT_EQ(read("/tmp/poe_enable"), "0,0,1,0\n");
    EXPECT_EQ(read("/tmp/port_priority"), "0,2,0,0\n");
    EXPECT_EQ(read("/tmp/poe_port_mode"), "0, 0, 0, 1\n");
    EXPECT_EQ(read("/tmp/poe_single_port_status_0"), "EnDis=Auto\nStatus=2\nClass=2\nMode=AF\n");
    EXPECT_EQ(read("/tmp/poe_single_port_status_3"), "EnDis=Shutdown\nStatus=0\nClass=0\nMode=AF\n");
    // Nothing but the files themselves: no temporaries left behind.
    EXPECT_EQ(std::system(("test $(ls -A " + root + "/tmp | wc -l) -eq 15").c_str()), 0);

    // Unset before paths::init() runs again, so that the temporary root does not stay in force for
    // tests that run later in the same process.
    unsetenv("BOARD_ROOT");
    paths::init();
    std::system(("rm -rf " + root).c_str());
}
