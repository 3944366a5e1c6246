// The parts of the preload library that answer ioctl requests: the simulated device (device.cpp)
// and the eth0 link request (net.cpp). The hook (ioctl.cpp) asks them in that order.
#pragma once

// Each returns true when it handled the request and then sets *result (and errno on failure).
bool simDeviceIoctl(int fd, unsigned long request, void* arg, int* result);
// The network part answers the eth0 link request; without it (ioctl.cpp's weak default) nothing.
bool simNetIoctl(int fd, unsigned long request, void* arg, int* result);

namespace shim {

using IoctlFn = int (*)(int, unsigned long, ...);

// The hook's body: the device, then the network part, then real (the C library's ioctl of the
// caller's time_t size: ioctl.cpp's and guest_time64.cpp's hooks).
int boardIoctl(int fd, unsigned long request, void* arg, IoctlFn real);

}  // namespace shim
