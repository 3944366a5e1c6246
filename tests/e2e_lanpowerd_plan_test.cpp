// lanpowerd plan on the simulated board: a plan printed at a board time, then the daemon run on
// the same board from the same time; its history's on/off lines from schedules and reboot minutes
// are the plan's, each at the clock reading of the poll tick that first sees the plan's moment.
// The scenarios cover a few board minutes around their edges at the sped-up clock; with a board
// clock that runs unpaced the same scenarios take longer spans by their kSpan constants alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "tests/harness/sim_board.hpp"

using simtest::RunOptions;
using simtest::RunResult;
using simtest::SimBoard;
using simtest::TraceLine;
using simtest::setItem;
using simtest::waitUntil;

namespace {

std::string entries(const std::vector<int>& first) {
    std::string text;
    for (int e = 0; e < 16; ++e) {
        if (e > 0) text += ",";
        text += std::to_string(e < static_cast<int>(first.size()) ? first[e] : 0);
    }
    return text;
}

// Record k's first entries: {mode, start, end, reboot} each.
void setSchedule(SimBoard& board, int k, const std::vector<std::vector<int>>& list) {
    std::vector<int> field[4];
    for (const auto& e : list)
        for (int f = 0; f < 4; ++f) field[f].push_back(e[f]);
    const std::string record = "[" + std::to_string(k) + "]";
    setItem(board, "sched_mode" + record, entries(field[0]));
    setItem(board, "sched_start" + record, entries(field[1]));
    setItem(board, "sched_end" + record, entries(field[2]));
    setItem(board, "sched_reboot" + record, entries(field[3]));
}

RunOptions at(const std::string& start, int speed) {
    RunOptions options;
    options.faketime = start;
    options.speed = speed;
    options.timeout_s = 60;
    options.trace_clock = true;
    return options;
}

// One on/off moment: of the plan (its time) or of the history (the tick's clock).
struct Change {
    int64_t s;
    int port;
    std::string event, cause;
};

std::vector<Change> planChanges(const std::string& json) {
    std::vector<Change> out;
    const std::regex port(R"re(\{"port":(\d),"start":"(?:on|off)","why":"[^"]*","changes":\[([^\]]*)\])re");
    const std::regex change(R"re(\{"s":(\d+),"time":"[^"]*","event":"(on|off)","cause":"([a-z-]+)"\})re");
    for (std::sregex_iterator p(json.begin(), json.end(), port), end; p != end; ++p) {
        const std::string list = (*p)[2];
        for (std::sregex_iterator c(list.begin(), list.end(), change); c != end; ++c)
            out.push_back({std::stoll((*c)[1]), std::stoi((*p)[1]), (*c)[2], (*c)[3]});
    }
    return out;
}

std::vector<Change> historyChanges(const std::string& history) {
    std::vector<Change> out;
    const std::regex line(R"re((\d+) \S+ \S+ port=(\d) event=(on|off) cause=(schedule|reboot-minute) )re");
    for (std::sregex_iterator m(history.begin(), history.end(), line), end; m != end; ++m)
        out.push_back({std::stoll((*m)[1]), std::stoi((*m)[2]), (*m)[3], (*m)[4]});
    return out;
}

// The clock each poll tick of the daemon read (its one reading, traced after the temperature read).
std::vector<int64_t> tickClocks(const SimBoard& board) {
    std::vector<int64_t> ticks;
    int daemon = 0;
    bool reading = false;
    for (const TraceLine& t : board.trace()) {
        if (t.op == "read" && t.reg == 0x70) {
            daemon = t.pid;
            reading = true;
        } else if (reading && t.op == "clock" && t.pid == daemon) {
            ticks.push_back(t.seen);
            reading = false;
        }
    }
    return ticks;
}

// In time order, ports in order at one moment.
std::string text(std::vector<Change> changes) {
    std::sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) {
        return a.s != b.s ? a.s < b.s : a.port < b.port;
    });
    std::string out;
    for (const Change& c : changes) out += std::to_string(c.s) + " port " + std::to_string(c.port) + " " + c.event + " " + c.cause + "\n";
    return out;
}

// The plan's changes as the daemon's history would show them: each at the first tick that read
// the plan's moment or later. A reboot hold runs from the tick that took its stamp, so its end is
// looked for that much later than the plan's :30. Changes no tick reached yet are left out.
std::vector<Change> expectedHistory(const std::vector<Change>& plan, const std::vector<Change>& history,
                                    const std::vector<int64_t>& ticks) {
    std::vector<Change> out;
    for (const Change& c : plan) {
        int64_t due = c.s;
        if (c.event == "on" && c.cause == "reboot-minute") {
            for (const Change& off : plan)
                if (off.port == c.port && off.event == "off" && off.cause == c.cause && off.s < c.s && off.s + 60 > c.s)
                    for (const Change& seen : history)
                        if (seen.port == c.port && seen.event == "off" && seen.cause == c.cause && seen.s >= off.s &&
                            seen.s < off.s + 30)
                            due = c.s + (seen.s - off.s);
        }
        for (int64_t t : ticks)
            if (t >= due) {
                out.push_back({t, c.port, c.event, c.cause});
                break;
            }
    }
    return out;
}

