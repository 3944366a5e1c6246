// The configuration store on the simulated board: the store a new board gets, and settings
// committed by several programs at once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/harness/sim_board.hpp"

using simtest::SimBoard;

// The SimBoard constructor has already run boardsim create, so show reads a store in which no
// setting has been changed yet.
TEST(BoardStore, ANewBoardHasAStoreOfDefaults) {
    SimBoard board;
    auto show = board.storectl({"show"});
    ASSERT_EQ(show.status, 0) << show.err;
    // The newline ends each value: "poe_admin 1" followed by more digits would not match.
    for (const char* line : {"192 op_mode 1\n", "16101 port_enable 1,1,1,1\n", "16128 poe_admin 1\n",
                             "16130 alive_interval 10,10,10,10\n", "16137 port_alive_ip[3] 0.0.0.0\n"})
        EXPECT_NE(show.out.find(line), std::string::npos) << line << "in:\n" << show.out;
    EXPECT_EQ(show.out.find("(missing)"), std::string::npos) << show.out;
}

// Each program sets a different item, so a commit that wrote back a stale copy of the whole store
// would show up as another program's lost setting.
TEST(BoardStore, ProgramsCommittingAtOnceAllKeepTheirSetting) {
    SimBoard board;
    const std::vector<std::vector<std::string>> sets = {
        {"set", "port_enable", "0,1,2,0"},         {"set", "port_priority", "2,1,0,2"},
        {"set", "port_alive_ip", "1", "127.0.0.7"}, {"set", "alive_interval", "5,6,7,8"},
        {"set", "192", "2"},                         {"set", "port_desc", "3", "Gate"},
    };
    // start() returns without waiting for the program to end, so commits can overlap. The handles
    // must stay in the vector, since destroying a Process kills its program.
    std::vector<std::unique_ptr<simtest::Process>> running;
    for (const auto& args : sets) running.push_back(board.start("storectl", args));
    for (auto& p : running) {
        ASSERT_TRUE(p->wait(30));
        auto r = p->stop();  // it has ended: only collects its output
        EXPECT_EQ(r.status, 0) << r.err;
    }
    // Item 192 was set by number and is read back by name, as op_mode.
    const std::vector<std::pair<std::vector<std::string>, std::string>> expected = {
        {{"port_enable"}, "0,1,2,0\n"},         {{"port_priority"}, "2,1,0,2\n"},
        {{"port_alive_ip", "1"}, "127.0.0.7\n"}, {{"alive_interval"}, "5,6,7,8\n"},
        {{"op_mode"}, "2\n"},                    {{"port_desc", "3"}, "\"Gate\"\n"},
    };
    for (const auto& [item, value] : expected) {
        std::vector<std::string> args = {"get"};
        args.insert(args.end(), item.begin(), item.end());
        EXPECT_EQ(board.storectl(args).out, value) << item[0];
    }
}
