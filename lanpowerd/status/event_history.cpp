// The event history in memory and its file.
#include "lanpowerd/status/event_history.hpp"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lanpowerd/status/status_writes.hpp"
#include "platform/line_reader.hpp"
#include "platform/paths.hpp"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The sequence number of a history line: the digits after its last " seq=", up to the line
// feed. False for a line that does not have the form of the lines this daemon writes.
bool lineSeq(std::string_view line, uint32_t& seq) {
    if (line.size() < 2 || line.size() > kEventLineSize || line.back() != '\n' || !isDigit(line[0])) return false;
    const std::size_t at = line.rfind(" seq=");
    if (at == std::string_view::npos || line.find(" event=") == std::string_view::npos) return false;
    uint64_t value = 0;
    std::size_t i = at + 5;
    if (i + 1 >= line.size()) return false;
    for (; i + 1 < line.size(); ++i) {
        if (!isDigit(line[i])) return false;
        value = value * 10 + static_cast<uint64_t>(line[i] - '0');
        if (value > UINT32_MAX) return false;
    }
    seq = static_cast<uint32_t>(value);
    return true;
}

// Drops the first line of the text.
void dropOldest(EventHistory& h) {
    const void* end = std::memchr(h.text, '\n', h.size);
    const std::size_t cut = end == nullptr ? h.size : static_cast<std::size_t>(static_cast<const char*>(end) - h.text) + 1;
    std::memmove(h.text, h.text + cut, h.size - cut);
    h.size -= cut;
    if (h.lines > 0) --h.lines;
}

}  // namespace

bool restoreEventHistory(EventHistory& h, std::string_view text) {
    // Lines move only toward the start, so the text may be read straight into h.text.
    const char* src = text.data();
    std::size_t left = text.size();
    h.size = 0;
    h.lines = 0;
    h.last_seq = 0;
    while (left > 0) {
        const void* end = std::memchr(src, '\n', left);
        if (end == nullptr) break;  // a last line without its line feed was cut off
        const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(end) - src) + 1;
        uint32_t seq = 0;
        if (lineSeq({src, n}, seq)) {
            if (h.lines == kHistoryLines) dropOldest(h);
            std::memmove(h.text + h.size, src, n);
            h.size += n;
            ++h.lines;
            if (seq > h.last_seq) h.last_seq = seq;
        }
        src += n;
        left -= n;
    }
    return h.lines > 0;
}

void appendHistoryLine(EventHistory& h, std::string_view line) {
    if (line.empty() || line.size() > kEventLineSize) return;
    while (h.lines >= kHistoryLines || sizeof h.text - h.size < line.size()) dropOldest(h);
    std::memcpy(h.text + h.size, line.data(), line.size());
    h.size += line.size();
    ++h.lines;
}

int appendEvents(EventHistory& h, EventBatch& batch) {
    int added = 0;
    for (int i = 0; i < batch.count; ++i) {
        char line[kEventLineSize + 1];
        const std::string_view text = formatEventLine(line, sizeof line, batch.events[i], h.last_seq + 1);
        if (text.empty()) continue;
        ++h.last_seq;
        appendHistoryLine(h, text);
        ++added;
    }
    batch.count = 0;
    batch.dropped = 0;
    return added;
}

bool loadEventHistory(EventHistory& h) {
    const paths::Path path = paths::tmp("poe_events");
    h.size = 0;
    h.lines = 0;
    h.last_seq = 0;
    // Whatever another component placed there is taken only as a regular file: a planted link is
    // not followed and a pipe does not hold up the start (the file is replaced at the first write).
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    std::size_t n = 0;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        LineReader file(fd);
        // A longer file is cut at the buffer's end; its cut last line is dropped as torn.
        for (std::size_t got; n < sizeof h.text && (got = file.next(h.text + n, sizeof h.text - n)) > 0;) n += got;
    }
    ::close(fd);
    return restoreEventHistory(h, {h.text, n});
}

void publishEvents(EventWatch& watch, EventHistory& h) {
    if (watch.pending.count == 0) return;
    appendEvents(h, watch.pending);
    writeStatusFile("poe_events", {h.text, h.size});
}
