// pd_read and pd_write over the PSE bridge device.
#include "pse/register_access.hpp"

#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/paths.hpp"
#include "pse/bridge_device.hpp"
#include "pse/hex_parse.hpp"

namespace {

// Performs each register access on the path from paths::device() and records its outcome in
// counts, which pdAccessCounts() hands out as a copy. Every call of pd_read() or pd_write() adds
// one to exactly one of the two tallies, a failed open included.
PdAccessCounts counts;

void count(bool answered) {
    if (answered)
        ++counts.answered;
    else
        ++counts.failed;
}

}  // namespace

PdAccessCounts pdAccessCounts() { return counts; }

int pd_write(uint8_t reg, uint8_t value) {
    const paths::Path& device = paths::device();
    int fd = ::open(device.c_str(), O_RDWR);
    if (fd == -1) {
        std::printf("Can't open write %s\n", device.c_str());
        count(false);
        return 1;
    }
    char text[8];
    // The value is padded with blanks to four places: 0x2D gives "D  2d", the five characters sent
    // below without the terminating zero.
    std::snprintf(text, sizeof text, "D%4x", static_cast<unsigned>(value));
    ::ioctl(fd, bridge::kSelectRegister, static_cast<unsigned long>(reg));
    ssize_t written = ::write(fd, text, 5);
    ::close(fd);
    count(written == 5);  // what the device accepted is not checked further
    return 0;
}

uint8_t pd_read(uint8_t reg) {
    const paths::Path& device = paths::device();
    int fd = ::open(device.c_str(), O_RDWR);
    if (fd == -1) {
        std::printf("Can't open read %s\n", device.c_str());
        count(false);
        return 0;
    }
    char buffer[bridge::kReadSize] = {};  // cleared: a short read leaves zero bytes, which parse as non-digits
    ::ioctl(fd, bridge::kSelectRegister, static_cast<unsigned long>(reg));
    const bool answered = ::read(fd, buffer, bridge::kReadSize) > 0;
    if (!answered) std::printf("Error reading from device!\n");
    ::close(fd);
    count(answered);
    // Four digits can give more than a byte, and only the low one is kept: "012d" parses to 0x12D
    // and returns 0x2D.
    return static_cast<uint8_t>(parseHexField(buffer) & 0xFF);
}
