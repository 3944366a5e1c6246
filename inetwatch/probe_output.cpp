// Reading the ping tool's statistics from the probe output, and the round's decision.
#include "inetwatch/probe_output.hpp"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/line_reader.hpp"

namespace inetwatch {
namespace {

constexpr char kHeaderMark[] = "---";
// More of the probe output than one ping's report ever holds (a few hundred bytes): what a
// runaway tool writes beyond it is not read.
constexpr std::size_t kProbeOutputBound = 4096;
constexpr char kSummaryMark[] = "received,";

// The loss figure after "received,"; a summary whose number cannot be read counts as total
// loss, so an unreadable answer is never taken as reachable.
int lossAfter(const char* text) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text) return 100;
    return static_cast<int>(value);
}

}  // namespace

ProbeScan scanProbeOutput(int fd) {
    ProbeScan scan;
    if (fd < 0) return scan;
    scan.opened = true;
    // 99 characters at a time, as the board's monitor has always read this file.
    LineReader file(fd, kProbeOutputBound);
    char line[100];
    for (std::size_t n; (n = file.next(line, sizeof line - 1)) > 0;) {
        line[n] = '\0';
        if (std::strstr(line, kHeaderMark) != nullptr) scan.header = true;
        const char* summary = std::strstr(line, kSummaryMark);
        if (summary != nullptr) {
            scan.summary = true;
            scan.loss = lossAfter(summary + sizeof kSummaryMark - 1);
            break;
        }
    }
    return scan;
}

RoundActions decideRound(const ProbeScan& scan) {
    RoundActions actions;
    if (!scan.opened) {
        actions.add(Action::kReportMissing);
        actions.add(Action::kPublish0);
        return actions;
    }
    if (scan.summary) {
        actions.add(Action::kRemoveProbe);
        actions.add(scan.loss == 100 ? Action::kPublish0 : Action::kPublish1);
    }
    // Without a statistics header the output was not a complete ping report (no network, no
    // tool, an error): unreachable, even after a summary line that came first.
    if (!scan.header) {
        actions.add(Action::kRemoveProbe);
        actions.add(Action::kPublish0);
    }
    return actions;
}

}  // namespace inetwatch
