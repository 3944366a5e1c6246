// The history line: its text, and the check that a line read back has exactly that form.
#include "lanpowerd/history/event_line.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "lanpowerd/history/event_detection.hpp"

// Checks the history line in both directions: events are formatted and compared with literal
// lines, the literals are parsed, and the parsed events are formatted again. The second test feeds
// the parser altered lines and expects a refusal wherever the formatter would have written other
// bytes. The rows stand in local tables, so a new word, cause or key needs one more row and no new
// code. The two tests share no state and may run in any order.
TEST(EventLine, CarriesTheTickTimeTheWordsAndTheSequenceNumber) {
    std::tm local{};
    local.tm_year = 2026 - 1900;
    // std::tm counts months from 0, so 2 is March and must print as 03; its year counts from 1900.
    local.tm_mon = 2;
    local.tm_mday = 9;
    local.tm_hour = 3;
    local.tm_min = 4;
    local.tm_sec = 5;
    // The seconds and the broken-down time go in separately and name the same moment in UTC, so
    // the time zone of the test machine plays no part.
    const EventTime t = eventTime(1773025445, local);
    char out[kEventLineSize + 1];
    struct Case {
        PowerEvent event;
        uint64_t seq;
        const char* line;
    } cases[] = {
        {{t, 2, EventWord::kOff, EventCause::kAliveCheck, 3}, 7,
         "1773025445 2026-03-09 03:04:05 port=2 event=off cause=alive-check rounds=3 seq=7\n"},
        {{t, 0, EventWord::kOn, EventCause::kSchedule, 0}, 8, "1773025445 2026-03-09 03:04:05 port=0 event=on cause=schedule seq=8\n"},
        {{t, 3, EventWord::kLost, EventCause::kStatusCode, 2}, 9,
         "1773025445 2026-03-09 03:04:05 port=3 event=lost cause=no-device status=2 seq=9\n"},
        {{t, -1, EventWord::kReload, EventCause::kRequest, kItemPortEnable | kItemSchedules}, 4294967296U,
         "1773025445 2026-03-09 03:04:05 port=- event=reload cause=request items=port_enable,pwr_sched seq=4294967296\n"},
        {{t, 1, EventWord::kNotAlive, EventCause::kAliveCheck, 3}, 10,
         "1773025445 2026-03-09 03:04:05 port=1 event=not-alive cause=alive-check action=3 seq=10\n"},
        {{t, 1, EventWord::kAlive, EventCause::kAliveCheck, 0}, 11,
         "1773025445 2026-03-09 03:04:05 port=1 event=alive cause=alive-check seq=11\n"},
        {{t, -1, EventWord::kStop, EventCause::kSigterm, 0}, 12, "1773025445 2026-03-09 03:04:05 port=- event=stop cause=sigterm seq=12\n"},
        {{t, -1, EventWord::kStart, EventCause::kRestart, 0}, 1, "1773025445 2026-03-09 03:04:05 port=- event=start cause=restart seq=1\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatEventLine(out, sizeof out, c.event, c.seq), c.line);
        // Every line the daemon writes reads back as the event and number it came from.
        PowerEvent back{};
        uint64_t seq = 0;
        // Ends the test on a refusal, because back and seq hold nothing worth comparing after one.
        ASSERT_TRUE(parseEventLine(c.line, back, seq)) << c.line;
        // Formatting the parsed event again compares its fields through the text, without an
        // equality operator for PowerEvent: a lost value of 3 would show as a missing or different
        // rounds=3.
        EXPECT_EQ(formatEventLine(out, sizeof out, back, seq), c.line);
        EXPECT_EQ(seq, c.seq);
    }

    // The widest line, a reload of every item at the largest sequence number, fits the line size.
    const PowerEvent widest{{-2147483648LL, 2038, 12, 31, 23, 59, 59}, -1, EventWord::kReload, EventCause::kRequest, 0xFFFF};
    // The mask 0xFFFF sets all 16 item bits, 1U << 0 to 1U << 15, and the seconds take 11
    // characters with their sign. The extra byte is for the terminating zero.
    char exact[kEventLineSize + 1];
    EXPECT_FALSE(formatEventLine(exact, sizeof exact, widest, kMaxEventSeq).empty());
    // Too small a buffer gives no line at all, never a cut one.
    char small[40];
    // The full line takes 81 characters, line feed included; a plain cut to 39 and a zero would
    // end in "port=2 e".
    EXPECT_EQ(formatEventLine(small, sizeof small, cases[0].event, 7), "");
}

// Being readable is not enough for a line to be taken: seq=0099 has a clear value, but the
// formatter would write 99. Likewise status=7 is taken beside overload and refused beside short.
// The date is not checked against the seconds, as the accepted rows with second 1 and a date in
// 2026 show.
TEST(EventLine, OnlyTheExactWrittenFormReadsBack) {
    const std::string good = "1797235201 2026-12-14 08:00:01 port=1 event=on cause=schedule seq=8\n";
    // The line is a std::string so that the row with a NUL byte keeps its full length; a char
    // pointer would end at that byte.
    struct Case {
        const char* what;
        std::string line;
        bool taken;
    } cases[] = {
        {"the written form", good, true},
        {"a fault with its status word", "1 2026-12-14 08:00:01 port=3 event=fault cause=overload status=7 seq=2\n", true},
        {"a 64-bit number", "1 2026-12-14 08:00:01 port=- event=start cause=restart seq=4294967296\n", true},
        {"the largest number", "1 2026-12-14 08:00:01 port=- event=start cause=restart seq=999999999999999999\n", true},
        {"a number past the largest", "1 2026-12-14 08:00:01 port=- event=start cause=restart seq=1000000000000000000\n", false},
        {"number 0", "1 2026-12-14 08:00:01 port=- event=start cause=boot seq=0\n", false},
        {"a number with a leading zero", "1 2026-12-14 08:00:01 port=- event=start cause=boot seq=0099\n", false},
        {"no line feed", good.substr(0, good.size() - 1), false},
        {"a carriage return", good.substr(0, good.size() - 1) + "\r\n", false},
        {"no time", "9 event=on seq=77\n", false},
        {"an unknown event", "1 2026-12-14 08:00:01 port=1 event=z cause=schedule seq=99\n", false},
        {"an unknown cause", "1 2026-12-14 08:00:01 port=1 event=on cause=whim seq=99\n", false},
        {"a status word that does not match the code", "1 2026-12-14 08:00:01 port=3 event=fault cause=short status=7 seq=2\n", false},
        {"a key the event does not carry", "1 2026-12-14 08:00:01 port=1 event=on cause=schedule rounds=1 seq=8\n", false},
        {"the key missing", "1 2026-12-14 08:00:01 port=1 event=detected cause=device seq=8\n", false},
        {"port 4", "1 2026-12-14 08:00:01 port=4 event=on cause=schedule seq=8\n", false},
        {"a one-digit month", "1 2026-1-14 08:00:01 port=1 event=on cause=schedule seq=8\n", false},
        {"two spaces", "1  2026-12-14 08:00:01 port=1 event=on cause=schedule seq=8\n", false},
        {"a NUL byte", std::string("1 2026-12-14 08:00:01 port=1 event=on cause=schedule") + '\0' + " seq=8\n", false},
        {"an unknown item", "1 2026-12-14 08:00:01 port=- event=reload cause=request items=port_enable,colour seq=3\n", false},
        {"items out of order", "1 2026-12-14 08:00:01 port=- event=reload cause=request items=port_mode,port_enable seq=3\n",
         false},
        {"a trailing field", "1 2026-12-14 08:00:01 port=1 event=on cause=schedule seq=8 x\n", false},
    };
    for (const Case& c : cases) {
        PowerEvent e{};
        uint64_t seq = 0;
        EXPECT_EQ(parseEventLine(c.line, e, seq), c.taken) << c.what;
    }
}
