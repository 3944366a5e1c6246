// The parts of the preload library that answer ioctl requests: the simulated device (device.cpp)
// and the eth0 link request (net.cpp). The hook (ioctl.cpp) asks them in that order.
#pragma once

// Each returns true when it handled the request and then sets *result (and errno on failure).
bool simDeviceIoctl(int fd, unsigned long request, void* arg, int* result);
// The network part answers the eth0 link request; without it (ioctl.cpp's weak default) nothing.
bool simNetIoctl(int fd, unsigned long request, void* arg, int* result);
