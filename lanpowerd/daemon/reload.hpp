// The daemon's records at start and on reload: reset, load from the configuration store with the
// configuration-time files, and the reload on request as the sequence it runs.
#pragma once
#include "lanpowerd/core/chip_init.hpp"
#include "lanpowerd/core/config_load.hpp"
#include "lanpowerd/core/records.hpp"

// The store calls of a reload: reopen the store, then read items. The daemon's are kStore.
struct StoreAccess {
    int (*reinit)();
    StoreGet get;
};

// apmib_reinit and apmib_get.
extern const StoreAccess kStore;

// Prints "initData" and zeroes poe_config, poe_config_prev, pse_status, alive_state, the four
// schedule records and report_store, in that order, then loads the usage history. The tick
// counters, sched_last_minute and opmode_written are left alone.
void initData(Lanpower& lp);

// Prints "poeConfigInit" and reads the 37 store items into poe_config and the schedule records;
// after a complete load, publishes the configuration-time files. A load stopped by a failed read
// publishes nothing (see loadConfigItems).
void poeConfigInit(Lanpower& lp, StoreGet get);

// A reload with the store already reopened: clears pse_status and sched_last_minute, reloads,
// marks the alive checks, reprograms what changed on the chip (everything, when the chip still
// lacks its start-up initialisation), takes what it switched off (takeProgrammedShutdown), then
// takes the snapshot.
void reloadConfig(Lanpower& lp, StoreGet get, const ChipIo& chip = kChipIo);

// After a reload's chip programming: every port it leaves in Shutdown (PoE off, the port
// disabled, or already off) counts as switched off for power control too (port_off 1, its field
// of opmode_written cleared), so the ports shown are those the register powers. Where the
// programming did not reach the chip, the failed access makes power control write the register.
void takeProgrammedShutdown(Lanpower& lp);

// Once a second: when a regular file stands at /tmp/poe_reinit, reopens the store and reloads,
// and then removes the file unless it was written again meanwhile. Anything else at the name is
// no request (see RequestFlag). Without a request, retries a start-up initialisation that has
// not reached the chip yet. Gives whether it reloaded.
bool reloadCheck(Lanpower& lp, const StoreAccess& store = kStore, const ChipIo& chip = kChipIo);
