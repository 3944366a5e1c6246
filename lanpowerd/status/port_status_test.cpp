/*
 * Checks how raw port registers become record fields and the four-line status text, and that a
 * config lock stops a polling pass. The decoding and formatting tests call the pure functions
 * directly and need no device or files. The lock test runs pollPortStatus itself under a temporary
 * root, so it has to set BOARD_ROOT before paths::init and put both back afterwards.
 */
#include "lanpowerd/status/port_status.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/paths.hpp"

namespace {

// The record as one port's pass leaves it, from the raw registers (class register read only
// while powered, as the pass does), and the file text it gives.
std::string portFileFor(uint8_t operating_mode, uint8_t power_status, uint8_t class_register, int p) {
    PseStatus status{};
    status.port_opmode[p] = portOpmode(operating_mode, p);
    status.port_power_state[p] = portPowerState(power_status, p);
    // Mirrors pollPort: an unpowered port gets class 0 whatever the class register holds.
    // port_standard stays 0 from the initialisation, which is why the register cases all expect
    // Mode=AF.
    status.port_class[p] = status.port_power_state[p] == 2 ? portClass(class_register) : 0;
    char text[96];
    return std::string(formatSinglePortStatus(text, sizeof text, status, p));
}

}  // namespace

// Follows a byte from register to text: class register 0x35 has upper nibble 3, so a powered port
// shows Class=3 and the lower nibble is ignored. In 0x88 bits 3 and 7 are set, the pair that makes
// port 3 powered.
TEST(SinglePortStatus, RegistersGiveTheFileText) {
    struct Case { uint8_t reg18, reg16, class_reg; int port; const char* text; } cases[] = {
        // 0xE4: ports 0..3 in Shutdown, Manual, Semi-auto, Auto.
        {0xE4, 0x00, 0x00, 0, "EnDis=Shutdown\nStatus=1\nClass=0\nMode=AF\n"},
        {0xE4, 0x00, 0x00, 1, "EnDis=Manual\nStatus=1\nClass=0\nMode=AF\n"},
        {0xE4, 0x00, 0x00, 2, "EnDis=Semi-auto\nStatus=1\nClass=0\nMode=AF\n"},
        {0xE4, 0x00, 0x00, 3, "EnDis=Auto\nStatus=1\nClass=0\nMode=AF\n"},
        // Powered only with both bits p and p+4 set.
        {0xFF, 0x11, 0x35, 0, "EnDis=Auto\nStatus=2\nClass=3\nMode=AF\n"},
        {0xFF, 0x11, 0x35, 1, "EnDis=Auto\nStatus=1\nClass=0\nMode=AF\n"},
        {0xFF, 0x01, 0x35, 0, "EnDis=Auto\nStatus=1\nClass=0\nMode=AF\n"},
        {0xFF, 0x10, 0x35, 0, "EnDis=Auto\nStatus=1\nClass=0\nMode=AF\n"},
        {0xFF, 0x88, 0x25, 3, "EnDis=Auto\nStatus=2\nClass=2\nMode=AF\n"},
        // Class codes 1..4 only; 0 and 5..15 give 0.
        {0xFF, 0x11, 0x45, 0, "EnDis=Auto\nStatus=2\nClass=4\nMode=AF\n"},
        {0xFF, 0x11, 0x05, 0, "EnDis=Auto\nStatus=2\nClass=0\nMode=AF\n"},
        {0xFF, 0x11, 0x55, 0, "EnDis=Auto\nStatus=2\nClass=0\nMode=AF\n"},
        {0xFF, 0x11, 0x1F, 0, "EnDis=Auto\nStatus=2\nClass=1\nMode=AF\n"},
        {0xFF, 0x11, 0xF0, 0, "EnDis=Auto\nStatus=2\nClass=0\nMode=AF\n"},
        // A failed read of register 16 (0) shows the port not powered.
        {0x00, 0x00, 0x35, 2, "EnDis=Shutdown\nStatus=1\nClass=0\nMode=AF\n"},
    };
    for (auto c : cases)
        EXPECT_EQ(portFileFor(c.reg18, c.reg16, c.class_reg, c.port), c.text)
            << std::hex << "reg18 0x" << +c.reg18 << " reg16 0x" << +c.reg16 << " class 0x" << +c.class_reg
            << " port " << c.port;
}

