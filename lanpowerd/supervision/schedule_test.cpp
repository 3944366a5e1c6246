// Weekly schedules with the time passed in: keys, window edges, entry modes, reboot stamps, the
// once-a-minute evaluation and the reboot hold on the tick count.
#include "lanpowerd/supervision/schedule.hpp"

#include <gtest/gtest.h>

#include <array>
#include <ctime>
#include <initializer_list>
#include <vector>

namespace {

// The decimal digits read day, hour, minute, so plain numeric order is the order within the week,
// with gaps: Monday 08:59 is 10859 and the next minute is 10900. The largest key, Saturday 23:59,
// is 62359 and still fits 16 bits.
constexpr uint16_t key(int wday, int hour, int minute) {
    return static_cast<uint16_t>(wday * 10000 + hour * 100 + minute);
}

// Goes through timing::weekTime, so the passes use the real key derivation, while key() works the
// number out independently; the expectations compare the two.
timing::WeekTime at(int wday, int hour, int minute, int second = 0) {
    std::tm t{};
    t.tm_wday = wday;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return timing::weekTime(t);
}

// The tick count of a daemon started on Sunday 00:00 whose clock never stepped: seconds of the day.
uint32_t dayTicks(const timing::WeekTime& t) {
    // The modulo drops the day digit: Monday 12:00:10 has second key 1120010, which leaves 120010,
    // and that becomes 12 * 3600 + 0 * 60 + 10 = 43210 ticks.
    const uint32_t hhmmss = t.second_key % 1000000;
    return hhmmss / 10000 * 3600 + hhmmss / 100 % 100 * 60 + hhmmss % 100;
}

// A pass at now, with the tick count that goes with it unless given.
void check(Lanpower& lp, const timing::WeekTime& now) { scheduleCheck(lp, now, dayTicks(now)); }
// Taking the tick separately lets a test step the wall clock while the tick count runs on.
void check(Lanpower& lp, const timing::WeekTime& now, uint32_t tick) { scheduleCheck(lp, now, tick); }

// Each entry is mode, start, end, reboot, stored in list order. Entries not given stay all zero,
// and mode 0 is unused, so they add no flag. The list must not hold more than kScheduleEntries
// entries, as nothing here checks it.
PowerSchedule schedule(std::initializer_list<std::array<int, 4>> entries) {
    PowerSchedule s{};
    int e = 0;
    for (const auto& [mode, start, end, reboot] : entries) {
        s.sched_mode[e] = static_cast<uint8_t>(mode);
        s.sched_start[e] = static_cast<uint16_t>(start);
        s.sched_end[e] = static_cast<uint16_t>(end);
        s.sched_reboot[e] = static_cast<uint16_t>(reboot);
        ++e;
    }
    return s;
}

TEST(WeekKeys, FromLocalTime) {
    EXPECT_EQ(at(1, 8, 30).week_key, 10830);
    EXPECT_EQ(at(6, 23, 59).week_key, 62359);
    EXPECT_EQ(at(6, 23, 59, 59).second_key, 6235959U);
    EXPECT_EQ(at(0, 0, 0).second_key, 0U);
    EXPECT_EQ(at(1, 8, 30, 40).second_key, 1083040U);
}

TEST(EvaluateSchedule, FollowsTheEntryModesAndWindowEdges) {
    const PowerSchedule monday = schedule({{1, key(1, 8, 0), key(1, 18, 0), 0}});
    const PowerSchedule empty_window = schedule({{1, key(1, 8, 0), key(1, 8, 0), 0}});
    // Start 62200 is above end 200, so no key can satisfy start <= key < end.
    const PowerSchedule over_week_end = schedule({{1, key(6, 22, 0), key(0, 2, 0), 0}});
    const PowerSchedule always = schedule({{4, key(1, 8, 0), key(1, 9, 0), key(3, 3, 0)}});
    const PowerSchedule reboot_outside = schedule({{2, key(1, 8, 0), key(1, 18, 0), key(2, 3, 0)}});
    // The window and, in the last two entries, the reboot minute both match the tested key 10800,
    // so only the mode can keep the flags down.
    const PowerSchedule unused = schedule({{0, 0, 62359, 0}, {3, 0, 62359, key(1, 8, 0)}, {5, 0, 62359, key(1, 8, 0)}});
    struct Case {
        const char* what;
        const PowerSchedule* s;
        uint16_t key;
        ScheduleFlags flags;
    } cases[] = {
        {"before the window", &monday, key(1, 7, 59), {0, 0}},
        {"window opens", &monday, key(1, 8, 0), {1, 0}},
        {"last minute inside", &monday, key(1, 17, 59), {1, 0}},
        {"end minute is outside", &monday, key(1, 18, 0), {0, 0}},
        {"same time, another day", &monday, key(2, 9, 0), {0, 0}},
        {"start equals end", &empty_window, key(1, 8, 0), {0, 0}},
        {"over the week's end, Saturday", &over_week_end, key(6, 23, 0), {0, 0}},
        {"over the week's end, Sunday", &over_week_end, key(0, 1, 0), {0, 0}},
        {"mode 4 outside its start and end", &always, key(5, 12, 0), {1, 0}},
        {"mode 4 reboot minute", &always, key(3, 3, 0), {1, 1}},
        {"mode 2 reboot outside its window", &reboot_outside, key(2, 3, 0), {0, 1}},
        {"unused modes", &unused, key(1, 8, 0), {0, 0}},
    };
    for (const Case& c : cases) {
        const ScheduleFlags f = evaluateSchedule(*c.s, c.key);
        EXPECT_EQ(f.active, c.flags.active) << c.what;
        EXPECT_EQ(f.reboot_now, c.flags.reboot_now) << c.what;
    }
}

class ScheduleCheck : public ::testing::Test {
protected:
    // Also called by hand to set up each case of the hold test, so it must work on a cleared lp.
    // The second entry of record 0 has start and end 0, an empty window, and so adds nothing but
    // its reboot minute.
    void SetUp() override {
        // Record 0: Monday 08:00 to 18:00 with reboot minutes Monday 12:00 and 12:01.
        lp.pwr_sched[0] = schedule({{2, key(1, 8, 0), key(1, 18, 0), key(1, 12, 0)}, {2, 0, 0, key(1, 12, 1)}});
        // Record 1: always on, reboot minute Sunday 00:00.
        lp.pwr_sched[1] = schedule({{4, 0, 0, key(0, 0, 0)}});
        lp.poe_config.port_enable[0] = 2;
        lp.poe_config.port_sched_index[0] = 0;
    }
    Lanpower lp{};
};

TEST_F(ScheduleCheck, EvaluatesOncePerMinute) {
    check(lp, at(1, 7, 59, 58));
    EXPECT_EQ(lp.poe_config.port_sched_on[0], 0);
    EXPECT_EQ(lp.sched_last_minute, key(1, 7, 59));
    // A change within the evaluated minute is not seen until the next minute.
    lp.pwr_sched[0].sched_mode[0] = 4;
    // The week key is still 10759, equal to sched_last_minute, so the pass returns before
    // evaluating; mode 4 would otherwise have switched the port on.
    check(lp, at(1, 7, 59, 59));
    EXPECT_EQ(lp.poe_config.port_sched_on[0], 0);
    // Back to mode 2, so that the port coming on at 08:00 is due to the window opening and not to
    // an always-on entry.
    lp.pwr_sched[0].sched_mode[0] = 2;
    check(lp, at(1, 8, 0, 1));
    EXPECT_EQ(lp.poe_config.port_sched_on[0], 1);
}

TEST_F(ScheduleCheck, ConsecutiveRebootMinutesKeepTheFlagAndTheFirstStamp) {
    check(lp, at(1, 11, 59, 30));
    EXPECT_EQ(lp.poe_config.port_sched_reboot[0], 0);
    check(lp, at(1, 12, 0, 1));
    EXPECT_EQ(lp.poe_config.port_sched_reboot[0], 1);
    EXPECT_EQ(lp.pwr_sched[0].sched_reboot_stamp, 1120001U);
    // The second entry takes over from the first at 12:01, so the port's flag goes from 1 to 1. A
    // stamp is written when a port's flag changes, hence none here.
    check(lp, at(1, 12, 1, 1));
    EXPECT_EQ(lp.poe_config.port_sched_reboot[0], 1);
    EXPECT_EQ(lp.pwr_sched[0].sched_reboot_stamp, 1120001U) << "not renewed";
    check(lp, at(1, 12, 2, 1));
    EXPECT_EQ(lp.poe_config.port_sched_reboot[0], 0);
    EXPECT_EQ(lp.pwr_sched[0].sched_reboot_stamp, 1120201U) << "stamped again when the flag drops";
}

// The hold begins with the reboot flag at tick 1000 (12:00:10). Each case then passes on with
// the wall clock and the tick count as given: a step of the clock moves only the first.
TEST_F(ScheduleCheck, TheRebootHoldRunsThirtyTicksAndItsMinuteStartsNoOtherWithinSixty) {
    struct Pass { timing::WeekTime at; uint32_t tick; };
    // Elapsed ticks decide each case. At 1044 the hold is over (44 >= 30) but the quiet time still
    // runs (44 < 60), so the flag coming up again begins nothing. At 1060 the quiet time is ended
    // earlier in the same pass, so the flag begins a new hold. Across the turn of the day, tick 29
    // gives 29 + 86400 - 1000 = 85429 elapsed, not a negative number.
    struct Case { const char* what; std::vector<Pass> after; uint8_t running; uint32_t began; } cases[] = {
        {"within the hold", {{at(1, 12, 0, 39), 1029}}, 1, 1000},
        {"30 ticks on", {{at(1, 12, 0, 40), 1030}}, 0, 1000},
        {"the clock stepped forward 25 s", {{at(1, 12, 0, 37), 1002}, {at(1, 12, 0, 59), 1024}}, 1, 1000},
        {"the clock stepped back behind the start", {{at(1, 12, 0, 4), 1002}}, 1, 1000},
        {"out of the minute and into it again", {{at(1, 11, 59, 58), 1002}, {at(1, 12, 0, 0), 1004}}, 1, 1000},
        {"over, then into the minute again within 60 ticks",
         {{at(1, 12, 0, 40), 1030}, {at(1, 11, 59, 50), 1032}, {at(1, 12, 0, 2), 1044}, {at(1, 12, 0, 30), 1058}}, 0,
         1000},
        {"into the minute again 60 ticks on: a new hold",
         {{at(1, 12, 0, 40), 1030}, {at(1, 11, 59, 50), 1032}, {at(1, 12, 0, 20), 1060}}, 1, 1060},
        {"over across the tick count's turn of the day", {{at(1, 12, 0, 40), 86398}, {at(1, 12, 0, 42), 29}}, 0, 1000},
    };
    for (const auto& c : cases) {
        // All cases share one fixture object, so the flags, the last minute and the hold of the
        // previous case must be cleared first.
        lp = Lanpower{};
        SetUp();
        // Evaluates the minute before with the flag down, so that the next pass sees it change
        // from 0 to 1, which is what begins a hold.
        check(lp, at(1, 11, 59, 58), 996);
        check(lp, at(1, 12, 0, 10), 1000);
        ASSERT_EQ(lp.pwr_sched[0].hold_running, 1) << "the flag coming up begins a hold";
        for (const Pass& p : c.after) check(lp, p.at, p.tick);
        EXPECT_EQ(lp.pwr_sched[0].hold_running, c.running) << c.what;
        // hold_began keeps its value after the hold ends and changes only when another begins, so
        // it tells a new hold from the old one.
        EXPECT_EQ(lp.pwr_sched[0].hold_began, c.began) << c.what;
    }
}

TEST_F(ScheduleCheck, SundayMidnightIsFirstEvaluatedAtOneMinutePast) {
    lp.poe_config.port_sched_index[0] = 1;
    check(lp, at(0, 0, 0, 10));
    EXPECT_EQ(lp.poe_config.port_sched_on[0], 0) << "key 0 counts as evaluated";
    EXPECT_EQ(lp.poe_config.port_sched_reboot[0], 0) << "so its reboot minute is missed";
    // Key 1 differs from the initial sched_last_minute of 0, so this pass evaluates: mode 4 gives
    // the on flag, but reboot key 0 no longer matches.
    check(lp, at(0, 0, 1, 0));
    EXPECT_EQ(lp.poe_config.port_sched_on[0], 1);
    EXPECT_EQ(lp.poe_config.port_sched_reboot[0], 0);
}

TEST_F(ScheduleCheck, OnlyScheduledPortsTakeTheFlagsFromTheirRecord) {
    // Port 1 follows record 1 (always on) but is plain enabled; port 2 follows record 1 and is
    // scheduled; port 3 names no record.
    lp.poe_config.port_enable[1] = 1;
    lp.poe_config.port_sched_index[1] = 1;
    lp.poe_config.port_sched_reboot[1] = 1;  // left over from when it was scheduled
    lp.poe_config.port_enable[2] = 2;
    lp.poe_config.port_sched_index[2] = 1;
    lp.poe_config.port_enable[3] = 2;
    // Valid indexes are 0 to 3, so 4 is the first that names no record. Both flags are preset to 1
    // to show that the evaluation clears them.
    lp.poe_config.port_sched_index[3] = 4;
    lp.poe_config.port_sched_on[3] = 1;
    lp.poe_config.port_sched_reboot[3] = 1;
    check(lp, at(1, 9, 0, 0));
    EXPECT_EQ(lp.poe_config.port_sched_on[0], 1);
    EXPECT_EQ(lp.poe_config.port_sched_on[1], 0);
    EXPECT_EQ(lp.poe_config.port_sched_reboot[1], 0) << "a port out of schedule mode keeps no flag";
    EXPECT_EQ(lp.poe_config.port_sched_on[2], 1);
    EXPECT_EQ(lp.poe_config.port_sched_on[3], 0);
    EXPECT_EQ(lp.poe_config.port_sched_reboot[3], 0);
    // Port 3's reboot flag did change, from 1 to 0, but without a record there is nothing to
    // stamp, and port 1's flag is cleared before the evaluation, where no stamp is written.
    for (const PowerSchedule& s : lp.pwr_sched) EXPECT_EQ(s.sched_reboot_stamp, 0U) << "no record stamped";

    // A changed index (with the reload's sched_last_minute 0) takes effect at the next evaluation.
    lp.poe_config.port_sched_index[0] = 1;
    lp.sched_last_minute = 0;
    // Tuesday lies outside record 0's Monday window, so port 0 can only be on through record 1.
    check(lp, at(2, 9, 0, 0));
    EXPECT_EQ(lp.poe_config.port_sched_on[0], 1);
    lp.poe_config.port_sched_index[2] = 0;
    // No reset of sched_last_minute is needed this time, as 09:01 is a new minute; port 2 now
    // follows record 0 and goes off.
    check(lp, at(2, 9, 1, 0));
    EXPECT_EQ(lp.poe_config.port_sched_on[2], 0);
}

}  // namespace
