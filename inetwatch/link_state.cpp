// The link request's exchange area and the link LED rule.
#include "inetwatch/link_state.hpp"

#include <cstring>

namespace inetwatch {

LinkArea linkRequestArea() {
    LinkArea area;
    const uint32_t request = 4;
    std::memcpy(area.data(), &request, sizeof request);
    return area;
}

bool linkLedOn(const LinkArea& area) { return area[0] != 0 && area[1] == 2; }

}  // namespace inetwatch
