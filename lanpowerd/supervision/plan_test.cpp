// The week ahead from stores and start times: the changes the daemon's decision code gives, and
// the findings. Board local time is UTC here; 2026-12-14 is a Monday.
#include "lanpowerd/supervision/plan.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

// The assignment runs during static initialization, before the first test starts, and the comma
// expression always yields true. The overwrite argument 1 replaces a TZ inherited from the shell,
// and tzset makes the C library take it up.
const bool kUtc = (setenv("TZ", "UTC0", 1), tzset(), true);

// Turns a "YYYY-MM-DD HH:MM:SS" text into seconds since the epoch. timegm reads the fields as UTC,
// which agrees with the zone set above. strptime's result is not looked at, so the text must match
// the format.
int64_t at(const char* local) {
    std::tm t{};
    strptime(local, "%Y-%m-%d %H:%M:%S", &t);
    return static_cast<int64_t>(timegm(&t));
}

// A minute of the week as one decimal number, Sunday being day 0: Monday 08:00 is 1 * 10000 + 8 *
// 100 + 0 = 10800. No range is checked, which lets the findings test build keys that name no
// minute, such as key(1, 24, 0) = 12400. Sunday 00:00 gives 0, the same value an untouched field
// holds.
constexpr int key(int wday, int hour, int minute) { return wday * 10000 + hour * 100 + minute; }

// Builds a configuration by chained calls on a zeroed Lanpower. Each setter returns the same
// object, and the case tables copy the finished one, so rows share no state.
struct Store {
    Lanpower lp{};
    // With poe_admin left at 0 every port would be off for the admin reason, whatever the row sets
    // up.
    Store() { lp.poe_config.poe_admin = 1; }
    // Sets the ports from port 0 upwards; a shorter list leaves the remaining ports unchanged, and
    // neither list may be longer than the number of ports. Without an index list every port
    // follows record 0.
    Store& ports(std::initializer_list<int> enable, std::initializer_list<int> index = {0, 0, 0, 0}) {
        int i = 0;
        for (int e : enable) lp.poe_config.port_enable[i++] = static_cast<uint8_t>(e);
        i = 0;
        for (int k : index) lp.poe_config.port_sched_index[i++] = static_cast<uint8_t>(k);
        return *this;
    }
    // Fills entry e of record k. In these tests mode 1 is a window, 2 a window with a reboot
    // minute, 4 always on with a reboot minute, and 0 an empty entry.
    Store& entry(int k, int e, int mode, int start, int end, int reboot) {
        PowerSchedule& s = lp.pwr_sched[k];
        s.sched_mode[e] = static_cast<uint8_t>(mode);
        // Keys are stored in 16 bits. The largest real one, Saturday 23:59 = 62359, fits; a number
        // above 65535 would wrap.
        s.sched_start[e] = static_cast<uint16_t>(start);
        s.sched_end[e] = static_cast<uint16_t>(end);
        s.sched_reboot[e] = static_cast<uint16_t>(reboot);
        return *this;
    }
};

// These words differ from offReasonWord's: kNone is "-" here. The alive check's reason falls to
// "other", which no expected list contains, so a plan that named it would fail its row.
const char* word(OffReason c) {
    switch (c) {
    case OffReason::kNone: return "-";
    case OffReason::kAdmin: return "admin";
    case OffReason::kDisabled: return "disabled";
    case OffReason::kSchedule: return "schedule";
    case OffReason::kRebootMinute: return "reboot-minute";
    default: return "other";
    }
}

// "port 1 off schedule" for each port at the start, then "1 Mon 08:00:00 on schedule" per change.
std::vector<std::string> plan(const Store& s, const char* from, uint32_t hours) {
    // The span is given in seconds: the longest one used, 168 hours, is 604800.
    PlanWalk walk(s.lp, at(from), hours * 3600);
    std::vector<std::string> lines;
    char line[80];
    for (int i = 0; i < kPorts; ++i) {
        std::snprintf(line, sizeof line, "port %d %s %s", i, walk.onAtStart(i) ? "on" : "off", word(walk.causeAtStart(i)));
        lines.push_back(line);
    }
    PlanChange c{};
    // next fills c and returns false when the span holds no further change. Lines are kept in the
    // order the walk gives them, so the expected lists also fix the order of ports switching in
    // the same second, as with ports 0 and 2 on a shared record.
    while (walk.next(c)) {
        const time_t t = static_cast<time_t>(c.seconds);
        std::tm l{};
        gmtime_r(&t, &l);
        char when[24];
        // Only weekday and time are printed. That names a single moment as long as a plan covers
        // no more than a week, the longest span in the table.
        std::strftime(when, sizeof when, "%a %H:%M:%S", &l);
        std::snprintf(line, sizeof line, "%d %s %s %s", c.port, when, c.on ? "on" : "off", word(c.cause));
        lines.push_back(line);
    }
    return lines;
}

