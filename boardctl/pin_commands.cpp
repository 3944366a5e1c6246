// Pin requests to the bridge device and the two bus tests.
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <sys/ioctl.h>

#include "boardctl/commands.hpp"
#include "boardctl/pin_table.hpp"
#include "boardctl/usage.hpp"
#include "pse/register_access.hpp"
#include "pse/registers.hpp"

namespace {

constexpr int kBusTestLastRegister = 0xCB;

}  // namespace

int commandPin(int argc, char** argv) {
    const std::string_view keyword = argv[1];
    const pins::PinKeyword kind = pins::pinKeyword(keyword);
    // A missing word is a command-line error: reported before any device access, like the
    // register commands' argument errors.
    if (kind == pins::PinKeyword::kTakesWord && argc < 3) {
        char usage[96];
        formatPinUsage(usage, sizeof usage, keyword);
        std::fputs(usage, stdout);
        return 0;
    }
    // The device is opened before the word is looked at, so a missing device is reported even
    // when the word would send nothing.
    const int fd = openDevice();
    if (fd == -1) return reportOpenFailure();
    const std::string_view word = kind == pins::PinKeyword::kTakesWord ? std::string_view(argv[2]) : "";
    const pins::PinRequest* pin = pins::findPinRequest(keyword, word);
    if (pin == nullptr) return 0;  // a word other than "1" or "0" sends nothing
    if (::ioctl(fd, pin->request, 0UL) < 0) return reportRequestFailure(fd);
    // The handle is left open; the end of the program closes it.
    return 0;
}

int commandBusTest() {
    for (int r = 0; r <= kBusTestLastRegister; ++r) {
        const unsigned value = pd_read(static_cast<uint8_t>(r));
        std::printf("read register %X : data=0X%X\n", static_cast<unsigned>(r), value);
    }
    return 0;
}

void commandBusTestForever() {
    for (;;) pd_read(reg::kOperatingMode);
}
