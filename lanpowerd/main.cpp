// lanpowerd: the PoE manager daemon ("timer") and its one-shot register commands.
#include "lanpowerd/daemon/dispatch.hpp"
#include "platform/console.hpp"
#include "platform/paths.hpp"
#include "platform/program_info.hpp"

namespace {

// Starts the daemon or a one-shot command: after the console and the paths are set up,
// lanpowerdMain gets the arguments unchanged and its result becomes the exit status.
constexpr char kUsage[] =
    "usage: lanpowerd timer | poe_budget N | poe r ADDR | poe w ADDR DATA\n"
    "       lanpowerd plan [HOURS] [--json] | --help | --version\n"
    "  timer            run the PoE manager daemon (it does not return)\n"
    "  poe_budget N     write N (decimal, low 8 bits) to the budget register 0x89\n"
    "  poe r ADDR       read chip register ADDR (hexadecimal, 00..FF)\n"
    "  poe w ADDR DATA  write DATA (one or two hexadecimal digits) to register ADDR\n"
    "  plan [HOURS] [--json]  each port's power decisions in the next HOURS (1..168)\n"
    "The one-shot forms wait while a poll tick holds /tmp/poe_timer_lock.\n"
    "man 8 lanpowerd says more.\n";

}  // namespace

int main(int argc, char** argv) {
    console::init();
    // Comes before paths::init, so an answered call returns 0 even where the paths cannot be set
    // up.
    if (program_info::answered(argc, argv, "lanpowerd", kUsage)) return 0;
    // Status 1 here means that no command was started.
    if (!paths::init()) return 1;
    return lanpowerdMain(argc, argv);
}
