// The status snapshot /tmp/poe_status.json: everything the status lists say, and the per-port
// settings and decisions behind them, from one poll tick in one file that is replaced whole.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lanpowerd/core/records.hpp"

// Big enough for the snapshot whatever the records hold (about 1.4 kB at the widest).
constexpr std::size_t kStatusJsonSize = 2048;

// Formats the snapshot of one poll tick as one line of JSON and a line feed into out (size
// bytes): the tick's wall-clock time in seconds, the chip readings and per port the chip state,
// the measurements, the settings, the alive result, the schedule flags and the power decision.
// Floats carry two decimals like the lists; a float that is not a finite number is null. Last
// comes event_seq, the sequence number of the newest line of /tmp/poe_events. Gives
// the empty text when out is too small for the whole snapshot, never a cut one.
std::string_view formatStatusJson(char* out, std::size_t size, int64_t time_s, const PseStatus& status,
                                  const PoeConfig& config, const AliveState& alive, uint64_t event_seq);

// Replaces /tmp/poe_status.json with the snapshot of this tick; called after the lists.
void publishStatusJson(int64_t time_s, const PseStatus& status, const PoeConfig& config, const AliveState& alive,
                       uint64_t event_seq);