// Prints the plan at start (unpaced: one reading of the clock), runs the daemon from the same
// board time for span board seconds, and compares.
void planThenRun(SimBoard& board, const std::string& start, int span, size_t changes_expected) {
    const RunResult plan = board.run("lanpowerd", {"plan", "1", "--json"}, at(start, 1));
    ASSERT_EQ(plan.status, 0) << plan.out << plan.err;
    const std::vector<Change> planned = planChanges(plan.out);
    board.clearTrace();

    // Unpaced and held on the board clock a little past the span: the board runs it as fast as
    // the daemon goes, and no further.
    board.holdUntil("+" + std::to_string(span + 10));
    auto daemon = board.start("lanpowerd", {"timer"}, at(start, simtest::kUnpaced));
    ASSERT_TRUE(waitUntil([&] { return !tickClocks(board).empty(); }, 60)) << daemon->outSoFar();
    const int64_t from = tickClocks(board).front();
    EXPECT_TRUE(waitUntil([&] {
        const std::vector<int64_t> ticks = tickClocks(board);
        return !ticks.empty() && ticks.back() >= from + span;
    }, 120)) << daemon->outSoFar();
    daemon->stop();

    const std::vector<int64_t> ticks = tickClocks(board);
    const std::vector<Change> history = historyChanges(board.read("/tmp/poe_events"));
    const std::vector<Change> expected = expectedHistory(planned, history, ticks);
    EXPECT_EQ(expected.size(), changes_expected) << "plan:\n" << plan.out;
    EXPECT_EQ(text(history), text(expected)) << "plan:\n" << text(planned) << "history:\n" << board.read("/tmp/poe_events");
}

// Monday morning: two ports share a record whose window opens at 07:59 and holds a reboot minute
// at 08:01; a third port's window closes at 08:00; a fourth is plainly on.
TEST(LanpowerdPlan, HistoryFollowsThePlanOnAMondayMorning) {
    SimBoard board;
    setSchedule(board, 0, {{2, 10759, 10803, 10801}});
    setSchedule(board, 1, {{1, 10700, 10800, 0}});
    setItem(board, "port_sched_index", "0,1,0,0");
    setItem(board, "port_enable", "2,2,2,1");
    planThenRun(board, "@2026-12-14 07:58:30", 5 * 60 + 30, 9);
}

// Over the end of the week: a window closes at Saturday 23:59, another opens at Sunday 00:00
// with a reboot minute at 00:01, a reboot minute falls on Sunday 00:00 itself, and a window from
// Saturday to Sunday never holds.
TEST(LanpowerdPlan, HistoryFollowsThePlanOverTheWeeksEnd) {
    SimBoard board;
    setSchedule(board, 0, {{1, 62300, 62359, 0}, {2, 0, 2, 1}});
    setSchedule(board, 1, {{4, 0, 0, 0}});
    setSchedule(board, 2, {{1, 62358, 2, 0}});
    setItem(board, "port_sched_index", "0,1,2,0");
    setItem(board, "port_enable", "2,2,2,0");
    planThenRun(board, "@2026-12-19 23:58:30", 4 * 60, 7);
    const RunResult plan = board.run("lanpowerd", {"plan", "2"}, at("@2026-12-19 23:58:30", 1));
    EXPECT_NE(plan.out.find("port 2: off all 2 hours (schedule, record 2)\n"), std::string::npos) << plan.out;
    EXPECT_NE(plan.out.find("finding: record 2 entry 0: window Sat 23:58 to Sun 00:02 never holds"), std::string::npos)
        << plan.out;
}

// The form reads the store and nothing else: no register, no file; a bad span and a store that
// cannot be read are refused with what is wrong.
TEST(LanpowerdPlan, ReadsOnlyTheStoreAndRefusesWhatItCannotDo) {
    SimBoard board;
    setItem(board, "alive_enable", "0,1,0,0");
    RunResult r = board.run("lanpowerd", {"plan"}, at("@2026-12-14 07:59:30", 1));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("plan from Mon 2026-12-14 07:59:3"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("port 0: on all week (port_enable 1)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("alive check on for port 1: "), std::string::npos) << r.out;
    EXPECT_TRUE(board.registerTraffic().empty());
    EXPECT_FALSE(board.exists("/tmp/poe_enable"));
    EXPECT_FALSE(board.exists("/tmp/poe_events"));

    for (const char* bad : {"0", "169", "12x", "-1"}) {
        r = board.run("lanpowerd", {"plan", bad});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("1 to 168"), std::string::npos) << r.err;
    }
    r = board.run("lanpowerd", {"plan", "24", "--json", "--json"});
    EXPECT_EQ(r.status, 2) << r.out;

    r = board.boardsim({"plan", "2", "--at", "@2026-12-14 07:59:30"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("plan from Mon 2026-12-14 07:59:3"), std::string::npos) << r.out << r.err;

    setItem(board, "port_enable", "1,1,1,1");
    std::remove(board.path("/etc/apmib.store").c_str());
    r = board.run("lanpowerd", {"plan"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.err.find("16128"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

}  // namespace
