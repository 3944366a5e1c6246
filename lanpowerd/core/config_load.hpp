// The daemon's settings from the configuration store, and the snapshot rules of poe_config_prev.
#pragma once
#include "lanpowerd/core/records.hpp"

// A configuration store read: copies item id into value; nonzero on success (apmib_get).
using StoreGet = int (*)(int id, void* value);

// Reads the 37 store items into poe_config and the schedule records, in their order. The first
// failed read stops the load: what was read keeps its new value, the rest its old one, one line
// on the error stream names the item, and the result is false. Runtime fields are never written.
bool loadConfigItems(Lanpower& lp, StoreGet get);

// The first snapshot at start: a copy of poe_config with every port_off inverted, so that the
// first power decision sees every port as changed.
void takeStartSnapshot(Lanpower& lp);

// Marks every port's alive check as changed by a reload, for the kill step of its next pass.
void markAliveReload(Lanpower& lp);
