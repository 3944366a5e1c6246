// --help and --version of the four board programs: a short text on standard output, status 0,
// and nothing of the board touched (the daemons do not start).
#include <gtest/gtest.h>

#include <string>

#include "tests/harness/sim_board.hpp"

using simtest::SimBoard;

TEST(ProgramsHelp, HelpAndVersionAnswerAndTouchNothing) {
    SimBoard board;
    simtest::RunOptions quick;
    quick.timeout_s = 20;  // a daemon that started instead would be killed here and show as such
    for (const std::string program : {"lanpowerd", "boardctl", "inetwatch", "modewatch"}) {
        board.clearTrace();
        auto help = board.run(program, {"--help"}, quick);
        EXPECT_EQ(help.status, 0) << program;
        EXPECT_EQ(help.out.rfind("usage: " + program, 0), 0u) << program << ":\n" << help.out;
        EXPECT_NE(help.out.find("man 8 " + program), std::string::npos) << program;
        EXPECT_EQ(help.err, "") << program;
        auto version = board.run(program, {"--version"}, quick);
        EXPECT_EQ(version.status, 0) << program;
        EXPECT_EQ(version.out, program + " 1.0.0\n") << program;
        EXPECT_TRUE(board.trace().empty()) << program << " reached the device";
        EXPECT_FALSE(board.exists("/tmp/poe_timer_lock")) << program;
        EXPECT_FALSE(board.exists("/tmp/internet_status")) << program;
    }
    // The words mean this only as the first argument: elsewhere the forms read them as before.
    auto budget = board.run("lanpowerd", {"poe", "--help"});
    EXPECT_EQ(budget.out.rfind("CMD: cmd poe [r|w] ADDR\n", 0), 0u) << budget.out;
    auto pin = board.run("boardctl", {"--Help"});
    EXPECT_EQ(pin.status, 0);
    EXPECT_EQ(pin.out, "");
}
