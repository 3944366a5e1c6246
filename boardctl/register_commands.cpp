// Register read and write commands, with their argument tests and help text.
#include <cstdint>
#include <cstdio>

#include "boardctl/commands.hpp"
#include "boardctl/hex_argument.hpp"
#include "pse/register_access.hpp"

namespace {

void printHelp() {
    std::printf("\n========PD69104B read write register command==========\n");
    std::printf("read command \n");
    std::printf("read Operating Mode register 0x12\n");
    std::printf("EX:\n");
    std::printf("boardctl r 0012 \n");
    std::printf("\nwrite command \n");
    std::printf("write Operating Mode register 0x12 set 00\n");
    std::printf("EX:\n");
    std::printf("boardctl w 0012 0000\n");
}

// Tests one argument by the hex argument rule; on failure reports it with the help text.
bool hexArgumentOrHelp(const char* text, uint8_t* value) {
    if (parseHexArgument(text, value)) return true;
    std::printf("0x%s is error address !!!\n", text);
    printHelp();
    return false;
}

}  // namespace

int commandRead(int argc, char** argv) {
    if (argc != 3) {
        std::printf("PD69104B i2c r command use error!!!\n");
        printHelp();
        return 0;
    }
    uint8_t reg = 0;
    if (!hexArgumentOrHelp(argv[2], &reg)) return 0;
    std::printf("read register=0x%x\n", static_cast<unsigned>(pd_read(reg)));
    return 0;
}

int commandWrite(int argc, char** argv) {
    if (argc != 4) {
        std::printf("PD69104B i2c w command use error!!!\n");
        printHelp();
        return 0;
    }
    uint8_t reg = 0;
    uint8_t value = 0;
    if (!hexArgumentOrHelp(argv[2], &reg) || !hexArgumentOrHelp(argv[3], &value)) return 0;
    pd_write(reg, value);  // a failure has printed its own line; the status stays 0
    return 0;
}
