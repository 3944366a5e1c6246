// Port status polling over pd_read, and the single-port status files.
#include "lanpowerd/status/port_status.hpp"

#include <cstdio>
#include <cstring>

#include "lanpowerd/status/number_text.hpp"
#include "lanpowerd/status/status_writes.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "pse/register_access.hpp"
#include "pse/registers.hpp"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

std::string_view opmodeText(uint8_t mode) {
    switch (mode) {
        case 0: return "Shutdown";
        case 1: return "Manual";
        case 2: return "Semi-auto";
        default: return "Auto";
    }
}

std::string_view standardText(uint8_t standard) {
    switch (standard) {
        case 0: return "AF";
        case 1: return "AT";
        case 2: return "POH";
        default: return "Unknown";
    }
}

constexpr uint8_t kPowered = 2;
constexpr uint8_t kNotPowered = 1;

}  // namespace

uint8_t portOpmode(uint8_t operating_mode, int p) {
    return static_cast<uint8_t>((operating_mode >> (2 * p)) & 3);
}

uint8_t portPowerState(uint8_t power_status, int p) {
    const unsigned both = (1U << p) | (1U << (p + 4));
    return (power_status & both) == both ? kPowered : kNotPowered;
}

uint8_t portClass(uint8_t port_register) {
    const uint8_t code = port_register >> 4;
    return (code >= 1 && code <= 4) ? code : 0;
}

uint8_t portStatusCode(uint8_t codes01, uint8_t codes23, int p) {
    const uint8_t codes = p < 2 ? codes01 : codes23;
    return (p % 2 == 0) ? (codes & 0x0F) : (codes >> 4);
}

std::string_view formatSinglePortStatus(char* out, std::size_t size, const PseStatus& status, int p) {
    // "EnDis=%s\nStatus=%X\nClass=%hu\nMode=%s\n", put together without printf: the longest text is
    // under kLongest bytes, built in place when out has room for it, else cut to size as printf cuts.
    constexpr std::size_t kLongest = 64;
    char local[kLongest];
    char* const start = size >= kLongest ? out : local;
    char* at = start;
    const auto put = [&at](std::string_view piece) {
        std::memcpy(at, piece.data(), piece.size());
        at += piece.size();
    };
    put("EnDis=");
    put(opmodeText(status.port_opmode[p]));
    put("\nStatus=");
    char digits[kNumberTextSize];
    const unsigned state = status.port_power_state[p];
    if (state >= 16) *at++ = kHexDigits[state >> 4];
    *at++ = kHexDigits[state & 15];
    put("\nClass=");
    put({digits, integerText(digits, static_cast<unsigned short>(status.port_class[p]))});
    put("\nMode=");
    put(standardText(status.port_standard[p]));
    put("\n");
    std::size_t n = static_cast<std::size_t>(at - start);
    if (start == local) {
        if (size == 0) return {};
        if (n >= size) n = size - 1;
        std::memcpy(out, local, n);
    }
    out[n] = '\0';
    return {out, n};
}

int pollPortStatus(PseStatus& status) {
    // Another component holds this lock while it works on the port settings; the registers are
    // left alone and the last complete pass stays in the record and the files.
    if (files::exists(paths::tmp("poe_config_lock").c_str())) {
        std::printf("config lock\n");
        return -2;
    }
    readPortModes(status);
    for (int p = 0; p < kPorts; ++p) pollPort(status, p);
    readPortStatusCodes(status);
    return 0;
}

void readPortModes(PseStatus& status) {
    const uint8_t value = pd_read(reg::kOperatingMode);
    for (int p = 0; p < kPorts; ++p) status.port_opmode[p] = portOpmode(value, p);
}

void pollPort(PseStatus& status, int p) {
    status.port_power_state[p] = portPowerState(pd_read(reg::kPowerStatus), p);
    if (status.port_power_state[p] == kPowered)
        status.port_class[p] = portClass(pd_read(static_cast<uint8_t>(reg::kPortStatusBase + p)));
    else
        status.port_class[p] = 0;
    writeSinglePortStatus(status, p);
}

void readPortStatusCodes(PseStatus& status) {
    const uint8_t codes01 = pd_read(reg::kPortStatusCodes01);
    const uint8_t codes23 = pd_read(reg::kPortStatusCodes23);
    for (int p = 0; p < kPorts; ++p) status.port_status[p] = portStatusCode(codes01, codes23, p);
}

void writeSinglePortStatus(const PseStatus& status, int p) {
    char text[96];
    // Replaced as a whole, so a reader never finds the file missing or half written; a file
    // that cannot be written is skipped until the next pass.
    writeStatusFile(static_cast<StatusFile>(static_cast<int>(StatusFile::kSinglePort0) + p),
                    formatSinglePortStatus(text, sizeof text, status, p));
}
