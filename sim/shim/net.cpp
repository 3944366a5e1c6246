// The ethernet driver's private link request on "eth0", answered from the board's link state.
//
// inetwatch asks with SIOCDEVPRIVATE+1 on an AF_INET datagram socket; ifr_data points to a small
// exchange area that holds the 32-bit value 4 in the machine's byte order (the driver reads it as
// a number, so on the big-endian board the bytes 0 0 0 4); its first byte comes back as the link
// flag and its second byte as the link code. Any other value is refused as the driver refuses an
// unknown query. Other requests, other interfaces and other sockets go on to the kernel.
#include <net/if.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "sim/shim/ioctl_parts.hpp"
#include "sim/shim/shim.hpp"
#include "sim/state.hpp"

namespace {

constexpr unsigned long kLinkRequest = 0x89F1;  // SIOCDEVPRIVATE + 1
constexpr uint32_t kLinkQuery = 4;

bool isInetDatagramSocket(int fd) {
    int domain = 0;
    int type = 0;
    socklen_t len = sizeof domain;
    if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0) return false;
    len = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0) return false;
    return domain == AF_INET && type == SOCK_DGRAM;
}

}  // namespace

bool simNetIoctl(int fd, unsigned long request, void* arg, int* result) {
    if (request != kLinkRequest || arg == nullptr) return false;
    const char* root = shim::boardRoot();
    if (root[0] == '\0') return false;
    const auto* req = static_cast<const ifreq*>(arg);
    if (std::strncmp(req->ifr_name, "eth0", IFNAMSIZ) != 0 || !isInetDatagramSocket(fd)) return false;

    shim::useOwnFileCalls();
    sim::Link link{};
    {
        sim::Session session(root);
        if (!session.ok()) return false;
        link = session.state().link;
    }
    auto* area = reinterpret_cast<unsigned char*>(req->ifr_data);
    if (area == nullptr) {
        errno = EFAULT;
        *result = -1;
        return true;
    }
    uint32_t query;
    std::memcpy(&query, area, sizeof query);
    if (query != kLinkQuery) {
        errno = EINVAL;
        *result = -1;
        return true;
    }
    if (link.fail) {
        errno = EOPNOTSUPP;
        *result = -1;
        return true;
    }
    area[0] = link.flag;
    area[1] = link.code;
    *result = 0;
    return true;
}