// Comparing one text instead of two vectors checks content, order and count together, and a
// failure shows the differing lines.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

// Each row is walked from its start time and compared line by line. In the first, the start at
// 07:59:30 has key 10759, below the window's 10800, so port 0 begins off; it goes on at 08:00:00
// and off at 18:00:00, because the end minute no longer belongs to the window.
TEST(PlanWalk, ChangesFromStoresAndStartTimes) {
    ASSERT_TRUE(kUtc);
    const int mon8 = key(1, 8, 0), mon18 = key(1, 18, 0);
    struct Case {
        const char* what;
        Store store;
        const char* from;
        uint32_t hours;
        // One line per port comes first, then the changes. In the row starting at 12:00:45 the
        // hold would run to 12:01:15, but the window closes at 12:01:00, so the port stays off
        // until the second window opens at 12:05:00, and that change carries "schedule" rather
        // than "reboot-minute".
        std::vector<std::string> expected;
    } cases[] = {
        {"a window opens and closes; port_enable 1 and 0 stay as they are",
         Store().ports({2, 1, 0, 1}).entry(0, 0, 1, mon8, mon18, 0), "2026-12-14 07:59:30", 24,
         {"port 0 off schedule", "port 1 on -", "port 2 off disabled", "port 3 on -", "0 Mon 08:00:00 on schedule",
          "0 Mon 18:00:00 off schedule"}},
        {"the whole week: the same window again a week later is past the span",
         Store().ports({2, 1, 1, 1}).entry(0, 0, 1, mon8, mon18, 0), "2026-12-14 07:59:30", 168,
         {"port 0 off schedule", "port 1 on -", "port 2 on -", "port 3 on -", "0 Mon 08:00:00 on schedule",
          "0 Mon 18:00:00 off schedule"}},
        {"over the week's end: Sunday 00:00 is evaluated in a running week",
         Store().ports({2, 0, 0, 0}).entry(0, 0, 1, key(0, 0, 0), key(0, 1, 0), 0).entry(0, 1, 1, key(6, 23, 0), key(6, 23, 59), 0),
         "2026-12-19 22:30:00", 3,
         {"port 0 off schedule", "port 1 off disabled", "port 2 off disabled", "port 3 off disabled",
          "0 Sat 23:00:00 on schedule", "0 Sat 23:59:00 off schedule", "0 Sun 00:00:00 on schedule",
          "0 Sun 01:00:00 off schedule"}},
        {"a start in the Sunday 00:00 minute first evaluates at 00:01, as the daemon",
         Store().ports({2, 0, 0, 0}).entry(0, 0, 1, key(0, 0, 0), key(0, 1, 0), 0), "2026-12-20 00:00:20", 2,
         {"port 0 off schedule", "port 1 off disabled", "port 2 off disabled", "port 3 off disabled",
          "0 Sun 00:01:00 on schedule", "0 Sun 01:00:00 off schedule"}},
        {"a reboot minute inside the window holds the port off for 30 seconds",
         Store().ports({2, 0, 0, 0}).entry(0, 0, 2, mon8, mon18, key(1, 12, 0)), "2026-12-14 07:00:00", 12,
         {"port 0 off schedule", "port 1 off disabled", "port 2 off disabled", "port 3 off disabled",
          "0 Mon 08:00:00 on schedule", "0 Mon 12:00:00 off reboot-minute", "0 Mon 12:00:30 on reboot-minute",
          "0 Mon 18:00:00 off schedule"}},
        {"a reboot minute outside the window changes nothing: the port is off",
         Store().ports({2, 0, 0, 0}).entry(0, 0, 2, mon8, mon18, key(1, 3, 0)), "2026-12-14 02:00:00", 7,
         {"port 0 off schedule", "port 1 off disabled", "port 2 off disabled", "port 3 off disabled",
          "0 Mon 08:00:00 on schedule"}},
        {"two consecutive reboot minutes hold only the first",
         Store().ports({2, 0, 0, 0}).entry(0, 0, 4, 0, 0, key(1, 12, 0)).entry(0, 1, 4, 0, 0, key(1, 12, 1)),
         "2026-12-14 11:00:00", 2,
         {"port 0 on -", "port 1 off disabled", "port 2 off disabled", "port 3 off disabled",
          "0 Mon 12:00:00 off reboot-minute", "0 Mon 12:00:30 on reboot-minute"}},
        {"a start inside the reboot minute holds from the start for 30 seconds",
         Store().ports({2, 0, 0, 0}).entry(0, 0, 4, 0, 0, key(3, 3, 0)), "2026-12-16 03:00:10", 1,
         {"port 0 off reboot-minute", "port 1 off disabled", "port 2 off disabled", "port 3 off disabled",
          "0 Wed 03:00:40 on reboot-minute"}},
        {"a start late in the reboot minute holds a full 30 seconds, past the minute's end",
         Store().ports({2, 0, 0, 0}).entry(0, 0, 4, 0, 0, key(3, 3, 0)), "2026-12-16 03:00:45", 1,
         {"port 0 off reboot-minute", "port 1 off disabled", "port 2 off disabled", "port 3 off disabled",
          "0 Wed 03:01:15 on reboot-minute"}},
        {"an on is named by what held the port off last: a reboot hold, then a closed window",
         Store().ports({2, 0, 0, 0}).entry(0, 0, 2, mon8, key(1, 12, 1), key(1, 12, 0)).entry(0, 1, 1, key(1, 12, 5), key(1, 13, 0), 0),
         "2026-12-14 12:00:45", 1,
         {"port 0 off reboot-minute", "port 1 off disabled", "port 2 off disabled", "port 3 off disabled",
          "0 Mon 12:05:00 on schedule", "0 Mon 13:00:00 off schedule"}},
        {"two ports sharing a record switch together; a port_enable 1 port on it is never rebooted",
         Store().ports({2, 1, 2, 0}, {1, 1, 1, 0}).entry(1, 0, 2, mon8, mon18, key(1, 9, 0)), "2026-12-14 07:00:00", 12,
         {"port 0 off schedule", "port 1 on -", "port 2 off schedule", "port 3 off disabled",
          "0 Mon 08:00:00 on schedule", "2 Mon 08:00:00 on schedule", "0 Mon 09:00:00 off reboot-minute",
          "2 Mon 09:00:00 off reboot-minute", "0 Mon 09:00:30 on reboot-minute", "2 Mon 09:00:30 on reboot-minute",
          "0 Mon 18:00:00 off schedule", "2 Mon 18:00:00 off schedule"}},
        {"poe_admin 0: every port off all along",
         [] { Store s; s.ports({2, 1, 1, 2}).entry(0, 0, 4, 0, 0, key(1, 9, 0)); s.lp.poe_config.poe_admin = 0; return s; }(),
         "2026-12-14 07:00:00", 168,
         {"port 0 off admin", "port 1 off admin", "port 2 off admin", "port 3 off admin"}},
        {"an index that names no record: off all along, no reboot",
         Store().ports({2, 0, 0, 0}, {5, 0, 0, 0}).entry(0, 0, 4, 0, 0, key(1, 9, 0)), "2026-12-14 07:00:00", 168,
         {"port 0 off schedule", "port 1 off disabled", "port 2 off disabled", "port 3 off disabled"}},
        {"a window across the week's end and an unused mode never hold",
         Store().ports({2, 0, 0, 0}).entry(0, 0, 1, key(6, 22, 0), key(0, 2, 0), 0).entry(0, 1, 3, 0, 62359, 0),
         "2026-12-19 21:00:00", 8,
         {"port 0 off schedule", "port 1 off disabled", "port 2 off disabled", "port 3 off disabled"}},
    };
    for (const Case& c : cases) EXPECT_EQ(joined(plan(c.store, c.from, c.hours)), joined(c.expected)) << c.what;
}

