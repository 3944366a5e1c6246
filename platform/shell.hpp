// The shell, used only where running another program is the job (ping probes, reboot).
#pragma once

namespace shell {

// Runs command through /bin/sh and waits for it; gives the shell's exit status, or -1 when it
// could not be started. Commands ending in '&' return as soon as the shell has started them.
int run(const char* command);

}  // namespace shell
