// The event history's bounds, numbering, take-over of an earlier run's file and the file itself.
#include "lanpowerd/history/event_file.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

std::unique_ptr<EventHistory> fresh() { return std::make_unique<EventHistory>(); }

std::string text(const EventHistory& h) { return std::string(h.text, h.size); }

PowerEvent event(int port) {
    return PowerEvent{{1000, 2026, 1, 2, 3, 4, 5}, static_cast<int8_t>(port), EventWord::kOn, EventCause::kSchedule, 0};
}

std::string line(uint64_t seq, int port = 0) {
    return "1000 2026-01-02 03:04:05 port=" + std::to_string(port) + " event=on cause=schedule seq=" + std::to_string(seq) +
           "\n";
}

// A board root of this program's own, with its /tmp, made before any path is built (the root
// is read once).
struct TestRoot {
    std::string dir;
    TestRoot() {
        char name[] = "/tmp/event_file_test_XXXXXX";
        if (!mkdtemp(name)) std::abort();
        dir = name;
        setenv("BOARD_ROOT", name, 1);
        std::filesystem::create_directory(dir + "/tmp");
    }
    ~TestRoot() { std::filesystem::remove_all(dir); }
    std::string events() const { return dir + "/tmp/poe_events"; }
    // The history file's name free again.
    const TestRoot& clear() const {
        std::filesystem::remove_all(events());
        return *this;
    }
};
const TestRoot kRoot;

}  // namespace

TEST(EventHistory, NumbersEventsAndKeepsTheNewest256Lines) {
    auto h = fresh();
    char out[kEventLineSize + 1];
    for (int n = 1; n <= 300; ++n) EXPECT_EQ(appendEvent(*h, event(n % 4), out, sizeof out), line(n, n % 4));
    EXPECT_EQ(h->lines, kHistoryLines);
    EXPECT_EQ(h->last_seq, 300U);
    const std::string all = text(*h);
    // Oldest first: 45..300.
    EXPECT_EQ(all.substr(0, line(45, 1).size()), line(45, 1));
    EXPECT_EQ(all.substr(all.size() - line(300).size()), line(300));
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), kHistoryLines);
}

TEST(EventHistory, TakesOverOnlyLinesOfTheWrittenForm) {
    struct Case {
        const char* what;
        std::string file;
        std::string kept;
        uint64_t last_seq;
    } cases[] = {
        {"empty", "", "", 0},
        {"whole lines", line(7) + line(8), line(7) + line(8), 8},
        {"a torn last line is dropped", line(7) + line(8).substr(0, 20), line(7), 7},
        {"foreign lines are dropped, and set no number",
         "garbage\n" + line(3) + "9 event=on seq=77\n" + "5 event=z seq=0099\n" + line(4) + std::string("1 x\0y seq=80\n", 13) + line(5),
         line(3) + line(4) + line(5), 5},
        {"the highest number wins, wherever it stands", line(9) + line(2), line(9) + line(2), 9},
        {"a number past 32 bits numbers on", line(5) + line(4294967295U) + line(4294967296U),
         line(5) + line(4294967295U) + line(4294967296U), 4294967296U},
        {"an overlong line is foreign", line(5) + "1 event=on " + std::string(400, 'x') + " seq=6\n", line(5), 5},
    };
    for (const Case& c : cases) {
        auto h = fresh();
        EXPECT_EQ(restoreEventHistory(*h, c.file), !c.kept.empty()) << c.what;
        EXPECT_EQ(text(*h), c.kept) << c.what;
        EXPECT_EQ(h->last_seq, c.last_seq) << c.what;
        EXPECT_EQ(h->written_seq, c.last_seq) << c.what;
    }
}

TEST(EventHistory, TakeoverKeepsTheNewest256FromAnywhereAndNumbersOn) {
    // 5,000 lines with foreign ones among them: the newest 256 of the history's lines, in order,
    // numbered on from the highest.
    std::string file;
    for (uint64_t seq = 1; seq <= 5000; ++seq) {
        file += line(seq, static_cast<int>(seq % 4));
        if (seq % 100 == 0) file += "not a history line\n";
    }
    auto h = fresh();
    ASSERT_TRUE(restoreEventHistory(*h, file));
    EXPECT_EQ(h->lines, kHistoryLines);
    std::string expected;
    for (uint64_t seq = 5000 - kHistoryLines + 1; seq <= 5000; ++seq) expected += line(seq, static_cast<int>(seq % 4));
    EXPECT_EQ(text(*h), expected);
    char out[kEventLineSize + 1];
    EXPECT_EQ(appendEvent(*h, event(0), out, sizeof out), line(5001));
    EXPECT_EQ(text(*h).substr(0, line(4746, 2).size()), line(4746, 2));
}

TEST(EventHistory, LoadsTheEndOfTheFileWithinItsBound) {
    const TestRoot& root = kRoot.clear();
    // More than the bound: the lines near the start are beyond it, the newest are all there.
    std::string file;
    uint64_t seq = 0;
    while (file.size() < kTakeoverBytes + 100000) file += line(++seq, 1);
    const uint64_t last = seq;
    // A last line cut by a power loss, after the newest whole one.
    file += line(last + 1).substr(0, 30);
    std::ofstream(root.events()) << file;
    auto h = fresh();
    ASSERT_TRUE(loadEventHistory(*h));
    EXPECT_EQ(h->lines, kHistoryLines);
    EXPECT_EQ(h->last_seq, last);
    const std::string all = text(*h);
    EXPECT_EQ(all.substr(all.size() - line(last, 1).size()), line(last, 1));
    EXPECT_EQ(all.substr(0, line(last - kHistoryLines + 1, 1).size()), line(last - kHistoryLines + 1, 1));

    // Nothing there, a directory, a link: nothing to continue.
    std::filesystem::remove(root.events());
    EXPECT_FALSE(loadEventHistory(*h));
    std::ofstream(root.dir + "/elsewhere") << line(7);
    ASSERT_EQ(symlink((root.dir + "/elsewhere").c_str(), root.events().c_str()), 0);
    EXPECT_FALSE(loadEventHistory(*h)) << "a planted link is not followed";
    std::filesystem::remove(root.events());
    std::filesystem::create_directory(root.events());
    EXPECT_FALSE(loadEventHistory(*h));
    EXPECT_EQ(h->lines, 0);
}

TEST(EventHistory, TheWrittenNumberFollowsOnlyWritesThatWorked) {
    const TestRoot& root = kRoot.clear();
    auto h = fresh();
    char out[kEventLineSize + 1];
    appendEvent(*h, event(0), out, sizeof out);
    ASSERT_TRUE(writeEventFile(*h));
    EXPECT_EQ(h->written_seq, 1U);
    // A directory at the file's name: the lines stay in memory, the written number stays, and
    // the failure is said once.
    std::filesystem::remove(root.events());
    std::filesystem::create_directory(root.events());
    appendEvent(*h, event(1), out, sizeof out);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(writeEventFile(*h));
    EXPECT_FALSE(writeEventFile(*h));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("cannot write " + root.events()), std::string::npos) << said;
    EXPECT_EQ(h->written_seq, 1U);
    EXPECT_EQ(h->last_seq, 2U);
    // Gone again: the next write has every line.
    std::filesystem::remove(root.events());
    ASSERT_TRUE(writeEventFile(*h));
    EXPECT_EQ(h->written_seq, 2U);
    std::ifstream in(root.events());
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), line(1) + line(2, 1));
}
