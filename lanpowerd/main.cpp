// lanpowerd: the PoE manager daemon ("timer") and its one-shot register commands.
#include "lanpowerd/daemon/dispatch.hpp"
#include "platform/console.hpp"
#include "platform/paths.hpp"

int main(int argc, char** argv) {
    console::init();
    if (!paths::init()) return 1;
    return lanpowerdMain(argc, argv);
}
