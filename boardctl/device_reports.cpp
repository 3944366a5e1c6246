// The tool's own device handle and its two failure reports.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "boardctl/commands.hpp"
#include "platform/paths.hpp"

int openDevice() { return ::open(paths::device().c_str(), O_RDWR); }

int reportOpenFailure() {
    const int error = errno;  // perror may not keep it
    std::perror("open");
    std::printf("strerror(%d): %s \n", error, std::strerror(error));
    return 1;
}

int reportRequestFailure(int fd) {
    // The label's own line break puts ": <description>" on a line of its own.
    std::perror("ioctl error!!\n");
    ::close(fd);
    return -1;
}
