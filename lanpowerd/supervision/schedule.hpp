// Weekly power schedules: once a minute, which schedule records have an on-window and which
// are at a reboot minute, handed to the scheduled ports.
#pragma once
#include <cstdint>

#include "lanpowerd/core/records.hpp"
#include "platform/clock.hpp"

// What one schedule record says at one minute of the week.
struct ScheduleFlags {
    uint8_t active;      // an on-window holds the minute, or an always-on entry exists
    uint8_t reboot_now;  // the minute is one of the record's reboot minutes
};

// The flags of record s at week key key. Modes 1 and 2 open a window from start (inclusive) to
// end (exclusive); modes 2 and 4 mark their reboot minute, whatever the window; mode 4 is
// active all week; any other mode is an unused entry.
ScheduleFlags evaluateSchedule(const PowerSchedule& s, uint16_t key);

// The record a port follows, or nullptr when its index names none.
const PowerSchedule* portSchedule(const Lanpower& lp, int port);

// A reboot hold keeps its ports off for this many seconds of the daemon's tick count.
constexpr uint32_t kRebootHoldSeconds = 30;
// A record's reboot minute starts no new hold within this many seconds after the last one began.
constexpr uint32_t kRebootQuietSeconds = 60;

// Seconds from then to now on the daemon's tick count, which runs 0 .. 86399 and starts again.
uint32_t ticksSince(uint32_t now, uint32_t then);

// In every call, with tick the daemon's tick count (tick_seconds): clears both schedule flags of
// every port that does not follow a schedule (port_enable other than 2), so a port taken out of
// schedule mode in its reboot minute keeps no reboot flag; ends each record's running hold 30
// seconds after it began and its quiet time after 60. Then, at the first call in a new minute
// of the wall clock (sched_last_minute), sets port_sched_on and port_sched_reboot of every port
// with port_enable 2 from its record and stamps a record with now's second key when a port's
// reboot flag changes; a flag that comes up begins the record's hold at tick unless the quiet
// time of the last one still runs. A step of the wall clock therefore neither ends a hold nor
// begins a second one for the same reboot minute.
void scheduleCheck(Lanpower& lp, timing::WeekTime now, uint32_t tick);
