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

// A reboot hold lasts while the second key is less than this above the record's stamp.
constexpr uint32_t kRebootHoldSeconds = 30;

// In every call: clears both schedule flags of every port that does not follow a schedule
// (port_enable other than 2), so a port taken out of schedule mode in its reboot minute keeps no
// reboot flag; and marks each record's reboot hold over (reboot_hold_over) once now is 30
// seconds or more past its stamp, or behind it (the clock was stepped back), so its ports are not
// switched off again when the clock passes the stamp anew. Then, at the first call in a new
// minute (sched_last_minute), sets port_sched_on and port_sched_reboot of every port with
// port_enable 2 from its record and stamps a record with now's second key, its hold not over,
// when a port's reboot flag changes.
void scheduleCheck(Lanpower& lp, timing::WeekTime now);
