// boardctl poe_show on the chip model: the whole report byte for byte, blank padding included,
// and the order in which it reads the registers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/harness/sim_board.hpp"

using simtest::SimBoard;

namespace {

// Trailing blanks belong to the expected text, since the tests compare the whole output as one
// string.
const std::string kHeading =
    "Port                    PD Class  Port Status                               Power Used [W]   Current Used [mA]  \n";
// Round brackets pick the count-and-character constructor. With braces this would be a string of
// two characters, code 12 and a line break. Together with the break that ends the voltage line, a
// report closes with 13 line breaks in a row.
const std::string kClosingBreaks(12, '\n');

// Every register the report reads.
const uint8_t kReportRegisters[] = {0x97, 0x71, 0x72, 0x92, 0x93, 0x94, 0x95, 0x30, 0x31, 0x34, 0x35, 0x38,
                                    0x39, 0x3C, 0x3D, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x70};

// The registers are applied in list order, so if a register were listed twice the later value
// would stand.
struct Case {
    const char* name;
    std::vector<std::pair<uint8_t, uint8_t>> regs;  // set on top of all report registers at 0
    std::string out;
};

}  // namespace

// The expected figures pin the conversions. Percentages are taken of 120 W and cut, not rounded:
// 255 W gives 212.5, printed as 212, and 119 W gives 99. Bits 4 to 7 of 0x10 are ports 1 to 4, so
// 0x50 turns on ports 1 and 3. Power and current are printed for a port that is off as well, as
// port 2 of the mixed case shows with 30 and 499.
TEST(BoardctlPoeShow, ReportIsExactForTheChipsRegisters) {
    // The class is bits 4 to 6 of 0x0C to 0x0F: 0xA0 gives 2 because bit 7 is dropped. Fields 1 to
    // 4 and 7 print as they are, 6 prints as 0, and 0 and 5 print as 8. Currents are low byte
    // first at 0.122 mA a count, cut to whole numbers: 0x00 and 0x10 make 4096, or 499.7, printed
    // as 499. Voltage takes 0x72 as the high byte: 0x2328 is 9000 counts of 5.835 mV, or 52.515 V.
    // Fahrenheit does not come from the printed Celsius: -1 would give 30.2, but 31 is expected.
    const Case cases[] = {
        {"all registers 0", {},
         kHeading +
             "1                       8         PoE OFF                                   0                0                   \n"
             "2                       8         PoE OFF                                   0                0                   \n"
             "3                       8         PoE OFF                                   0                0                   \n"
             "4                       8         PoE OFF                                   0                0                   \n"
             "Current Power Consumption   0[W] (0%) \n"
             "Total Power Reserved        0[W] (0%) \n"
             "Temperature                 -27 (C) / -16 (F) \n"
             "Voltage                     0.0 mV \n" + kClosingBreaks},
        // Ports 1 and 3 on (0x50); class fields 6, 7, 0 and 5; 4 x 30 W = 120 W; currents of 256,
        // 4096 and 65535 counts; reserve 255 W; temperature count 100; 52.515 V.
        {"mixed",
         {{0x10, 0x50}, {0x0C, 0x60}, {0x0D, 0x70}, {0x0E, 0x00}, {0x0F, 0x50},
          {0x92, 30}, {0x93, 30}, {0x94, 30}, {0x95, 30},
          {0x30, 0x00}, {0x31, 0x01}, {0x34, 0x00}, {0x35, 0x10}, {0x38, 0xFF}, {0x39, 0xFF},
          {0x97, 255}, {0x70, 100}, {0x72, 0x23}, {0x71, 0x28}},
         kHeading +
             "1                       0         PoE ON                                    30               31                  \n"
             "2                       7         PoE OFF                                   30               499                 \n"
             "3                       8         PoE ON                                    30               7995                \n"
             "4                       8         PoE OFF                                   30               0                   \n"
             "Current Power Consumption   120[W] (100%) \n"
             "Total Power Reserved        255[W] (212%) \n"
             "Temperature                 69 (C) / 156 (F) \n"
             "Voltage                     52.5 mV \n" + kClosingBreaks},
        // Class fields 1 to 4 beside bits outside the field; ports 2 and 4 on, the low nibble of
        // the power state not looked at; 119 W; temperature count 28; 48.103 V.
        {"classes 1-4",
         {{0x10, 0xAF}, {0x0C, 0x1F}, {0x0D, 0xA0}, {0x0E, 0x35}, {0x0F, 0xC0},
          {0x92, 29}, {0x93, 30}, {0x94, 30}, {0x95, 30},
          {0x97, 1}, {0x70, 28}, {0x72, 0x20}, {0x71, 0x34}},
         kHeading +
             "1                       1         PoE OFF                                   29               0                   \n"
             "2                       2         PoE ON                                    30               0                   \n"
             "3                       3         PoE OFF                                   30               0                   \n"
             "4                       4         PoE ON                                    30               0                   \n"
             "Current Power Consumption   119[W] (99%) \n"
             "Total Power Reserved        1[W] (0%) \n"
             "Temperature                 -1 (C) / 31 (F) \n"
             "Voltage                     48.1 mV \n" + kClosingBreaks},
    };
    // One board serves all the cases, so register values carry over from one run to the next.
    SimBoard board;
    for (const auto& c : cases) {
        // Clearing comes before the case's own values. Without it the third case would still hold
        // 1 in 0x31 from the mixed case and print 31 mA for port 1 instead of 0.
        for (uint8_t r : kReportRegisters) board.setReg(r, 0);
        for (auto [r, v] : c.regs) board.setReg(r, v);
        // The extra words show that poe_show takes no notice of further arguments.
        const auto result = board.run("boardctl", {"poe_show", "ignored", "arguments"});
        EXPECT_EQ(result.out, c.out) << c.name;
        EXPECT_EQ(result.err, "") << c.name;
        EXPECT_EQ(result.status, 0) << c.name;
    }
}

