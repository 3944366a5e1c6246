// Reading the ping tool's statistics from the probe output, and the round's decision.
#include "inetwatch/probe_output.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace inetwatch {
namespace {

constexpr char kHeaderMark[] = "---";
constexpr char kSummaryMark[] = "received,";

// The loss figure after "received,"; a summary whose number cannot be read counts as total
// loss, so an unreadable answer is never taken as reachable.
int lossAfter(const char* text) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text) return 100;
    return static_cast<int>(value);
}

// Hands out a file in pieces as a line reader with a 100-byte buffer sees it: at most 99
// characters, ending early after a line feed. A fixed buffer instead of stdio, whose FILE would
// come from the heap on every round. A read error ends the file.
class PieceReader {
  public:
    explicit PieceReader(int fd) : fd_(fd) {}

    // Copies the next piece of at most max characters into out (no terminating zero); its
    // length, 0 at the end of the file.
    std::size_t next(char* out, std::size_t max) {
        std::size_t n = 0;
        while (n < max) {
            if (pos_ == len_ && !fill()) break;
            const char c = buffer_[pos_++];
            out[n++] = c;
            if (c == '\n') break;
        }
        return n;
    }

  private:
    bool fill() {
        ssize_t got;
        do {
            got = ::read(fd_, buffer_, sizeof buffer_);
        } while (got < 0 && errno == EINTR);
        if (got <= 0) return false;
        pos_ = 0;
        len_ = static_cast<std::size_t>(got);
        return true;
    }

    int fd_;
    char buffer_[512];
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
};

}  // namespace

ProbeScan scanProbeOutput(int fd) {
    ProbeScan scan;
    if (fd < 0) return scan;
    scan.opened = true;
    // 99 characters at a time, as the board's monitor has always read this file.
    PieceReader file(fd);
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
