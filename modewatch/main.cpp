// modewatch: follows the operation-mode switch and reboots the board into the mode it selects.
#include "modewatch/watcher.hpp"
#include "platform/console.hpp"
#include "platform/paths.hpp"
#include "platform/program_info.hpp"

namespace {

constexpr char kUsage[] =
    "usage: modewatch   (modewatch --help | --version)\n"
    "Runs until the board reboots: compares /proc/SWITCH_STATUS with the stored\n"
    "operation mode (store item 192) every 3 seconds; on a difference stores the\n"
    "switch position, commits it and reboots the board. Other arguments are\n"
    "ignored. man 8 modewatch says more.\n";

}  // namespace

int main(int argc, char** argv) {
    // Comes before anything that may print, since setvbuf has to be called before the first output
    // on stdout.
    console::init();
    if (program_info::answered(argc, argv, "modewatch", kUsage)) return 0;
    // watchOperationMode builds its node names with paths::proc, so the paths are set up first; a
    // failure here gives 255, as the watcher's own exits do.
    if (!paths::init()) return modewatch::kExitStatus;
    return modewatch::watchOperationMode();
}
