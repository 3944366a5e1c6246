// boardctl: diagnostic tool for the PoE chip and the board's pins.
#include "boardctl/dispatch.hpp"
#include "platform/console.hpp"
#include "platform/paths.hpp"
#include "platform/program_info.hpp"

namespace {

// Written out by hand, unlike the one-line usage that usage.cpp builds from the pin table, so a
// pin keyword added to the table has to be added here as well.
constexpr char kUsage[] =
    "usage: boardctl KEYWORD [ARGUMENTS]   boardctl --help | --version\n"
    "  r REG          read register REG (four hex digits, the last two count: 0012)\n"
    "  w REG VALUE    write VALUE (four hex digits, the last two count) to REG\n"
    "  poe_show       the ports' table (ports 1..4), consumption, temperature, volts\n"
    "  PIN_... 1|0    switch a pin: PIN_68_P5GL PIN_208_INTERNET PIN_77_SYS\n"
    "                 PIN_76_120W PIN_75_90W PIN_74_60W PIN_72_30W PIN_211_POE_RESET\n"
    "                 PIN_60_30W PIN_212_120W\n"
    "  RESET_BOTTOM | SWITCH | V1 | V2 | POE_RESET_TEST   send that pin request\n"
    "  I2C_CRASH      one bus test; I2C_CRASH_ALWAYS repeats it until killed\n"
    "Exit status: 0 done (also after a usage message), 1 the device could not be\n"
    "opened, 255 a pin request was refused. man 8 boardctl says more.\n";

}  // namespace

int main(int argc, char** argv) {
    console::init();
    // An answered command line ends here with 0, before paths::init, so a failure there cannot
    // turn it into status 1.
    if (program_info::answered(argc, argv, "boardctl", kUsage)) return 0;
    // A command runs only after this has succeeded; otherwise the program ends before dispatch
    // looks at the keyword.
    if (!paths::init()) return 1;
    // A refused pin request ends with -1, which the shell sees as 255.
    return dispatch(argc, argv);
}
