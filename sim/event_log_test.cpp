// boardsim events: the history lines parsed, shown as JSON, and followed across a new board start.
#include "sim/event_log.hpp"

#include <gtest/gtest.h>

using eventlog::Entry;

// Covers the value forms toJson() tells apart: a numbered port and "-" as null, an extra field of
// digits as a bare number, and items both as a list and as "none", which must become an empty
// array.
TEST(EventLog, LinesAsJson) {
    struct Case {
        const char* line;
        const char* json;
    } cases[] = {
        {"1797235201 2026-12-14 08:00:01 port=1 event=on cause=schedule seq=8",
         R"({"seq":8,"time_s":1797235201,"time":"2026-12-14 08:00:01","port":1,"event":"on","cause":"schedule"})"},
        {"1797235236 2026-12-14 08:00:36 port=0 event=off cause=alive-check rounds=1 seq=10",
         R"({"seq":10,"time_s":1797235236,"time":"2026-12-14 08:00:36","port":0,"event":"off","cause":"alive-check","rounds":1})"},
        {"1797235345 2026-12-14 08:02:25 port=- event=reload cause=request items=port_enable,alive_enable seq=22",
         R"({"seq":22,"time_s":1797235345,"time":"2026-12-14 08:02:25","port":null,"event":"reload","cause":"request",)"
         R"("items":["port_enable","alive_enable"]})"},
        {"1 2026-12-14 08:02:25 port=- event=reload cause=request items=none seq=2",
         R"({"seq":2,"time_s":1,"time":"2026-12-14 08:02:25","port":null,"event":"reload","cause":"request","items":[]})"},
    };
    for (const Case& c : cases) {
        Entry e;
        ASSERT_TRUE(eventlog::parseLine(c.line, &e)) << c.line;
        EXPECT_EQ(eventlog::toJson(e), c.json);
    }
    // In order: no words at all, too few words, a port above 3, no seq, no event, and seconds that
    // are not a number. The middle ones differ from a good line in one point, so each tests one
    // check of parseLine().
    for (const char* bad : {"", "garbage", "12 2026-12-14 08:00:01 port=4 event=on cause=x seq=1",
                            "12 2026-12-14 08:00:01 port=1 event=on cause=x", "12 2026-12-14 08:00:01 port=1 cause=x seq=1",
                            "x 2026-12-14 08:00:01 port=1 event=on cause=x seq=1"}) {
        Entry e;
        EXPECT_FALSE(eventlog::parseLine(bad, &e)) << bad;
    }
}

TEST(EventLog, FollowingTakesTheNewLinesAndAllOfANewHistory) {
    const std::string a = "1 2026-12-14 08:00:01 port=- event=start cause=boot seq=1\n";
    const std::string b = "2 2026-12-14 08:00:02 port=0 event=on cause=startup seq=2\n";
    // Has no line feed, like a line caught while it is being written.
    const std::string torn = "3 2026-12-14 08:00:03 port=0 event=";
    // Starts true so that the check for false below proves linesAfter() wrote it.
    bool restarted = true;
    EXPECT_EQ(eventlog::linesAfter(a + b + torn, 1, &restarted), std::vector<std::string>{b.substr(0, b.size() - 1)});
    EXPECT_FALSE(restarted);
    // A newest number equal to the last one printed means nothing new, not a restart.
    EXPECT_TRUE(eventlog::linesAfter(a + b, 2, &restarted).empty());
    // A history that begins again after the board's RAM went: every line is new.
    EXPECT_EQ(eventlog::linesAfter(a, 2, &restarted).size(), 1U);
    EXPECT_TRUE(restarted);
}
