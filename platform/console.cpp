// Line-buffered standard output in a fixed buffer.
#include "platform/console.hpp"

#include <cstdio>

namespace console {

void init() {
    static char buffer[1024];
    std::setvbuf(stdout, buffer, _IOLBF, sizeof buffer);
}

}  // namespace console
