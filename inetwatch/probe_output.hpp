// What one internet probe round publishes, decided from the ping tool's output.
#pragma once
#include <cstdint>

namespace inetwatch {

// What reading the probe output file found.
struct ProbeScan {
    bool opened = false;   // the probe output file could be opened
    bool header = false;   // a statistics header line ("---") came before the reading stopped
    bool summary = false;  // a summary line ("received,") was found; the reading stopped there
    int loss = 0;          // the number after "received," (packet loss in percent)
};

// Reads the probe output from fd the way the board's monitor always has: pieces of at most 99
// characters (a longer line is looked at piece by piece), stopping at the first summary, and
// after 4096 bytes at the latest.
// A negative fd (the file could not be opened) gives a scan that was not opened.
ProbeScan scanProbeOutput(int fd);

// One effect of a round, in the order they are applied.
enum class Action : uint8_t {
    kReportMissing,  // console line: the probe output file could not be opened
    kRemoveProbe,    // remove the probe output file
    kPublish0,       // internet unreachable: status file and LED "0"
    kPublish1,       // internet reachable: status file and LED "1"
};

struct RoundActions {
    Action list[4];
    uint8_t count = 0;
    void add(Action a) { list[count++] = a; }
};

// The effects of a round for a scan: the summary publishes 1 unless the loss is 100, and a
// round that saw no statistics header ends with the file removed and 0 published, even when
// a summary came first. A header without a summary leaves everything as it was.
RoundActions decideRound(const ProbeScan& scan);

}  // namespace inetwatch
