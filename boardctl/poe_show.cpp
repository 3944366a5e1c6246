// The PoE status report: reads the chip register by register and prints as it goes, so that a
// failed read's message lands between the lines it belongs to.
#include <cstdint>
#include <cstdio>
#include <unistd.h>

#include "boardctl/commands.hpp"
#include "boardctl/poe_report.hpp"
#include "pse/register_access.hpp"
#include "pse/registers.hpp"

int commandPoeShow() {
    // Presence test only: every pd_read below opens the device itself.
    const int fd = openDevice();
    if (fd == -1) return reportOpenFailure();
    ::close(fd);

    char line[512];
    poe_report::formatHeading(line, sizeof line);
    std::fputs(line, stdout);

    const int reserved = pd_read(reg::kReservedPower);
    const uint8_t voltLow = pd_read(reg::kSupplyVoltageLow);
    const uint8_t voltHigh = pd_read(reg::kSupplyVoltageHigh);
    const int millivolts = poe_report::supplyMillivolts(voltLow, voltHigh);

    int consumed = 0;
    for (int port = 0; port < 4; ++port) {
        const int watts = pd_read(static_cast<uint8_t>(reg::kPortPowerBase + port));
        const uint8_t currentLow = pd_read(static_cast<uint8_t>(reg::kPortCurrentBase + 4 * port));
        const uint8_t currentHigh = pd_read(static_cast<uint8_t>(reg::kPortCurrentBase + 1 + 4 * port));
        const int shown = poe_report::shownClass(pd_read(static_cast<uint8_t>(reg::kPortStatusBase + port)));
        const int code = poe_report::portStatusCode(pd_read(reg::kPowerStatus), port);
        poe_report::formatRow(line, sizeof line, port + 1, shown, poe_report::portStatusText(code), watts,
                              poe_report::currentMilliamps(currentLow, currentHigh));
        std::fputs(line, stdout);
        consumed += watts;
    }

    const uint8_t temperature = pd_read(reg::kTemperature);
    poe_report::formatSummary(line, sizeof line, consumed, reserved, temperature, millivolts);
    std::fputs(line, stdout);
    return 0;
}
