// One poll tick of the daemon: every operation of the two-second pass, in order, under the
// timer lock.
#pragma once
#include <cstdint>

#include "lanpowerd/core/records.hpp"
#include "lanpowerd/history/power_history.hpp"

// Creates /tmp/poe_timer_lock, runs the pass, copies poe_config into poe_config_prev and
// removes the lock; the lock exists for exactly that span. The tick's power events go into
// history, and its file is rewritten only when there are any.
void pollTick(Lanpower& lp, PowerHistory& history);

// The pass's publishing step after its register pass: the supply voltage (read and published),
// the status lists, the usage level and the snapshot of the tick's clock reading seconds, which
// names event_seq, the newest line the event history's file holds.
void publishTickStatus(Lanpower& lp, int64_t seconds, uint64_t event_seq);
