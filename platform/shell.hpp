// Starting other programs: the shell, used only where running another program is the job
// (reboot), and programs started directly with their output in a file of ours (ping probes).
#pragma once

namespace shell {

// Runs command through /bin/sh and waits for it; gives the shell's exit status, or -1 when it
// could not be started. Commands ending in '&' return as soon as the shell has started them.
int run(const char* command);

// Runs the program argv[0] (looked up on PATH) with argv, no shell between, its standard output
// and error both into outFd, and waits for it; gives its exit status, or -1 when it could not be
// started or did not exit.
int runWithOutput(const char* const argv[], int outFd);

}  // namespace shell
