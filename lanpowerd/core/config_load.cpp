// The daemon's settings read from the configuration store, and the snapshots taken of them.
#include "lanpowerd/core/config_load.hpp"

#include <cstdio>

#include "apmib/items.hpp"

namespace {

// The store items in the order they are read. Stops at the first failure and gives the id that
// failed; 0 when all were read.
int readItems(Lanpower& lp, StoreGet storeGet) {
    int failed = 0;
    auto get = [&](int id, void* value) {
        if (storeGet(id, value)) return true;
        failed = id;
        return false;
    };
    PoeConfig& c = lp.poe_config;
    if (!get(apmib::kItemPoeAdmin, &c.poe_admin)) return failed;
    if (!get(apmib::kItemPoeReg7eFlag, &c.poe_reg7e_flag)) return failed;
    if (!get(apmib::kItemPoeLimitMode, &c.poe_limit_mode)) return failed;
    if (!get(apmib::kItemPortEnable, c.port_enable)) return failed;
    if (!get(apmib::kItemPortMode, c.port_mode)) return failed;
    if (!get(apmib::kItemPortAlloc, c.port_alloc)) return failed;
    if (!get(apmib::kItemPortPriority, c.port_priority)) return failed;
    for (int p = 0; p < kPorts; ++p)
        if (!get(apmib::kItemPortDescBase + p, c.port_desc[p])) return failed;
    if (!get(apmib::kItemAliveEnable, c.alive_enable)) return failed;
    if (!get(apmib::kItemAliveInterval, c.alive_interval)) return failed;
    if (!get(apmib::kItemPortAliveRetry, c.port_alive_retry)) return failed;
    if (!get(apmib::kItemPortAliveAction, c.port_alive_action)) return failed;
    if (!get(apmib::kItemPortAliveReboot, c.port_alive_reboot)) return failed;
    for (int p = 0; p < kPorts; ++p)
        if (!get(apmib::kItemPortAliveIpBase + p, &c.port_alive_ip[p])) return failed;
    if (!get(apmib::kItemPortSchedIndex, c.port_sched_index)) return failed;
    for (int k = 0; k < kSchedules; ++k) {
        PowerSchedule& s = lp.pwr_sched[k];
        if (!get(apmib::kItemSchedModeBase + k, s.sched_mode)) return failed;
        if (!get(apmib::kItemSchedStartBase + k, s.sched_start)) return failed;
        if (!get(apmib::kItemSchedEndBase + k, s.sched_end)) return failed;
        if (!get(apmib::kItemSchedRebootBase + k, s.sched_reboot)) return failed;
    }
    return 0;
}

// One line on the error stream for a load that stopped at item id.
void reportMissingItem(int id) {
    const apmib::Item* item = apmib::findItem(id);
    const char* field = item != nullptr ? item->field : "?";
    if (item != nullptr && item->index >= 0)
        std::fprintf(stderr, "poeConfigInit: store item %d (%s[%d]) could not be read; the load stopped there\n", id,
                     field, item->index);
    else
        std::fprintf(stderr, "poeConfigInit: store item %d (%s) could not be read; the load stopped there\n", id, field);
}

}  // namespace

bool loadConfigItems(Lanpower& lp, StoreGet get) {
    if (const int failed = readItems(lp, get); failed != 0) {
        reportMissingItem(failed);
        return false;
    }
    return true;
}

void takeStartSnapshot(Lanpower& lp) {
    lp.poe_config_prev = lp.poe_config;
    for (int i = 0; i < kPorts; ++i)
        lp.poe_config_prev.port_off[i] = lp.poe_config.port_off[i] == 0 ? 1 : 0;
}

void markAliveReload(Lanpower& lp) {
    // The probes to end are the daemon's own, by port; the address they probed is not needed.
    for (int i = 0; i < kPorts; ++i) lp.alive_state.config_change[i] = 1;
}
