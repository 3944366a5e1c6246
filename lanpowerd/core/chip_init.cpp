// Chip initialisation: the register program is computed from the configuration, its snapshot
// and the registers read so far; a thin runner performs it.
#include "lanpowerd/core/chip_init.hpp"

#include <cstdio>
#include <cstring>

#include "lanpowerd/core/one_shot.hpp"
#include "platform/clock.hpp"
#include "pse/register_access.hpp"
#include "pse/registers.hpp"

namespace {

// The power budget programmed at daemon start, in watts.
constexpr unsigned kStartPowerBudget = 144;
constexpr uint8_t kCommitAll = 0xFF;
constexpr uint8_t kPortField = 3;  // the two bits of one port in the Operating Mode register

uint8_t portField(int port) { return static_cast<uint8_t>(kPortField << (2 * port)); }

template <std::size_t N>
bool differs(const uint8_t (&a)[N], const uint8_t (&b)[N]) {
    return std::memcmp(a, b, N) != 0;
}

// Collects the steps of one program; a read without a known value ends the program there.
class Planner {
public:
    explicit Planner(std::span<const uint8_t> reads) : reads_(reads) {}

    // Adds a read of reg; false when its value is not known yet (the program stops there).
    bool read(uint8_t reg, uint8_t& value) {
        add({ChipStepKind::kRead, reg, 0});
        if (next_read_ >= reads_.size()) {
            program_.needs_read = true;
            return false;
        }
        value = reads_[next_read_++];
        return true;
    }
    void write(uint8_t reg, uint8_t value) { add({ChipStepKind::kWrite, reg, value}); }
    void pause() { add({ChipStepKind::kPause, 0, 0}); }
    void priorityError(int port, uint8_t value) {
        add({ChipStepKind::kPriorityError, static_cast<uint8_t>(port), value});
    }
    void reprogram(int port) { program_.reprogrammed |= static_cast<uint8_t>(1U << port); }
    const ChipProgram& program() const { return program_; }

private:
    void add(ChipStep step) {
        // The longest program has 19 steps; the bound only guards the array.
        if (program_.count < program_.steps.size()) program_.steps[program_.count++] = step;
    }

    std::span<const uint8_t> reads_;
    std::size_t next_read_ = 0;
    ChipProgram program_{};
};

}  // namespace

uint8_t wantedOperatingMode(const PoeConfig& config) {
    uint8_t mode = 0;
    for (int i = 0; i < kPorts; ++i) {
        const bool enabled = config.port_enable[i] == 1 || config.port_enable[i] == 2;
        if (enabled && config.port_off[i] == 0) mode |= portField(i);
    }
    return mode;
}