// A change at the span's end is past it; a plan of one hour ends there.
TEST(PlanWalk, SpanEndsBeforeItsLastMoment) {
    Store s;
    s.ports({2, 0, 0, 0}).entry(0, 0, 1, key(1, 8, 0), key(1, 18, 0), 0);
    // The span runs to exactly 08:00:00, the moment the window opens, so only the four start lines
    // remain.
    EXPECT_EQ(plan(s, "2026-12-14 07:00:00", 1).size(), 4u);
    // Starting one second later moves the end to 08:00:01, which brings the opening inside: four
    // start lines and one change.
    EXPECT_EQ(plan(s, "2026-12-14 07:00:01", 1).size(), 5u);
}

std::string findingsOf(const Store& s) {
    // The array keeps its contents between calls, but only the first n entries, written by this
    // call, are read.
    static PlanFinding found[kPlanMaxFindings];
    const int n = planFindings(s.lp, found);
    std::string text;
    // Both name tables are indexed by the enumerators' numeric values, so their order must follow
    // the enums, and a new kind or field needs its word here.
    const char* fields[] = {"start", "end", "reboot"};
    const char* kinds[] = {"index", "unused", "key", "never", "unfollowed"};
    char line[80];
    for (int i = 0; i < n; ++i) {
        const PlanFinding& f = found[i];
        // A finding about a record prints port=-1, and one about a port's index prints k=-1 and
        // e=-1. The value column holds the index for the latter and the entry's mode for the
        // others.
        std::snprintf(line, sizeof line, "%s port=%d k=%d e=%d %s value=%u key=%u end=%u\n",
                      kinds[static_cast<int>(f.kind)], f.port, f.record, f.entry, fields[static_cast<int>(f.field)],
                      static_cast<unsigned>(f.value), static_cast<unsigned>(f.key), static_cast<unsigned>(f.end));
        text += line;
    }
    return text;
}

