// boardctl: diagnostic tool for the PoE chip and the board's pins.
#include "boardctl/dispatch.hpp"
#include "platform/console.hpp"
#include "platform/paths.hpp"

int main(int argc, char** argv) {
    console::init();
    if (!paths::init()) return 1;
    // A refused pin request ends with -1, which the shell sees as 255.
    return dispatch(argc, argv);
}