ChipProgram planChipConfig(const PoeConfig& config, const PoeConfig& prev, bool reinit,
                           std::span<const uint8_t> reads) {
    Planner plan(reads);
    // At start nothing counts as changed: the steps below run there because of !reinit.
    const bool limit_changed = reinit && config.poe_limit_mode != prev.poe_limit_mode;
    const bool flag_changed = reinit && config.poe_reg7e_flag != prev.poe_reg7e_flag;
    const bool alloc_changed = reinit && differs(config.port_alloc, prev.port_alloc);
    const bool priority_changed = reinit && differs(config.port_priority, prev.port_priority);
    const bool mode_changed = reinit && differs(config.port_mode, prev.port_mode);
    const bool enable_changed = reinit && differs(config.port_enable, prev.port_enable);
    // Bit 0 of register 0x7E is set when the flag is 0; the other bits are kept.
    auto featureBits = [&](uint8_t old) {
        return static_cast<uint8_t>(config.poe_reg7e_flag == 0 ? (old | 0x01) : (old & ~0x01));
    };
    uint8_t value = 0;

    if (config.poe_admin == 0) {
        plan.write(reg::kOperatingMode, reg::kModeShutdown);
        if (flag_changed) {
            if (!plan.read(reg::kFeatureFlags, value)) return plan.program();
            plan.write(reg::kFeatureFlags, featureBits(value));
        }
        return plan.program();
    }

    if (!reinit || limit_changed) {
        if (!plan.read(reg::kLimitMode, value)) return plan.program();
        if (config.poe_limit_mode == 2) plan.write(reg::kLimitMode, static_cast<uint8_t>(value & ~0x03));
        if (config.poe_limit_mode == 4) plan.write(reg::kLimitMode, static_cast<uint8_t>(value | 0x03));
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
        if (!plan.read(reg::kFeatureFlags, value)) return plan.program();
        plan.write(reg::kFeatureFlags, featureBits(value));
        off_mask = 0;
        switch_needed = true;
    }

    if (!reinit || alloc_changed) {
        for (int i = 0; i < kPorts; ++i) {
            if (reinit && config.port_alloc[i] == prev.port_alloc[i]) continue;
            plan.write(reg::kPortAllocation[i], static_cast<uint8_t>(config.port_alloc[i] & 0x3F));
            plan.reprogram(i);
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
                plan.priorityError(i, priority);  // programmed as 0
        }
        plan.write(reg::kPriority, priorities);
    }

    if (!reinit || mode_changed || limit_changed) {
        if (limit_changed) plan.write(reg::kOperatingMode, reg::kModeShutdown);
        uint8_t old_bits = 0;
        if (!plan.read(reg::kPortModeBits, old_bits)) return plan.program();
        uint8_t new_bits = 0;
        for (int i = 0; i < kPorts; ++i)
            if (config.port_mode[i] == 1) new_bits |= static_cast<uint8_t>(1U << i);
        plan.write(reg::kPortModeBits, new_bits);
        for (int i = 0; i < kPorts; ++i) {
            if (reinit && ((old_bits ^ new_bits) & (1U << i)) == 0) continue;
            plan.reprogram(i);
            off_mask &= static_cast<uint8_t>(~portField(i));
            switch_needed = true;
        }
    }

    if (switch_needed) {
        plan.write(reg::kOperatingMode, off_mask);
        plan.pause();
    }
    if (reinit && !switch_needed && !enable_changed) return plan.program();

    plan.write(reg::kOperatingMode, wantedOperatingMode(config));
    plan.write(reg::kOperatingModeCommit, kCommitAll);
    return plan.program();
}

uint8_t runChipConfig(const PoeConfig& config, const PoeConfig& prev, bool reinit, const ChipIo& io) {
    std::array<uint8_t, kMaxChipReads> reads{};
    std::size_t read_count = 0;
    std::size_t done = 0;
    // Each pass plans with the values read so far and performs the steps not yet done; a pass
    // that ends in a read performs it and plans again with its value.
    for (;;) {
        const ChipProgram program = planChipConfig(config, prev, reinit, {reads.data(), read_count});
        for (; done < program.count; ++done) {
            const ChipStep& step = program.steps[done];
            switch (step.kind) {
            case ChipStepKind::kRead:
                if (read_count == reads.size()) return program.reprogrammed;  // never: three reads at most
                reads[read_count++] = io.read(step.reg);
                break;
            case ChipStepKind::kWrite:
                io.write(step.reg, step.value);
                break;
            case ChipStepKind::kPause:
                io.pause();
                break;
            case ChipStepKind::kPriorityError:
                std::printf("[ERROR]poe_config.port_priority[%d]:%d\n", step.reg, step.value);
                break;
            }
        }
        if (!program.needs_read) return program.reprogrammed;
    }
}

void pdApplyConfig(Lanpower& lp, bool reinit) {
    static constexpr ChipIo kChip = {
        pd_read,
        pd_write,
        [] { timing::pauseSeconds(1); },
    };
    const uint8_t reprogrammed = runChipConfig(lp.poe_config, lp.poe_config_prev, reinit, kChip);
    for (int i = 0; i < kPorts; ++i)
        if (reprogrammed & (1U << i)) lp.pse_status.port_power_state[i] = 1;
}

int pdInit(Lanpower& lp, bool reinit) {
    std::printf("PD Init\n");
    if (!reinit) setPowerBudget(kStartPowerBudget);
    pdApplyConfig(lp, reinit);
    return 0;
}

void pdInitReport(Lanpower& lp, bool reinit) {
    pdInit(lp, reinit);
    std::printf("PD Init Done!\n");
}
