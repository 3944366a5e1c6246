// The history's copy in syslog: each line as it is, the window's limit, and the one line that
// says what was held back.
#include "lanpowerd/history/event_syslog.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> sent;
void collect(const char* message) { sent.emplace_back(message); }

std::string line(uint64_t seq) { return "1000 2026-01-02 03:04:05 port=0 event=on cause=schedule seq=" + std::to_string(seq) + "\n"; }

}  // namespace

TEST(EventSyslog, SendsEachLineUntilTheWindowsLimitThenSaysWhatItHeldBack) {
    sent.clear();
    SyslogLimit limit{};
    // A port flapping every two seconds for three minutes: two lines a tick.
    uint64_t seq = 0;
    for (int64_t now = 1000; now < 1180; now += 2) {
        copyToSyslog(limit, now, line(++seq), seq, collect);
        copyToSyslog(limit, now, line(++seq), seq, collect);
    }
    rollSyslogWindow(limit, 1180, collect);
    // Three windows of 60 s: each sends its first 20 lines and then, when it is over, the line
    // that says what it held back (30 ticks of two lines, 40 held).
    ASSERT_EQ(sent.size(), 3u * (kSyslogLinesPerWindow + 1));
    EXPECT_EQ(sent[0], line(1).substr(0, line(1).size() - 1)) << "the history line, without its line feed";
    EXPECT_EQ(sent[19], line(20).substr(0, line(20).size() - 1));
    EXPECT_EQ(sent[20], "poe_events: 40 lines held back from syslog (seq=21..60), see /tmp/poe_events");
    EXPECT_EQ(sent[21], line(61).substr(0, line(61).size() - 1));
    EXPECT_EQ(sent[62], "poe_events: 40 lines held back from syslog (seq=141..180), see /tmp/poe_events");
}

TEST(EventSyslog, AQuietWindowSendsNoNoteAndAClockStepBackStartsANewWindow) {
    sent.clear();
    SyslogLimit limit{};
    for (uint64_t seq = 1; seq <= 5; ++seq) copyToSyslog(limit, 5000, line(seq), seq, collect);
    rollSyslogWindow(limit, 9000, collect);
    EXPECT_EQ(sent.size(), 5u) << "nothing held back, nothing said";
    // 25 lines, then the clock steps back an hour: the held-back line comes at once.
    for (uint64_t seq = 6; seq <= 30; ++seq) copyToSyslog(limit, 9000, line(seq), seq, collect);
    EXPECT_EQ(sent.size(), 5u + kSyslogLinesPerWindow);
    copyToSyslog(limit, 5400, line(31), 31, collect);
    ASSERT_EQ(sent.size(), 5u + kSyslogLinesPerWindow + 2);
    EXPECT_EQ(sent[sent.size() - 2], "poe_events: 5 lines held back from syslog (seq=26..30), see /tmp/poe_events");
    EXPECT_EQ(sent.back(), line(31).substr(0, line(31).size() - 1));
}
