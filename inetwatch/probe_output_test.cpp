#include "inetwatch/probe_output.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace inetwatch {
namespace {

using A = Action;

constexpr char kAnswered[] =
    "PING 9.9.9.9 (9.9.9.9): 56 data bytes\n"
    "64 bytes from 9.9.9.9: seq=0 ttl=57 time=11.204 ms\n"
    "\n"
    "--- 9.9.9.9 ping statistics ---\n"
    "1 packets transmitted, 1 packets received, 0% packet loss\n"
    "round-trip min/avg/max = 11.204/11.204/11.204 ms\n";

constexpr char kSilent[] =
    "PING 9.9.9.9 (9.9.9.9): 56 data bytes\n"
    "\n"
    "--- 9.9.9.9 ping statistics ---\n"
    "1 packets transmitted, 0 packets received, 100% packet loss\n";

// Reads text through a file descriptor, as the monitor reads the probe file; a null text stands
// for a probe file that could not be opened.
ProbeScan scanText(const char* text) {
    if (text == nullptr) return scanProbeOutput(-1);
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    const std::size_t size = std::strlen(text);
    if (write(fds[1], text, size) != static_cast<ssize_t>(size)) ADD_FAILURE() << "short write to the pipe";
    close(fds[1]);
    ProbeScan scan = scanProbeOutput(fds[0]);
    close(fds[0]);
    return scan;
}

std::vector<A> actionsOf(const RoundActions& r) { return {r.list, r.list + r.count}; }

// The internet state a round leaves behind: the last value published, or -1 when unchanged.
int finalState(const std::vector<A>& actions) {
    int state = -1;
    for (A a : actions) {
        if (a == A::kPublish0) state = 0;
        if (a == A::kPublish1) state = 1;
    }
    return state;
}

TEST(ProbeRound, PublishesFromThePingReport) {
    const std::string padding(120, 'x');
    const std::string longHeader = padding + " --- 9.9.9.9 ping statistics ---\n";
    const std::string splitSummary =
        "--- 9.9.9.9 ping statistics ---\n" + std::string(94, ' ') + "received, 0% packet loss\n";
    // More than one read of the file: the summary line starts at byte 500 and runs on past 512.
    std::string longReport = "--- x ---\n";
    for (int i = 0; i < 10; ++i) longReport += std::string(48, 'x') + "\n";
    longReport += "1 packets transmitted, 1 packets received, 0% packet loss\n";
    struct Case {
        const char* name;
        const char* text;
        std::vector<A> actions;
        int state;  // -1: unchanged
    } cases[] = {
        {"loss 0", kAnswered, {A::kRemoveProbe, A::kPublish1}, 1},
        {"loss 100", kSilent, {A::kRemoveProbe, A::kPublish0}, 0},
        {"loss 50",
         "--- 9.9.9.9 ping statistics ---\n2 packets transmitted, 1 packets received, 50% packet loss\n",
         {A::kRemoveProbe, A::kPublish1}, 1},
        // The first number after "received," is the duplicate count, not the loss.
        {"duplicates",
         "--- 9.9.9.9 ping statistics ---\n1 packets transmitted, 1 packets received, 1 duplicates, 0% packet loss\n",
         {A::kRemoveProbe, A::kPublish1}, 1},
        {"duplicates count 100",
         "--- x ---\n1 packets transmitted, 1 packets received, 100 duplicates, 0% packet loss\n",
         {A::kRemoveProbe, A::kPublish0}, 0},
        {"text after the number is ignored",
         "--- x ---\n1 packets transmitted, 0 packets received, 100%garbage\n",
         {A::kRemoveProbe, A::kPublish0}, 0},
        // The summary is published, then the missing header ends the round at 0.
        {"summary before any header",
         "1 packets transmitted, 1 packets received, 0% packet loss\n--- 9.9.9.9 ping statistics ---\n",
         {A::kRemoveProbe, A::kPublish1, A::kRemoveProbe, A::kPublish0}, 0},
        {"header without summary", "PING 9.9.9.9 (9.9.9.9): 56 data bytes\n--- 9.9.9.9 ping statistics ---\n", {}, -1},
        {"no statistics at all", "ping: sendto: Network is unreachable\n", {A::kRemoveProbe, A::kPublish0}, 0},
        {"empty output", "", {A::kRemoveProbe, A::kPublish0}, 0},
        {"no output file", nullptr, {A::kReportMissing, A::kPublish0}, 0},
        // A summary whose number cannot be read is not taken as an answer.
        {"summary without a number", "--- x ---\n1 packets transmitted, 1 packets received,\n",
         {A::kRemoveProbe, A::kPublish0}, 0},
        // Lines are read 99 characters at a time: a mark past the 99th character is still seen...
        {"header beyond the first piece", longHeader.c_str(), {}, -1},
        // ...but a mark cut in two by the piece boundary is not.
        {"summary split across pieces", splitSummary.c_str(), {}, -1},
        {"report longer than one read", longReport.c_str(), {A::kRemoveProbe, A::kPublish1}, 1},
    };
    for (const auto& c : cases) {
        const std::vector<A> actions = actionsOf(decideRound(scanText(c.text)));
        EXPECT_EQ(actions, c.actions) << c.name;
        EXPECT_EQ(finalState(actions), c.state) << c.name;
    }
}

TEST(ProbeRound, StopsReadingAtTheFirstSummary) {
    // A header after the summary comes too late to count.
    ProbeScan scan = scanText(
        "1 packets transmitted, 0 packets received, 100% packet loss\n"
        "--- 9.9.9.9 ping statistics ---\n"
        "1 packets transmitted, 1 packets received, 0% packet loss\n");
    EXPECT_TRUE(scan.summary);
    EXPECT_FALSE(scan.header);
    EXPECT_EQ(scan.loss, 100);
}

}  // namespace
}  // namespace inetwatch
