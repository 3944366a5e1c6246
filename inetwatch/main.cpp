// inetwatch: publishes whether the internet answers ping, and mirrors eth0's link on its LED.

#include <string_view>

#include "inetwatch/monitor.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/program_info.hpp"

namespace {

constexpr char kUsage[] =
    "usage: inetwatch   (inetwatch --help | --version)\n"
    "Runs until killed: every round pings 9.9.9.9 once and publishes 1 (answered)\n"
    "or 0 in /tmp/internet_status and /proc/INTERNET_LED, then mirrors eth0's link\n"
    "on /proc/G5_GL_LED. Other arguments are ignored. man 8 inetwatch says more.\n";

// The usage names the address the probes ping.
static_assert(std::string_view(inetwatch::kProbeTarget) == "9.9.9.9");

}  // namespace

int main(int argc, char** argv) {
    console::init();
    if (program_info::answered(argc, argv, "inetwatch", kUsage)) return 0;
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
