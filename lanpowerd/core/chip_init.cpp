// Chip initialisation: one straight run over the register access, deciding each step from the
// configuration, its snapshot and the registers read on the way.
#include "lanpowerd/core/chip_init.hpp"

#include <cstdio>
#include <cstring>

#include "platform/clock.hpp"
#include "pse/register_access.hpp"
#include "pse/registers.hpp"

namespace {

// The power budget programmed at daemon start, in watts.
constexpr uint8_t kStartPowerBudget = 144;
constexpr uint8_t kCommitAll = 0xFF;
constexpr uint8_t kPortField = 3;  // the two bits of one port in the Operating Mode register

uint8_t portField(int port) { return static_cast<uint8_t>(kPortField << (2 * port)); }

template <std::size_t N>
bool differs(const uint8_t (&a)[N], const uint8_t (&b)[N]) {
    return std::memcmp(a, b, N) != 0;
}

// The register access of one run, noting whether every write reached the device.
class Run {
public:
    explicit Run(const ChipIo& io) : io_(io) {}

    uint8_t read(uint8_t reg) { return io_.read(reg); }
    void write(uint8_t reg, uint8_t value) {
        if (io_.write(reg, value) != 0) result_.reached = false;
    }
    void pause() { io_.pause(); }
    void reprogram(int port) { result_.reprogrammed |= static_cast<uint8_t>(1U << port); }
    ChipRun result() const { return result_; }

private:
    const ChipIo& io_;
    ChipRun result_{0, true};
};

void pauseOneSecond() { timing::pauseSeconds(1); }

}  // namespace

const ChipIo kChipIo = {pd_read, pd_write, pauseOneSecond};

uint8_t wantedOperatingMode(const PoeConfig& config) {
    uint8_t mode = 0;
    for (int i = 0; i < kPorts; ++i) {
        // Every value but 0 powers a port (2 by its schedule, which port_off has followed), as
        // power control decides: a port it keeps on must not be left in Shutdown, since it
        // writes the register only when a decision changes.
        if (config.port_enable[i] != 0 && config.port_off[i] == 0) mode |= portField(i);
    }
    return mode;
}

