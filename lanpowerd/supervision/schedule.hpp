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

// At the first call in a new minute (sched_last_minute), sets port_sched_on and
// port_sched_reboot of every port with port_enable 2 from its record and stamps a record with
// now's second key when a port's reboot flag changes. Other ports keep their flags.
void scheduleCheck(Lanpower& lp, timing::WeekTime now);