// Here the chip model fills the measurement registers from the attached devices, so the test
// covers model and report together. Cutting shows again: 500 mA prints as 499, 100 mA as 99, and
// 45 W of 120 W, 37.5 percent, as 37.
TEST(BoardctlPoeShow, ReportsTheDevicesTheChipModelPowers) {
    SimBoard board;
    // Port 1: a class 4 device at 500 mA and 25 W; port 3: a class 0 device at 100 mA and 5 W; both
    // ports in Auto mode. The idle chip reads 27 degC and a 52 V supply.
    ASSERT_EQ(board.boardsim({"attach", "0", "class=4", "current=500", "voltage=52", "power=25", "ip=127.0.0.2"}).status, 0);
    ASSERT_EQ(board.boardsim({"attach", "2", "class=0", "current=100", "voltage=52", "power=5", "ip=127.0.0.3"}).status, 0);
    // Two bits per port, port 1 lowest: 0x33 sets both bits for ports 1 and 3 and leaves ports 2
    // and 4 at 0.
    board.setReg(0x12, 0x33);
    const auto result = board.run("boardctl", {"poe_show"});
    EXPECT_EQ(result.out,
              kHeading +
                  "1                       4         PoE ON                                    25               499                 \n"
                  "2                       8         PoE OFF                                   0                0                   \n"
                  "3                       0         PoE ON                                    5                99                  \n"
                  "4                       8         PoE OFF                                   0                0                   \n"
                  "Current Power Consumption   30[W] (25%) \n"
                  "Total Power Reserved        45[W] (37%) \n"
                  "Temperature                 27 (C) / 80 (F) \n"
                  "Voltage                     52.0 mV \n" +
                  kClosingBreaks);
    EXPECT_EQ(result.status, 0);
}

// The read order differs from the print order: 0x97, 0x71 and 0x72 are read first, though their
// values appear in the closing lines.
TEST(BoardctlPoeShow, ReadsInReportOrderAfterOnePresenceOpen) {
    SimBoard board;
    board.clearTrace();
    ASSERT_EQ(board.run("boardctl", {"poe_show"}).status, 0);
    std::vector<std::string> expected = {"r 97", "r 71", "r 72"};
    char line[8];
    for (int i = 0; i < 4; ++i) {
        // For the third port (i = 2) this gives 94, 38, 39, 0e, 10. The shared status register
        // 0x10 is read again for each port, which makes 3 + 4 * 5 + 1 = 24 reads in all.
        for (int r : {0x92 + i, 0x30 + 4 * i, 0x31 + 4 * i, 0x0C + i, 0x10}) {
            std::snprintf(line, sizeof line, "r %02x", r);
            expected.emplace_back(line);
        }
    }
    expected.emplace_back("r 70");
    EXPECT_EQ(board.registerTraffic(), expected);

    // The presence test opens the device once on its own before the first register access.
    const auto trace = board.trace();
    // Stops the test here if the trace is too short, as the lines below index into it.
    ASSERT_GE(trace.size(), 3u);
    EXPECT_EQ(trace[0].op, "open");
    EXPECT_EQ(trace[1].op, "close");
    EXPECT_EQ(trace[2].op, "open");
}

TEST(BoardctlPoeShow, FailedReadsPrintBetweenTheLinesAndCountAsZero) {
    SimBoard board;
    // Nonzero on purpose: if the values got through, all four ports would show as on and the
    // temperature as 69 C. The expected text has neither.
    board.setReg(0x10, 0xF0);
    board.setReg(0x70, 100);
    board.setFault("short-read", true);
    const auto result = board.run("boardctl", {"poe_show"});
    const std::string error = "Error reading from device!\n";
    // The heading is out before the first read, so the errors for 0x97, 0x71 and 0x72 follow it.
    std::string expected = kHeading + error + error + error;
    for (int port = 1; port <= 4; ++port) {
        // A port's five reads all come before its row is printed, so the errors stand above the
        // row and never split it.
        for (int k = 0; k < 5; ++k) expected += error;
        expected += std::to_string(port) +
                    "                       8         PoE OFF                                   0                0"
                    "                   \n";
    }
    // This error belongs to the last read, 0x70, which comes after the fourth row.
    expected += error +
                "Current Power Consumption   0[W] (0%) \n"
                "Total Power Reserved        0[W] (0%) \n"
                "Temperature                 -27 (C) / -16 (F) \n"
                "Voltage                     0.0 mV \n" +
                kClosingBreaks;
    EXPECT_EQ(result.out, expected);
    // Failed reads do not change the exit status; only the error lines in the output tell of them.
    EXPECT_EQ(result.status, 0);
}