// Expected texts hold one line per finding, in order. A window never holds when its start is not
// below its end, as with 62200 and 200. Unused modes are reported on record 2 although no port is
// enabled there, and index 200 is reported although port 1 is not scheduled.
TEST(PlanFindings, EachFinding) {
    struct Case {
        const char* what;
        Store store;
        std::string expected;
    } cases[] = {
        {"a sound schedule and empty entries: nothing",
         Store().ports({2, 0, 0, 0}).entry(0, 0, 2, key(1, 8, 0), key(1, 18, 0), key(1, 12, 0)), ""},
        {"start equals end", Store().ports({2, 0, 0, 0}).entry(0, 3, 1, key(1, 8, 0), key(1, 8, 0), 0),
         "never port=-1 k=0 e=3 start value=1 key=10800 end=10800\n"},
        {"across the week's end", Store().ports({2, 0, 0, 0}).entry(0, 0, 1, key(6, 22, 0), key(0, 2, 0), 0),
         "never port=-1 k=0 e=0 start value=1 key=62200 end=200\n"},
        {"mode 3 and 9 unused, mode 0 is the empty entry",
         Store().entry(2, 0, 3, 0, 1, 0).entry(2, 1, 9, 0, 1, 0).entry(2, 2, 0, 5, 1, 99999 % 65536),
         "unused port=-1 k=2 e=0 start value=3 key=0 end=0\nunused port=-1 k=2 e=1 start value=9 key=0 end=0\n"},
        {"keys that are no minute: minute 70, hour 24, minute 60 (a mode 1 reboot key is not looked at)",
         Store().ports({2, 0, 0, 0}).entry(0, 0, 2, key(1, 8, 70), key(1, 24, 0), key(6, 23, 60)).entry(0, 1, 1, key(1, 8, 0), key(1, 9, 0), 99),
         "key port=-1 k=0 e=0 start value=2 key=10870 end=0\nkey port=-1 k=0 e=0 end value=2 key=12400 end=0\n"
         "key port=-1 k=0 e=0 reboot value=2 key=62360 end=0\n"},
        {"an index that names no record", Store().ports({2, 1, 0, 0}, {4, 200, 0, 0}),
         "index port=0 k=-1 e=-1 start value=4 key=0 end=0\nindex port=1 k=-1 e=-1 start value=200 key=0 end=0\n"},
        {"reboot minutes on records no scheduled port follows (a port_enable 1 port does not count)",
         Store().ports({2, 1, 0, 0}, {0, 1, 1, 0}).entry(0, 0, 4, 0, 0, key(1, 3, 0)).entry(1, 5, 2, key(1, 8, 0), key(1, 9, 0), key(1, 3, 0))
             .entry(3, 0, 4, 0, 0, key(2, 3, 0)),
         "unfollowed port=-1 k=1 e=5 reboot value=2 key=10300 end=0\nunfollowed port=-1 k=3 e=0 reboot value=4 key=20300 end=0\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(findingsOf(c.store), c.expected) << c.what;
}

}  // namespace
