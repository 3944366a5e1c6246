// Usage reports on the simulated board: a requester that writes the range, then the flag, and
// waits for /tmp/report_ready gets the right figures, request after request, for a full and a
// partial history.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/harness/sim_board.hpp"

using simtest::SimBoard;
using simtest::sped;
using simtest::waitUntil;

namespace {

struct Range {
    long first, last;
};

std::string rangeText(Range r) { return std::to_string(r.first) + "\n" + std::to_string(r.last) + "\n"; }

// Capacity figure of array index i in these histories: a quarter step, so two decimals show it.
std::string capacityOf(int i) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", i * 1.25);
    return text;
}

std::string consumptionOf(int i) { return std::to_string(i * 3); }

// The answers a history of count entries (array index i holding capacityOf(i), consumptionOf(i)
// while i < count, 0 beyond) gives for r: at most one turn of the ring, counted from ptr once full.
std::pair<std::string, std::string> expected(int count, int ptr, Range r) {
    std::string capacity, consumption;
    if (r.first < 0 || r.last < 0 || r.first > r.last) return {};
    const long last = std::min(r.last, r.first + 335);
    for (long j = r.first; j <= last; ++j) {
        const int i = static_cast<int>(((count >= 336 ? j + ptr : j)) % 336);
        capacity += (i < count ? capacityOf(i) : "0.00") + "/";
        consumption += (i < count ? consumptionOf(i) : "0") + "/";
    }
    return {capacity, consumption};
}

// Leaves a history of count entries (each file ending in a line break, as an uploader may
// write it) and report_ptr for the daemon to load at start.
void leaveHistory(SimBoard& board, int count, int ptr) {
    std::string capacity, consumption;
    for (int i = 0; i < count; ++i) {
        capacity += capacityOf(i) + "/";
        consumption += consumptionOf(i) + "/";
    }
    board.write("/tmp/ftp_report_capacity", capacity + "\n");
    board.write("/tmp/ftp_report_consumption", consumption + "\n");
    board.write("/tmp/report_ptr", std::to_string(ptr) + "\n");
}

// Runs the requests one after the other as a requester does and checks every answer.
void requestAll(SimBoard& board, int count, int ptr, const std::vector<Range>& ranges) {
    auto daemon = board.start("lanpowerd", {"timer"}, sped(10));
    for (Range r : ranges) {
        ::unlink(board.path("/tmp/report_ready").c_str());
        board.write("/tmp/report_range", rangeText(r));
        board.write("/tmp/need_report", "");
        ASSERT_TRUE(waitUntil([&] { return board.exists("/tmp/report_ready"); }))
            << r.first << ".." << r.last << "\n" << daemon->outSoFar();
        const auto want = expected(count, ptr, r);
        EXPECT_EQ(board.read("/tmp/report_capacity"), want.first) << r.first << ".." << r.last;
        EXPECT_EQ(board.read("/tmp/report_consumption"), want.second) << r.first << ".." << r.last;
        EXPECT_FALSE(board.exists("/tmp/need_report"));
        EXPECT_FALSE(board.exists("/tmp/report_range"));
    }
    EXPECT_TRUE(daemon->running());
    daemon->stop();
    for (const auto& entry : std::filesystem::directory_iterator(board.path("/tmp")))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

// Ranges a requester asks for: single entries, short spans, spans across the ring's end,
// reversed and negative ranges, and the whole range of entry numbers.
std::vector<Range> someRanges() {
    std::vector<Range> ranges;
    for (int k = 0; k < 24; ++k) {
        const long first = (k * 47) % 336;
        ranges.push_back({first, first + k % 7});
    }
    ranges.insert(ranges.end(), {{0, 335}, {230, 240}, {5, 4}, {-3, 2}, {0, 2147483647}, {330, 700}, {1, 1}});
    return ranges;
}

}  // namespace

TEST(LanpowerdReports, FullHistoryAnswersFromItsPointerRequestAfterRequest) {
    SimBoard board;
    leaveHistory(board, 336, 100);
    requestAll(board, 336, 100, someRanges());
}

TEST(LanpowerdReports, PartialHistoryAnswersFromTheStartAndZeroBeyondIt) {
    SimBoard board;
    leaveHistory(board, 40, 100);  // the pointer counts only once the history is full
    requestAll(board, 40, 100, someRanges());
}

TEST(LanpowerdReports, ARequestWithoutARangeIsStillAnswered) {
    SimBoard board;
    leaveHistory(board, 3, 0);
    auto daemon = board.start("lanpowerd", {"timer"}, sped(10));
    board.write("/tmp/need_report", "");
    ASSERT_TRUE(waitUntil([&] { return board.exists("/tmp/report_ready"); })) << daemon->outSoFar();
    EXPECT_TRUE(board.exists("/tmp/report_capacity"));
    EXPECT_EQ(board.read("/tmp/report_capacity"), "");
    EXPECT_EQ(board.read("/tmp/report_consumption"), "");
    EXPECT_FALSE(board.exists("/tmp/need_report"));
    daemon->stop();
}
