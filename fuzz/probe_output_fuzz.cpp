// Fuzz target: inetwatch's scan of the ping tool's output and the round it decides. The scan
// agrees with the rule over 99-character pieces, and every round ends in a defined state: a
// round without a statistics header publishes 0 last, a header and summary publish the summary's
// answer, a header alone publishes nothing.
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.hpp"
#include "inetwatch/probe_output.hpp"

using inetwatch::Action;

namespace {

fuzzcheck::MemoryFile* g_file;

struct Scan {
    bool header = false, summary = false;
    int loss = 0;
};

// Pieces of at most 99 characters ending after a line feed, each looked at as a C text (up to
// its first zero byte), within the first 4096 bytes; the reading stops at the first summary.
Scan scanRule(std::string_view text) {
    Scan scan;
    text = text.substr(0, 4096);
    while (!text.empty()) {
        std::size_t n = 0;
        while (n < text.size() && n < 99)
            if (text[n++] == '\n') break;
        const std::string piece(text.data(), strnlen(text.data(), n));
        text.remove_prefix(n);
        if (piece.find("---") != std::string::npos) scan.header = true;
        const std::size_t at = piece.find("received,");
        if (at != std::string::npos) {
            scan.summary = true;
            const char* number = piece.c_str() + at + 9;
            char* end = nullptr;
            const long v = std::strtol(number, &end, 10);
            scan.loss = end == number ? 100 : static_cast<int>(v);
            break;
        }
    }
    return scan;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_file = new fuzzcheck::MemoryFile();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    g_file->set(data, size);
    const inetwatch::ProbeScan got = inetwatch::scanProbeOutput(g_file->fd());
    const Scan want = scanRule(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!got.opened || got.header != want.header || got.summary != want.summary ||
        (want.summary && got.loss != want.loss))
        fuzzcheck::broken("scan header=%d summary=%d loss=%d, the rule gives header=%d summary=%d loss=%d", got.header,
                          got.summary, got.loss, want.header, want.summary, want.loss);

    const inetwatch::RoundActions round = inetwatch::decideRound(got);
    if (round.count > 4) fuzzcheck::broken("%u actions in a round", round.count);
    if (!got.header) {
        if (round.count == 0 || round.list[round.count - 1] != Action::kPublish0)
            fuzzcheck::broken("a round without a header does not end by publishing 0");
    } else if (got.summary) {
        const Action answer = got.loss == 100 ? Action::kPublish0 : Action::kPublish1;
        if (round.count != 2 || round.list[0] != Action::kRemoveProbe || round.list[1] != answer)
            fuzzcheck::broken("a header and a summary with loss %d do not give remove, publish", got.loss);
    } else if (round.count != 0) {
        fuzzcheck::broken("a header without a summary changed something");
    }

    // The same file that could not be opened: report it and publish 0.
    const inetwatch::RoundActions missing = inetwatch::decideRound(inetwatch::scanProbeOutput(-1));
    if (missing.count != 2 || missing.list[0] != Action::kReportMissing || missing.list[1] != Action::kPublish0)
        fuzzcheck::broken("a missing probe file is not reported and published as 0");
    return 0;
}
