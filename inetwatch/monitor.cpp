// The monitor's effects: the ping probe, the published files and LEDs, and the driver's link
// request.
#include "inetwatch/monitor.hpp"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "inetwatch/link_state.hpp"
#include "inetwatch/probe_output.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/shell.hpp"

namespace inetwatch {
namespace {

// The Ethernet driver's private link request (SIOCDEVPRIVATE + 1).
constexpr unsigned long kLinkRequest = 0x89F1;
constexpr char kLinkInterface[] = "eth0";

void publishInternet(const char* value) {
    files::writeAtomic(paths::tmp("internet_status").c_str(), value);
    files::writeNode(paths::proc("INTERNET_LED").c_str(), value);
}

void apply(const RoundActions& actions, const char* probeFile) {
    for (uint8_t i = 0; i < actions.count; ++i) {
        switch (actions.list[i]) {
            case Action::kReportMissing:
                std::printf("Can't open file /tmp/internet_detect\n");
                break;
            case Action::kRemoveProbe:
                files::remove(probeFile);
                break;
            case Action::kPublish0:
                publishInternet("0\n");
                break;
            case Action::kPublish1:
                publishInternet("1\n");
                break;
        }
    }
}

// The probe's output file, made afresh at path: whatever stood there (a symlink, a FIFO, a file,
// an empty directory) is replaced and never written through. A directory that cannot be removed
// (it holds something) stays; the round then writes to a file of its own that has no name, so
// the probe still judges the internet. Gives the descriptor, or -1.
int createProbeOutput(const char* path) {
    int fd = files::createFresh(path);
    if (fd >= 0) return fd;
    struct stat entry {};
    if (::lstat(path, &entry) != 0 || !S_ISDIR(entry.st_mode)) return -1;
    if (::rmdir(path) == 0) return files::createFresh(path);
    char unnamed[300];
    if (std::snprintf(unnamed, sizeof unnamed, "%s.%ld.tmp", path, static_cast<long>(::getpid())) >=
        static_cast<int>(sizeof unnamed))
        return -1;
    fd = files::createFresh(unnamed);
    if (fd >= 0) ::unlink(unnamed);
    return fd;
}

}  // namespace

void probeRound() {
    const paths::Path probeFile = paths::tmp("internet_detect");
    // The probe's output file is made here, afresh, and handed to ping as its output and error
    // stream. The same descriptor is read back once ping has ended.
    const int fd = createProbeOutput(probeFile.c_str());
    if (fd >= 0) {
        const char* const probe[] = {"ping", kProbeTarget, "-c", "1", "-w", "1", nullptr};
        shell::runWithOutput(probe, fd);
        ::lseek(fd, 0, SEEK_SET);
    }
    const ProbeScan scan = scanProbeOutput(fd);
    if (fd >= 0) ::close(fd);
    apply(decideRound(scan), probeFile.c_str());
}

void linkCheck() {
    int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (sock < 0) {
        std::printf("fatal error socket\n");
        return;
    }
    LinkArea area = linkRequestArea();
    struct ifreq request;
    std::memset(&request, 0, sizeof request);
    std::strncpy(request.ifr_name, kLinkInterface, sizeof request.ifr_name - 1);
    request.ifr_data = reinterpret_cast<char*>(area.data());
    // A failed request leaves the area as it was sent, which the LED rule reads as no link.
    if (::ioctl(sock, kLinkRequest, &request) < 0) std::printf("device ioctl error:\n");
    files::writeNode(paths::proc("G5_GL_LED").c_str(), linkLedOn(area) ? "1\n" : "0\n");
    ::close(sock);
}

}  // namespace inetwatch
