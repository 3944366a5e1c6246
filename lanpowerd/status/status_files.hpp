// The status files under /tmp and the procfs usage level through which the rest of the
// firmware follows the PSE. Each text is a pure function of the records; the writers replace
// the file as a whole with exactly that text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lanpowerd/core/records.hpp"

// Big enough for every text of this file, whatever the record holds.
constexpr std::size_t kStatusTextSize = 256;

// Poll-tick writers.

// The class, delivery, status, current, power and alive-result lists, in that order.
void publishStatusLists(const PseStatus& status, const AliveState& alive);
// Writes the chip failure flag into /proc/POE_FAILED: 1 when failed, else 0.
void publishChipFailed(bool failed);
// Writes the usage level of total_power (0..8) into /proc/POE_POWER_USAGE.
void publishPowerUsageLevel(const PseStatus& status);
void publishTemperature(const PseStatus& status);   // /tmp/poe_temp
void publishPowerBudget();                           // /tmp/poe_power_budget, always 120
void publishPowerUsage(const PseStatus& status);    // /tmp/power_usage
void publishPowerSupply(const PseStatus& status);   // /tmp/poe_power_supply
void publishPortClass(const PseStatus& status);     // /tmp/poe_class
void publishDelivery(const PseStatus& status);      // /tmp/poe_deli
void publishPortStatus(const PseStatus& status);    // /tmp/poe_status
void publishPortCurrent(const PseStatus& status);   // /tmp/poe_portcur
void publishPortPower(const PseStatus& status);     // /tmp/poe_portpwr
void publishAliveResult(const AliveState& alive);   // /tmp/poe_alive_result

// Configuration-time writers, after a complete load of the settings.
void publishPoeEnable(const PoeConfig& config);     // /tmp/poe_enable, from port_off
void publishPortPriority(const PoeConfig& config);  // /tmp/port_priority
void publishPortMode(const PoeConfig& config);      // /tmp/poe_port_mode

// Decisions (pure).

// Delivery code of port p: 0 in Shutdown mode whatever the power state, else 2 when powered,
// else 1.
uint8_t deliveryCode(const PseStatus& status, int p);
// Usage level 0..8 of a power total: 15 W steps up to 90 W, then 100 W and 120 W.
int powerUsageLevel(uint16_t total_power);

// File texts (pure), each ending in one line feed as the echo of its values would. Every
// formatter writes into out (size bytes, zero-terminated) and gives the text.

std::string_view formatTemperature(char* out, std::size_t size, const PseStatus& status);   // "45, 0"
std::string_view formatPowerBudget(char* out, std::size_t size);                            // "120"
std::string_view formatPowerUsage(char* out, std::size_t size, const PseStatus& status);    // "27"
std::string_view formatPowerSupply(char* out, std::size_t size, const PseStatus& status);   // "52.51"
std::string_view formatPortClass(char* out, std::size_t size, const PseStatus& status);     // "3, 0, 0, 0"
std::string_view formatDelivery(char* out, std::size_t size, const PseStatus& status);      // "2, 1, 0, 1"
std::string_view formatPortStatus(char* out, std::size_t size, const PseStatus& status);    // "3, 10, 15, 0"
std::string_view formatPortCurrent(char* out, std::size_t size, const PseStatus& status);   // "122.07, 0.00, 0.00, 0.00"
std::string_view formatPortPower(char* out, std::size_t size, const PseStatus& status);     // "5, 0, 0, 0"
std::string_view formatAliveResult(char* out, std::size_t size, const AliveState& alive);   // "0, 0, 0, 0"
std::string_view formatPowerUsageLevel(char* out, std::size_t size, const PseStatus& status);  // "2"
std::string_view formatPoeEnable(char* out, std::size_t size, const PoeConfig& config);     // "0,1,0,0"
std::string_view formatPortPriority(char* out, std::size_t size, const PoeConfig& config);  // "0,1,2,0"
std::string_view formatPortMode(char* out, std::size_t size, const PoeConfig& config);      // "1, 0, 0, 0"
