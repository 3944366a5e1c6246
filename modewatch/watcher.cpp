// The operation-mode watcher's effects: the configuration store, the switch node, the system
// LED and the reboot.
#include "modewatch/watcher.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <unistd.h>

#include "apmib/apmib.h"
#include "apmib/items.hpp"
#include "modewatch/switch_reading.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/shell.hpp"

namespace modewatch {
namespace {

// Reads the node's first line (at most kSwitchLineMax characters) into line and points text at
// it; false when the node cannot be opened or gives nothing. Only what the driver gives, a
// regular file, is opened, without blocking: a FIFO or device at the name is a node that cannot
// be read.
bool readSwitchNode(const char* path, char (&line)[kSwitchLineMax + 1], std::string_view& text) {
    files::Input found;
    int fd = files::openInput(path, files::Links::kFollow, found);
    if (fd < 0) return false;
    std::size_t got = 0;
    while (got < kSwitchLineMax) {
        ssize_t n = ::read(fd, line + got, kSwitchLineMax - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
        // Only the first line matters; a node read in pieces stops at its line break.
        if (std::string_view(line, got).find('\n') != std::string_view::npos) break;
    }
    ::close(fd);
    line[got] = '\0';
    text = switchLine(std::string_view(line, got));
    return !text.empty();
}

// Stores the switch reading as the operation mode and commits it; true when both worked.
bool storeMode(int32_t& reading) {
    return apmib_set(apmib::kItemOpMode, &reading) != 0 && apmib_update(APMIB_UPDATE_CURRENT) != 0;
}

// The change sequence for a reading that differs from the stored mode. A mode that could not be
// stored reboots nothing: the board would come up in the old mode, see the same difference and
// reboot again, for ever. The failure is printed once (reported remembers it) and the following
// turns try again silently.
void changeMode(int32_t& reading, bool& reported) {
    if (!storeMode(reading)) {
        if (!reported) std::printf("modewatch set Opmode error!\n");
        reported = true;
        return;
    }
    reported = false;
    timing::sleepSeconds(2);
    // The empty line after the message is part of how the board has always announced it.
    std::printf("Operation Mode change, Reboot system now!\n\n");
    files::writeNode(paths::proc("SYS_LED").c_str(), "0\n");
    shell::run("reboot");
}

}  // namespace

int watchOperationMode() {
    timing::sleepSeconds(5);
    apmib_init();
    timing::sleepSeconds(3);
    int32_t stored = 0;
    if (apmib_get(apmib::kItemOpMode, &stored) == 0) {
        std::printf("modewatch get Opmode error!\n");
        return kExitStatus;
    }
    timing::sleepSeconds(2);

    // Until the node first gives a number, the switch counts as agreeing with the stored mode.
    int32_t reading = stored;
    bool storeFailureReported = false;
    const paths::Path node = paths::proc("SWITCH_STATUS");
    for (;;) {
        char line[kSwitchLineMax + 1];
        std::string_view text;
        if (!readSwitchNode(node.c_str(), line, text)) return kExitStatus;
        parseSwitchReading(text, reading);
        // The stored mode is deliberately not updated: if the board is still up at the next
        // turn, the whole change sequence runs again.
        if (reading != stored)
            changeMode(reading, storeFailureReported);
        else
            storeFailureReported = false;  // a later difference is a new one, reported anew
        timing::sleepSeconds(3);
    }
}

}  // namespace modewatch
