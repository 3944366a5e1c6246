// Reset, load and reload of the daemon's records from the configuration store.
#include "lanpowerd/core/config_load.hpp"

#include <cstdio>

#include "apmib/apmib.h"
#include "apmib/items.hpp"
#include "lanpowerd/core/chip_init.hpp"
#include "lanpowerd/status/status_files.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace {

// The store items in the order they are read. Stops at the first failure.
bool readItems(Lanpower& lp, StoreGet get) {
    PoeConfig& c = lp.poe_config;
    if (!get(apmib::kItemPoeAdmin, &c.poe_admin)) return false;
    if (!get(apmib::kItemPoeReg7eFlag, &c.poe_reg7e_flag)) return false;
    if (!get(apmib::kItemPoeLimitMode, &c.poe_limit_mode)) return false;
    if (!get(apmib::kItemPortEnable, c.port_enable)) return false;
    if (!get(apmib::kItemPortMode, c.port_mode)) return false;
    if (!get(apmib::kItemPortAlloc, c.port_alloc)) return false;
    if (!get(apmib::kItemPortPriority, c.port_priority)) return false;
    for (int p = 0; p < kPorts; ++p)
        if (!get(apmib::kItemPortDescBase + p, c.port_desc[p])) return false;
    if (!get(apmib::kItemAliveEnable, c.alive_enable)) return false;
    if (!get(apmib::kItemAliveInterval, c.alive_interval)) return false;
    if (!get(apmib::kItemPortAliveRetry, c.port_alive_retry)) return false;
    if (!get(apmib::kItemPortAliveAction, c.port_alive_action)) return false;
    if (!get(apmib::kItemPortAliveReboot, c.port_alive_reboot)) return false;
    for (int p = 0; p < kPorts; ++p)
        if (!get(apmib::kItemPortAliveIpBase + p, &c.port_alive_ip[p])) return false;
    if (!get(apmib::kItemPortSchedIndex, c.port_sched_index)) return false;
    for (int k = 0; k < kSchedules; ++k) {
        PowerSchedule& s = lp.pwr_sched[k];
        if (!get(apmib::kItemSchedModeBase + k, s.sched_mode)) return false;
        if (!get(apmib::kItemSchedStartBase + k, s.sched_start)) return false;
        if (!get(apmib::kItemSchedEndBase + k, s.sched_end)) return false;
        if (!get(apmib::kItemSchedRebootBase + k, s.sched_reboot)) return false;
    }
    return true;
}

}  // namespace

void initData(Lanpower& lp) {
    std::printf("initData\n");
    lp.poe_config = PoeConfig{};
    lp.poe_config_prev = PoeConfig{};
    lp.pse_status = PseStatus{};
    lp.alive_state = AliveState{};
    for (PowerSchedule& s : lp.pwr_sched) s = PowerSchedule{};
    lp.report_store = ReportStore{};
    // Usage reports: the history is loaded here (reportLoad) once that service exists.
}

void poeConfigInit(Lanpower& lp, StoreGet get) {
    std::printf("poeConfigInit\n");
    if (!readItems(lp, get)) return;
    publishPoeEnable(lp.poe_config);
    publishPortPriority(lp.poe_config);
    publishPortMode(lp.poe_config);
}

void takeStartSnapshot(Lanpower& lp) {
    lp.poe_config_prev = lp.poe_config;
    for (int i = 0; i < kPorts; ++i)
        lp.poe_config_prev.port_off[i] = lp.poe_config.port_off[i] == 0 ? 1 : 0;
}

void markAliveReload(Lanpower& lp) {
    for (int i = 0; i < kPorts; ++i) {
        lp.alive_state.config_change[i] = 1;
        lp.alive_state.old_alive_ip[i] = lp.poe_config_prev.port_alive_ip[i];
    }
}

void reloadConfig(Lanpower& lp, StoreGet get) {
    lp.pse_status = PseStatus{};
    lp.sched_last_minute = 0;
    poeConfigInit(lp, get);
    markAliveReload(lp);
    // PD alive check: every port starts afresh here (aliveResetAll) once that service exists.
    pdInit(lp, true);
    lp.poe_config_prev = lp.poe_config;
}

void reloadCheck(Lanpower& lp) {
    const paths::Path request = paths::tmp("poe_reinit");
    if (!files::exists(request.c_str())) return;
    // The request is taken before the store is read: a change stored and requested while this
    // reload runs leaves a new request file and is loaded by the next check, not lost.
    files::remove(request.c_str());
    apmib_reinit();
    reloadConfig(lp, apmib_get);
}
