// What a technician reads beside the board's state: each port's description as the configuration
// store holds it, and whether the configuration lock (/tmp/poe_config_lock) is held.
#pragma once
#include <array>
#include <string>
#include <string_view>

namespace sim {

struct BoardSettings {
    std::array<std::string, 4> port_desc;  // "" when empty or the store does not hold it
    bool config_lock = false;              // an outside component holds it: port status polling waits
};

// The four port_desc items of a store file's text ("16138 port_desc[0] \"Camera hall\""), their
// escapes decoded; a byte outside printable ASCII shows as '?', so every view and JSON can print it.
std::array<std::string, 4> portDescriptions(std::string_view store_text);

// Reads ROOT/etc/apmib.store and ROOT/tmp/poe_config_lock.
BoardSettings readBoardSettings(const std::string& root);

}  // namespace sim
