// Starting other programs: the shell, used only where running another program is the job
// (reboot); programs started directly with their output in a file of ours; and background
// pipelines this program starts and owns (ping probes).
#pragma once
#include <cstddef>
#include <sys/types.h>

namespace shell {

// Runs command through /bin/sh and waits for it; gives the shell's exit status, or -1 when it
// could not be started. Commands ending in '&' return as soon as the shell has started them.
int run(const char* command);

// Runs the program argv[0] (looked up on PATH) with argv, no shell between, its standard output
// and error both into outFd, and waits for it; gives its exit status, or -1 when it could not be
// started or did not exit.
int runWithOutput(const char* const argv[], int outFd);

// Longest command that startOwned takes.
constexpr unsigned kOwnedCommandSize = 200;

// Starts command through /bin/sh without waiting, with its standard output on out_fd (a
// descriptor above 2 that the caller keeps and closes), as the leader of a process group of its
// own; gives its pid (which is also the group id), or -1. The caller owns it: it must reap it
// with reaped() and may signal its group with signalGroup() until then.
pid_t startOwned(const char* command, int out_fd);

// What became of an owned child, asked without reaping it and without waiting.
enum class ChildState {
    running,
    ended,  // it has ended and is not reaped yet: its pid, and so its group's id, stay its own
    gone,   // no child of this process (reaped already): its pid may be anyone's
};
ChildState childState(pid_t pid);

// True once the owned child pid has ended and was reaped now (never blocks); true as well for
// a pid that is no child of this process, so a lost one does not stay owned for ever.
bool reaped(pid_t pid);

// Sends sig to the process group of an owned child that has not been reaped yet, so the id
// cannot belong to anything else. False when the signal could not be sent.
bool signalGroup(pid_t pgid, int sig);

// True when no process is left in the group pgid. Asked with signal 0, which sends nothing: once
// the leader is reaped, the id is the group's only while a member is left, and so only asking is
// safe then.
bool groupGone(pid_t pgid);

}  // namespace shell
