// Form-word dispatch of lanpowerd.
#include "lanpowerd/daemon/dispatch.hpp"

#include <cstdio>
#include <cstring>

#include "lanpowerd/daemon/daemon.hpp"
#include "lanpowerd/core/one_shot.hpp"
#include "lanpowerd/daemon/plan_command.hpp"

int lanpowerdMain(int argc, char** argv) {
    if (argc < 2) return 0;
    const char* form = argv[1];
    if (std::strcmp(form, "timer") == 0) {
        startDaemon();
        return 0;
    }
    if (std::strcmp(form, "poe_budget") == 0) return budgetCommand(argc, argv);
    if (std::strcmp(form, "poe") == 0) return registerCommand(argc, argv);
    if (std::strcmp(form, "plan") == 0) return planCommand(argc, argv);
    // The function name and line number are part of the text other tools expect.
    std::printf("[%s:%d]out of case: %s\n", "main", 3316, form);
    std::printf("CMD: lanpowerd [timer|poe_budget|poe]\n");
    return 0;
}
