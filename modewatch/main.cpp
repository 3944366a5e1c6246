// modewatch: follows the operation-mode switch and reboots the board into the mode it selects.
#include "modewatch/watcher.hpp"
#include "platform/console.hpp"
#include "platform/paths.hpp"

int main() {
    console::init();
    if (!paths::init()) return modewatch::kExitStatus;
    return modewatch::watchOperationMode();
}