ChipRun runChipConfig(const PoeConfig& config, const PoeConfig& prev, bool reinit, const ChipIo& io) {
    Run run(io);
    // At start nothing counts as changed: the steps below run there because of !reinit.
    const bool limit_changed = reinit && config.poe_limit_mode != prev.poe_limit_mode;
    const bool flag_changed = reinit && config.poe_reg7e_flag != prev.poe_reg7e_flag;
    const bool alloc_changed = reinit && differs(config.port_alloc, prev.port_alloc);
    const bool priority_changed = reinit && differs(config.port_priority, prev.port_priority);
    const bool mode_changed = reinit && differs(config.port_mode, prev.port_mode);
    const bool enable_changed = reinit && differs(config.port_enable, prev.port_enable);
    // Bit 0 of register 0x7E is set when the flag is 0; the other bits are kept.
    auto writeFeatureBits = [&] {
        const uint8_t old = run.read(reg::kFeatureFlags);
        run.write(reg::kFeatureFlags,
                  static_cast<uint8_t>(config.poe_reg7e_flag == 0 ? (old | 0x01) : (old & ~0x01)));
    };

    if (config.poe_admin == 0) {
        run.write(reg::kOperatingMode, reg::kModeShutdown);
        if (flag_changed) writeFeatureBits();
        return run.result();
    }

    if (!reinit || limit_changed) {
        const uint8_t old = run.read(reg::kLimitMode);
        if (config.poe_limit_mode == 2) run.write(reg::kLimitMode, static_cast<uint8_t>(old & ~0x03));
        if (config.poe_limit_mode == 4) run.write(reg::kLimitMode, static_cast<uint8_t>(old | 0x03));
    }

    // During the pause the ports that are not reprogrammed keep the mode the configuration and
    // the last power decisions give them: a port that is disabled, scheduled off or held off by
    // the alive check must not be powered for that second.
    uint8_t off_mask = 0;
    bool switch_needed = true;
    if (reinit && !limit_changed) {
        off_mask = wantedOperatingMode(config);
        switch_needed = false;
    }

    if (!reinit || flag_changed) {
        writeFeatureBits();
        off_mask = 0;
        switch_needed = true;
    }

    if (!reinit || alloc_changed) {
        for (int i = 0; i < kPorts; ++i) {
            if (reinit && config.port_alloc[i] == prev.port_alloc[i]) continue;
            run.write(reg::kPortAllocation[i], static_cast<uint8_t>(config.port_alloc[i] & 0x3F));
            run.reprogram(i);
            off_mask &= static_cast<uint8_t>(~portField(i));
        }
        switch_needed = true;
    }

    if (!reinit || priority_changed) {
        uint8_t priorities = 0;
        for (int i = 0; i < kPorts; ++i) {
            const uint8_t priority = config.port_priority[i];
            if (priority <= 2)
                priorities |= static_cast<uint8_t>(priority << (2 * i));
            else
                std::printf("[ERROR]poe_config.port_priority[%d]:%d\n", i, priority);  // programmed as 0
        }
        run.write(reg::kPriority, priorities);
    }

    if (!reinit || mode_changed || limit_changed) {
        if (limit_changed) run.write(reg::kOperatingMode, reg::kModeShutdown);
        const uint8_t old_bits = run.read(reg::kPortModeBits);
        uint8_t new_bits = 0;
        for (int i = 0; i < kPorts; ++i)
            if (config.port_mode[i] == 1) new_bits |= static_cast<uint8_t>(1U << i);
        run.write(reg::kPortModeBits, new_bits);
        for (int i = 0; i < kPorts; ++i) {
            if (reinit && ((old_bits ^ new_bits) & (1U << i)) == 0) continue;
            run.reprogram(i);
            off_mask &= static_cast<uint8_t>(~portField(i));
            switch_needed = true;
        }
    }

    if (switch_needed) {
        run.write(reg::kOperatingMode, off_mask);
        run.pause();
    }
    if (reinit && !switch_needed && !enable_changed) return run.result();

    run.write(reg::kOperatingMode, wantedOperatingMode(config));
    run.write(reg::kOperatingModeCommit, kCommitAll);
    return run.result();
}

void pdApplyConfig(Lanpower& lp, bool reinit, const ChipIo& io) {
    const ChipRun run = runChipConfig(lp.poe_config, lp.poe_config_prev, reinit, io);
    for (int i = 0; i < kPorts; ++i)
        if (run.reprogrammed & (1U << i)) lp.pse_status.port_power_state[i] = 1;
    // What was not written is not on the chip, whatever the run compared: only a whole start-up
    // run brings it back in line.
    if (!run.reached) lp.chip_init_due = 1;
}

int pdInit(Lanpower& lp, bool reinit, const ChipIo& io) {
    std::printf("PD Init\n");
    if (!reinit) {
        lp.chip_init_due = 0;
        // setPowerBudget's write; a device that cannot be opened here is tried again later.
        if (io.write(reg::kPowerBudget, kStartPowerBudget) != 0) lp.chip_init_due = 1;
    }
    pdApplyConfig(lp, reinit, io);
    return 0;
}

void pdInitReport(Lanpower& lp, bool reinit, const ChipIo& io) {
    pdInit(lp, reinit, io);
    std::printf("PD Init Done!\n");
}

void pdInitRetry(Lanpower& lp, const ChipIo& io) {
    if (!lp.chip_init_due) return;
    // While the device stays away each check costs one access and one message, not a whole run.
    if (io.write(reg::kPowerBudget, kStartPowerBudget) != 0) return;
    lp.chip_init_due = 0;
    std::printf("PD Init\n");
    pdApplyConfig(lp, false, io);
    std::printf("PD Init Done!\n");
}
