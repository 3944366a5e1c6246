// Reset, load and reload of the daemon's records, with what each of them publishes and resets.
#include "lanpowerd/daemon/reload.hpp"

#include <cstdio>

#include "apmib/apmib.h"
#include "lanpowerd/core/request_flag.hpp"
#include "lanpowerd/status/status_files.hpp"
#include "lanpowerd/supervision/alive_board.hpp"
#include "lanpowerd/supervision/reports.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

const StoreAccess kStore = {apmib_reinit, apmib_get};

namespace {

RequestFlag reload_request("poe_reinit");

}  // namespace

void initData(Lanpower& lp) {
    std::printf("initData\n");
    lp.poe_config = PoeConfig{};
    lp.poe_config_prev = PoeConfig{};
    lp.pse_status = PseStatus{};
    lp.alive_state = AliveState{};
    for (PowerSchedule& s : lp.pwr_sched) s = PowerSchedule{};
    lp.report_store = ReportStore{};
    reportLoad(lp.report_store);
}

void poeConfigInit(Lanpower& lp, StoreGet get) {
    std::printf("poeConfigInit\n");
    if (!loadConfigItems(lp, get)) return;
    publishPoeEnable(lp.poe_config);
    publishPortPriority(lp.poe_config);
    publishPortMode(lp.poe_config);
}

void reloadConfig(Lanpower& lp, StoreGet get, const ChipIo& chip) {
    lp.pse_status = PseStatus{};
    lp.sched_last_minute = 0;
    poeConfigInit(lp, get);
    markAliveReload(lp);
    aliveResetAll(lp, static_cast<uint32_t>(tick_seconds));
    // A chip that never got its start-up initialisation gets it whole: comparing with the
    // snapshot would leave out everything that did not change.
    if (lp.chip_init_due)
        pdInitRetry(lp, chip);
    else
        pdInit(lp, true, chip);
    takeProgrammedShutdown(lp);
    lp.poe_config_prev = lp.poe_config;
}

void takeProgrammedShutdown(Lanpower& lp) {
    const uint8_t programmed = lp.poe_config.poe_admin != 0 ? wantedOperatingMode(lp.poe_config) : 0;
    for (int i = 0; i < kPorts; ++i) {
        const uint8_t field = static_cast<uint8_t>(3U << (2 * i));
        if ((programmed & field) != 0) continue;
        lp.poe_config.port_off[i] = 1;
        lp.opmode_written = static_cast<uint8_t>(lp.opmode_written & ~field);
    }
}

bool reloadCheck(Lanpower& lp, const StoreAccess& store, const ChipIo& chip) {
    const paths::Path request = paths::tmp("poe_reinit");
    files::Version taken;
    if (!reload_request.take(taken)) {
        pdInitRetry(lp, chip);
        return false;
    }
    store.reinit();  // its result is not needed: a store that cannot be read fails the reads
    reloadConfig(lp, store.get, chip);
    // The file goes only now, so that its absence tells the writer the settings are applied. A
    // request written while this reload ran changed the file's version and stays for the next
    // check: what it stored may have come after the reads above. (Only a rewrite within the
    // same file-time granule as the request noted here, a few milliseconds, looks unchanged.)
    files::Version now;
    if (files::version(request.c_str(), now) && now == taken) files::remove(request.c_str());
    return true;
}
