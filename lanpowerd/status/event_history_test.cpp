// The event history's bounds, numbering and takeover of an earlier run's file.
#include "lanpowerd/status/event_history.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

std::unique_ptr<EventHistory> fresh() { return std::make_unique<EventHistory>(); }

// The length comes from size, not from a terminating zero, so the string holds just the bytes the
// history counts as its own.
std::string text(const EventHistory& h) { return std::string(h.text, h.size); }

// The fixed time, kOn and kSchedule must agree with the words line() spells out, or the expected
// texts stop matching.
PowerEvent event(int port) { return PowerEvent{{1000, 2026, 1, 2, 3, 4, 5}, static_cast<int8_t>(port), EventWord::kOn, EventCause::kSchedule, 0}; }

std::string line(uint32_t seq, int port = 0) {
    return "1000 2026-01-02 03:04:05 port=" + std::to_string(port) + " event=on cause=schedule seq=" + std::to_string(seq) + "\n";
}

}  // namespace

TEST(EventHistory, NumbersEventsAndKeepsTheNewest256Lines) {
    auto h = fresh();
    EventBatch batch{};
    for (int n = 1; n <= 300; ++n) {
        batch.events[batch.count++] = event(n % 4);
        // Hands over each full batch and the partial one left at n == 300. The loop relies on
        // appendEvents setting count back to zero; otherwise the next event would go in behind the
        // kPendingEvents already queued.
        if (batch.count == kPendingEvents || n == 300) appendEvents(*h, batch);
    }
    EXPECT_EQ(batch.count, 0);
    EXPECT_EQ(h->lines, kHistoryLines);
    // Numbering counts dropped lines too: 300 events with 256 kept leave 45 as the oldest, on port
    // 45 % 4 = 1.
    EXPECT_EQ(h->last_seq, 300U);
    const std::string all = text(*h);
    // Oldest first: 45..300.
    EXPECT_EQ(all.substr(0, line(45, 1).size()), line(45, 1));
    EXPECT_EQ(all.substr(all.size() - line(300).size()), line(300));
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), kHistoryLines);
}

TEST(EventHistory, TakesOverOnlyWholeWellFormedLines) {
    struct Case {
        const char* what;
        std::string file;
        std::string kept;
        uint32_t last_seq;
    } cases[] = {
        {"empty", "", "", 0},
        {"whole lines", line(7) + line(8), line(7) + line(8), 8},
        {"a torn last line is dropped", line(7) + line(8).substr(0, 20), line(7), 7},
        {"foreign lines are dropped", "garbage\n" + line(3) + "12 x seq=9\n" + "1 event=on seq=\n" + line(4), line(3) + line(4), 4},
        {"the highest number wins", line(9) + line(2), line(9) + line(2), 9},
        {"a number beyond 32 bits is foreign", line(5) + "1 event=on seq=4294967296\n", line(5), 5},
        {"an overlong line is foreign", line(5) + "1 event=on " + std::string(400, 'x') + " seq=6\n", line(5), 5},
    };
    // A new history per case keeps last_seq from carrying over. The return value must be true
    // exactly when some line was kept.
    for (const Case& c : cases) {
        auto h = fresh();
        EXPECT_EQ(restoreEventHistory(*h, c.file), !c.kept.empty()) << c.what;
        EXPECT_EQ(text(*h), c.kept) << c.what;
        EXPECT_EQ(h->last_seq, c.last_seq) << c.what;
    }
}

TEST(EventHistory, TakeoverInPlaceKeepsTheNewestLinesAndContinuesTheNumbers) {
    auto h = fresh();
    std::string file;
    for (uint32_t seq = 1; seq <= 260; ++seq) file += line(seq);
    ASSERT_LT(file.size(), sizeof h->text);
    // The input lies in the history's own buffer, so the takeover rewrites the memory it reads
    // from. copy() adds no terminating zero, hence the explicit length in the call below.
    file.copy(h->text, file.size());
    ASSERT_TRUE(restoreEventHistory(*h, {h->text, file.size()}));
    EXPECT_EQ(h->lines, kHistoryLines);
    EXPECT_EQ(text(*h).substr(0, line(5).size()), line(5));

    EventBatch batch{};
    batch.events[batch.count++] = event(0);
    appendEvents(*h, batch);
    EXPECT_EQ(h->last_seq, 261U);
    EXPECT_EQ(text(*h).substr(0, line(6).size()), line(6));
    const std::string all = text(*h);
    EXPECT_EQ(all.substr(all.size() - line(261).size()), line(261));
}
