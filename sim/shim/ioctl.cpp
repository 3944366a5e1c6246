// The preload library's ioctl hook: a request goes to the simulated device, then to the
// network part, then on to the C library.
#include <cstdarg>

#include "sim/shim/ioctl_parts.hpp"
#include "sim/shim/shim.hpp"

// Nothing of the network is simulated unless net.cpp says otherwise.
__attribute__((weak)) bool simNetIoctl(int, unsigned long, void*, int*) { return false; }

int shim::boardIoctl(int fd, unsigned long request, void* arg, IoctlFn real) {
    int result = 0;
    if (simDeviceIoctl(fd, request, arg, &result)) return result;
    if (simNetIoctl(fd, request, arg, &result)) return result;
    return real(fd, request, arg);
}

// The third argument goes on as one machine word: the device's select request takes the register
// by value, other requests a pointer.
SHIM_EXPORT int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    static shim::IoctlFn real_ioctl;
    return shim::boardIoctl(fd, request, arg, shim::next(real_ioctl, "ioctl"));
}
