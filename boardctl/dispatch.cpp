// Keyword dispatch: exact, case-sensitive keywords; each command line runs at most one command.
#include "boardctl/dispatch.hpp"

#include <cstdio>
#include <string_view>

#include "boardctl/commands.hpp"
#include "boardctl/pin_table.hpp"
#include "boardctl/usage.hpp"

int dispatch(int argc, char** argv) {
    if (argc < 2) {
        char usage[512];
        formatUsage(usage, sizeof usage);
        std::fputs(usage, stdout);
        return 0;
    }
    const std::string_view keyword = argv[1];
    if (keyword == "r") return commandRead(argc, argv);
    if (keyword == "w") return commandWrite(argc, argv);
    if (keyword == "poe_show") return commandPoeShow();
    if (pins::pinKeyword(keyword) != pins::PinKeyword::kNone) return commandPin(argc, argv);
    if (keyword == "I2C_CRASH") return commandBusTest();
    if (keyword == "I2C_CRASH_ALWAYS") commandBusTestForever();
    return 0;  // an unknown keyword ends silently
}
