/*
 * Runs tables of switch-node text through switchLine and parseSwitchReading and compares what
 * comes back. One test covers the cut to the first line, the other the number at its start. Two
 * rows of the second chain both calls, as the watcher does.
 */
#include "modewatch/switch_reading.hpp"

#include <gtest/gtest.h>

#include <string>

namespace modewatch {
namespace {

TEST(SwitchLine, FirstLineUpTo31Characters) {
    // 30 blanks, "2", eight zeros and "x" make 40 characters, so the cut after 31 falls right
    // behind the "2".
    const std::string forty = std::string(30, ' ') + "2" + "00000000" + "x";
    ASSERT_EQ(forty.size(), 40u);
    struct Case {
        std::string content, line;
    } cases[] = {
        {"1\n", "1\n"},
        {"2\n3\n", "2\n"},
        {"2", "2"},
        {"", ""},
        {forty, forty.substr(0, 31)},
        {std::string(31, '7') + "\n", std::string(31, '7')},
    };
    for (const auto& c : cases) EXPECT_EQ(switchLine(c.content), c.line) << '"' << c.content << '"';
}

TEST(SwitchReading, DecimalAtTheStartOfTheLine) {
    // No row that parses expects 7, so finding 7 afterwards shows that a failed parse left reading
    // alone.
    constexpr int32_t kPrevious = 7;
    struct Case {
        std::string line;
        bool parsed;
        int32_t reading;
    } cases[] = {
        {"1\n", true, 1},
        {" 2\n", true, 2},
        {"\t 3", true, 3},
        {"-1\n", true, -1},
        {"+4\n", true, 4},
        {"12abc", true, 12},
        {"0\n", true, 0},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483648LL},
        // No number: the previous reading stays.
        {"", false, kPrevious},
        {"\n", false, kPrevious},
        {"   ", false, kPrevious},
        {"abc", false, kPrevious},
        {"x2", false, kPrevious},
        {"2147483648", false, kPrevious},
        // The 40-character line, cut to its first 31 characters: 30 blanks then "2".
        {std::string(switchLine(std::string(30, ' ') + "200000000x")), true, 2},
        {std::string(switchLine(std::string(31, ' ') + "2\n")), false, kPrevious},
    };
    for (const auto& c : cases) {
        // Set afresh for each row, or a failed parse would show the result of the row before.
        int32_t reading = kPrevious;
        EXPECT_EQ(parseSwitchReading(c.line, reading), c.parsed) << '"' << c.line << '"';
        EXPECT_EQ(reading, c.reading) << '"' << c.line << '"';
    }
}

}  // namespace
}  // namespace modewatch
