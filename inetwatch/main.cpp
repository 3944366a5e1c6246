// inetwatch: publishes whether the internet answers ping, and mirrors eth0's link on its LED.

#include "inetwatch/monitor.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

int main() {
    console::init();
    if (!paths::init()) return 1;
    // An earlier run killed while it replaced the status file, or while it made a probe output
    // beside a directory at the output's name, left its temporary behind.
    const char* const written[] = {"internet_status", "internet_detect"};
    files::removeStaleTemporaries(paths::board("/tmp").c_str(), written);
    // Nothing is published before the first probe, 5 seconds after start.
    timing::sleepSeconds(5);
    for (;;) {
        inetwatch::probeRound();
        inetwatch::linkCheck();
        timing::sleepSeconds(1);
    }
}
