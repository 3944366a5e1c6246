// The daemon's records at start and on reload: reset, load from the configuration store,
// reload on request, and the snapshot rules of poe_config_prev.
#pragma once
#include "lanpowerd/core/chip_init.hpp"
#include "lanpowerd/core/records.hpp"

// A configuration store read: copies item id into value; nonzero on success (apmib_get).
using StoreGet = int (*)(int id, void* value);

// The store calls of a reload: reopen the store, then read items. The daemon's are kStore.
struct StoreAccess {
    int (*reinit)();
    StoreGet get;
};

// apmib_reinit and apmib_get.
extern const StoreAccess kStore;

// Prints "initData" and zeroes poe_config, poe_config_prev, pse_status, alive_state, the four
// schedule records and report_store, in that order. The tick counters, sched_last_minute and
// opmode_written are left alone.
void initData(Lanpower& lp);

// Prints "poeConfigInit" and reads the 37 store items into poe_config and the schedule records.
// The first failed read stops the load: what was read keeps its new value, the rest its old one,
// the configuration-time files are not published, and one line on the error stream names the
// item. Runtime fields are never written.
void poeConfigInit(Lanpower& lp, StoreGet get);

// The first snapshot at start: a copy of poe_config with every port_off inverted, so that the
// first power decision sees every port as changed.
void takeStartSnapshot(Lanpower& lp);

// Marks every port's alive check as changed by a reload and keeps the address it probed before.
void markAliveReload(Lanpower& lp);

// A reload with the store already reopened: clears pse_status and sched_last_minute, reloads,
// marks the alive checks, reprograms what changed on the chip (everything, when the chip still
// lacks its start-up initialisation), then takes the snapshot.
void reloadConfig(Lanpower& lp, StoreGet get, const ChipIo& chip = kChipIo);

// Once a second: when /tmp/poe_reinit exists, reopens the store and reloads, and then removes the
// file unless it was written again meanwhile. Without a request, retries a start-up
// initialisation that has not reached the chip yet.
void reloadCheck(Lanpower& lp, const StoreAccess& store = kStore, const ChipIo& chip = kChipIo);
