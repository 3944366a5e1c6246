// Test-only program for the preload library's non-device parts, built with AddressSanitizer like
// the dev preset's programs:
//   shim_probe system CMD   runs CMD through the shell, prints "status=N"
//   shim_probe overflow     reads past a heap block (AddressSanitizer must report it)
//   shim_probe link NAME [swapped]
//                           the driver's link request SIOCDEVPRIVATE+1 on interface NAME, printed as
//                           "result=R errno=E area=b0 b1 b2 b3"; the area holds the 32-bit value 4
//                           in this machine's byte order before (in the other order with swapped)
//   shim_probe syslog       sends the alive check's notice and a formatted line to syslog
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int runSystem(const char* command) {
    std::fflush(stdout);
    int status = std::system(command);
    std::printf("status=%d\n", status);
    return 0;
}

int overflow() {
    char* block = static_cast<char*>(std::malloc(8));
    std::memset(block, 'x', 8);
    volatile size_t at = 8;  // past the end, hidden from the compiler's own checks
    const char beyond = block[at];
    std::printf("read %d past the block\n", beyond);
    std::free(block);
    return 0;
}

int link(const char* name, bool swapped) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        std::perror("socket");
        return 1;
    }
    const uint32_t value = swapped ? __builtin_bswap32(4) : 4;
    unsigned char area[4];
    std::memcpy(area, &value, sizeof area);
    ifreq req{};
    std::strncpy(req.ifr_name, name, IFNAMSIZ - 1);
    req.ifr_data = reinterpret_cast<char*>(area);
    errno = 0;
    int result = ioctl(fd, 0x89F1, &req);
    int error = result != 0 ? errno : 0;
    std::printf("result=%d errno=%d area=%u %u %u %u\n", result, error, area[0], area[1], area[2], area[3]);
    close(fd);
    return 0;
}

void viaVsyslog(int priority, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vsyslog(priority, format, ap);
    va_end(ap);
}

int sendSyslog() {
    openlog("shim_probe", LOG_PID, LOG_DAEMON);
    syslog(LOG_INFO, "Notice: [PD Alive Check] Port %d is not alive.", 2);
    errno = ENOENT;
    viaVsyslog(LOG_DAEMON | LOG_ERR, "open failed: %m\n");
    closelog();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc == 3 && std::strcmp(argv[1], "system") == 0) return runSystem(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "overflow") == 0) return overflow();
    if (argc == 3 && std::strcmp(argv[1], "link") == 0) return link(argv[2], false);
    if (argc == 4 && std::strcmp(argv[1], "link") == 0 && std::strcmp(argv[3], "swapped") == 0)
        return link(argv[2], true);
    if (argc == 2 && std::strcmp(argv[1], "syslog") == 0) return sendSyslog();
    std::fprintf(stderr, "usage: shim_probe system CMD | overflow | link NAME [swapped] | syslog\n");
    return 2;
}
