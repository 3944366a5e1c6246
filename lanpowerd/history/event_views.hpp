// What the poll tick and the reload hand the power-event detection: what they read and decided,
// and the causes behind the decisions, which only this layer sees side by side.
#pragma once
#include <cstdint>

#include "lanpowerd/core/records.hpp"
#include "lanpowerd/history/event_detection.hpp"
#include "lanpowerd/supervision/port_decision.hpp"
#include "platform/clock.hpp"
#include "pse/register_access.hpp"

// What a poll tick noted on the way besides the records.
struct TickFacts {
    PdAccessCounts before;    // the register access counts at the start of the tick
    bool first_pass;          // no power decision had been taken before this tick's
    bool temperature_failed;  // the temperature register gave its failure value
    bool ports_polled;        // the port pass ran
};

// Adds the events of a tick, after its port pass, to watch.
void noteTickEvents(EventWatch& watch, const Lanpower& lp, const timing::WallClock& clock, const TickFacts& facts);

// The stored settings as they were before a reload.
struct SettingsBefore {
    PoeConfig config;
    PowerSchedule sched[kSchedules];
};

SettingsBefore settingsBefore(const Lanpower& lp);

// Adds the events of a reload, after its chip programming, to watch: what changed and which
// ports the reload switched, at the clock's reading now.
void noteReloadEvents(EventWatch& watch, const Lanpower& lp, const SettingsBefore& before);

// The history's cause of a power decision's reason.
EventCause causeOf(OffReason reason);
