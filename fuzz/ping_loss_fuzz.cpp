// Fuzz target: pingLoss, the alive check's reading of a probe's summary line. Any file gives -1
// or a loss; a first line shorter than 50 characters gives -1; a summary line the ping tool
// writes, with any three numbers and anything after it, gives its third number; the line parser
// alone gives the same over exactly the line's bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_check.hpp"
#include "lanpowerd/supervision/alive_board.hpp"
#include "lanpowerd/supervision/alive_check.hpp"

namespace {

fuzzcheck::MemoryFile* g_file;

// The first line as the reader takes it: up to and with the first line feed, at most 799 bytes.
std::size_t firstLineLength(const std::string& text) {
    std::size_t n = 0;
    while (n < text.size() && n < 799)
        if (text[n++] == '\n') break;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The alive file's reader refuses a link, which the memory file's path is.
    g_file = new fuzzcheck::MemoryFile(true);
    std::atexit([] { delete g_file; });
    fuzzcheck::silenceStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const bool summary = in.ConsumeBool();
    const int transmitted = in.ConsumeIntegral<int>();
    const int received = in.ConsumeIntegral<int>();
    const int loss = in.ConsumeIntegral<int>();
    std::string text = in.ConsumeRemainingBytesAsString();
    if (summary) {
        // The ping tool's summary line, then whatever the input holds (a line end, more lines).
        char line[160];
        std::snprintf(line, sizeof line, "%d packets transmitted, %d packets received, %d%% packet loss", transmitted,
                      received, loss);
        text = line + text;
    }
    g_file->set(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    const int got = pingLoss(g_file->path());

    if (firstLineLength(text) < 50 && got != -1)
        fuzzcheck::broken("a first line of %zu characters gave %d, not -1", firstLineLength(text), got);
    // A whole summary line (it is 50 characters or more with any numbers) gives its loss,
    // whatever follows the word "loss".
    if (summary && got != loss)
        fuzzcheck::broken("the summary line with loss %d gave %d", loss, got);
    // The line parser on its own, over exactly the first line's bytes on the heap, agrees.
    const std::size_t n = firstLineLength(text);
    auto line = std::make_unique<char[]>(n + 1);
    std::memcpy(line.get(), text.data(), n);
    if (pingLossOf(std::string_view(line.get(), n)) != got)
        fuzzcheck::broken("pingLossOf the first line gave %d, pingLoss of the file %d", pingLossOf({line.get(), n}), got);
    return 0;
}