TEST(SinglePortStatus, StatusInHexAndModeLineFromTheStandard) {
    PseStatus status{};
    status.port_power_state[0] = 0;  // not polled since start: the file says so
    // Values 0, 1 and 2 have names, and 7 stands for the rest, which read Unknown. The standard
    // comes from the record alone; the polling pass does not set it.
    status.port_standard[1] = 1;
    status.port_standard[2] = 2;
    status.port_standard[3] = 7;
    // 12 is no state that portPowerState gives; it is here to show that Status is printed as an
    // upper-case hex digit, C.
    status.port_power_state[3] = 12;
    char text[96];
    EXPECT_EQ(formatSinglePortStatus(text, sizeof text, status, 0), "EnDis=Shutdown\nStatus=0\nClass=0\nMode=AF\n");
    EXPECT_EQ(formatSinglePortStatus(text, sizeof text, status, 1), "EnDis=Shutdown\nStatus=0\nClass=0\nMode=AT\n");
    EXPECT_EQ(formatSinglePortStatus(text, sizeof text, status, 2), "EnDis=Shutdown\nStatus=0\nClass=0\nMode=POH\n");
    EXPECT_EQ(formatSinglePortStatus(text, sizeof text, status, 3), "EnDis=Shutdown\nStatus=C\nClass=0\nMode=Unknown\n");
}

// The even port of each pair takes the low nibble and the odd one the high nibble: 0xA3 gives 3
// for port 0 and 10 for port 1.
TEST(PortStatusCodes, SplitIntoNibbles) {
    struct Case { uint8_t reg117, reg118; uint8_t codes[4]; } cases[] = {
        {0xA3, 0x0F, {3, 10, 15, 0}},
        {0x00, 0x00, {0, 0, 0, 0}},
        {0xFF, 0x21, {15, 15, 1, 2}},
    };
    for (auto c : cases)
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(portStatusCode(c.reg117, c.reg118, p), c.codes[p]) << "port " << p;
}

TEST(PollPortStatus, ConfigLockSkipsThePassAndKeepsTheRecord) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char dir_template[] = "/tmp/port_status_test.XXXXXX";
    const std::string root = mkdtemp(dir_template);
    ASSERT_EQ(std::system(("mkdir -p " + root + "/tmp").c_str()), 0);
    // Only the existence of the lock file is tested by the pass; its content plays no part.
    std::ofstream(root + "/tmp/poe_config_lock") << "held by the web interface\n";
    setenv("BOARD_ROOT", root.c_str(), 1);
    ASSERT_TRUE(paths::init());

    // Port 1 gets nonzero fields, since a pass that cleared or reread them would go unnoticed in a
    // zeroed record.
    PseStatus status{};
    status.port_opmode[1] = 3;
    status.port_power_state[1] = 2;
    status.port_class[1] = 4;
    const PseStatus before = status;
    // Capturing starts right before the call, so the exact comparison below sees the output of the
    // pass and nothing from the setup.
    testing::internal::CaptureStdout();
    EXPECT_EQ(pollPortStatus(status), -2);
    // With no device under this root, any register read would print its failure line too.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "config lock\n");
    EXPECT_EQ(std::memcmp(&status, &before, sizeof status), 0);
    // pollPort would have written this file, so its absence shows that the pass ended before the
    // port loop.
    EXPECT_FALSE(std::ifstream(root + "/tmp/poe_single_port_status_1").good());

    // The paths are set up again without BOARD_ROOT before the directory goes, so later tests in
    // this process do not work under a removed root.
    unsetenv("BOARD_ROOT");
    paths::init();
    std::system(("rm -rf " + root).c_str());
}
