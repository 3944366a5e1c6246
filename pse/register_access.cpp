// pd_read and pd_write over the PSE bridge device.
#include "pse/register_access.hpp"

#include <cstdio>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/paths.hpp"
#include "pse/bridge_device.hpp"
#include "pse/hex_parse.hpp"

int pd_write(uint8_t reg, uint8_t value) {
    const paths::Path device = paths::device();
    int fd = ::open(device.c_str(), O_RDWR);
    if (fd == -1) {
        std::printf("Can't open write %s\n", device.c_str());
        return 1;
    }
    char text[8];
    std::snprintf(text, sizeof text, "D%4x", static_cast<unsigned>(value));
    ::ioctl(fd, bridge::kSelectRegister, static_cast<unsigned long>(reg));
    ssize_t written = ::write(fd, text, 5);
    (void)written;  // the device's acceptance of the write is not checked
    ::close(fd);
    return 0;
}

uint8_t pd_read(uint8_t reg) {
    const paths::Path device = paths::device();
    int fd = ::open(device.c_str(), O_RDWR);
    if (fd == -1) {
        std::printf("Can't open read %s\n", device.c_str());
        return 0;
    }
    char buffer[bridge::kReadSize] = {};  // cleared: a short read leaves zero bytes, which parse as non-digits
    ::ioctl(fd, bridge::kSelectRegister, static_cast<unsigned long>(reg));
    if (::read(fd, buffer, bridge::kReadSize) <= 0) std::printf("Error reading from device!\n");
    ::close(fd);
    return static_cast<uint8_t>(parseHexField(buffer) & 0xFF);
}
