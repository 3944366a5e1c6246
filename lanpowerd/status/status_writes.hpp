// The one way the status publishing writes its files and procfs nodes: a file that cannot be
// written is named once on the error stream, not at every tick, until it is written again; and
// at start, what a killed earlier run left half written is cleared away.
#pragma once
#include <cstdint>
#include <string_view>

// The files under /tmp that the poll tick and the settings load replace; each one's path and its
// temporary's name are built once, not at every write.
enum class StatusFile : uint8_t {
    kTemperature,     // poe_temp
    kPowerBudget,     // poe_power_budget
    kPowerUsage,      // power_usage
    kPowerSupply,     // poe_power_supply
    kPortClass,       // poe_class
    kDelivery,        // poe_deli
    kPortStatus,      // poe_status
    kPortCurrent,     // poe_portcur
    kPortPower,       // poe_portpwr
    kAliveResult,     // poe_alive_result
    kPoeEnable,       // poe_enable
    kPortPriority,    // port_priority
    kPortMode,        // poe_port_mode
    kSinglePort0,     // poe_single_port_status_0 .. _3: kSinglePort0 + p
    kSinglePort1,
    kSinglePort2,
    kSinglePort3,
    kSnapshot,        // poe_status.json
    kCount
};

// The procfs nodes the poll tick writes.
enum class StatusNode : uint8_t {
    kChipFailed,  // POE_FAILED
    kUsageLevel,  // POE_POWER_USAGE
    kCount
};

// Replaces the file with text as a whole (a reader never sees it missing or half written).
void writeStatusFile(StatusFile file, std::string_view text);

// Replaces /tmp/NAME with text as a whole, for a file that is not one of StatusFile.
void writeStatusFile(const char* name, std::string_view text);

// Writes text into the procfs node in place.
void writeStatusNode(StatusNode node, std::string_view text);

// Removes the temporaries that an earlier run, killed while it replaced a status file, left
// under /tmp (the single-port status files included). Called once at start.
void removeStaleStatusTemporaries();
