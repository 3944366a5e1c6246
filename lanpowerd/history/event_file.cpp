// The event history in memory, its take-over at start and its file.
#include "lanpowerd/history/event_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace {

// Drops the first line of the text.
void dropOldest(EventHistory& h) {
    const void* end = std::memchr(h.text, '\n', h.size);
    const std::size_t cut = end == nullptr ? h.size : static_cast<std::size_t>(static_cast<const char*>(end) - h.text) + 1;
    std::memmove(h.text, h.text + cut, h.size - cut);
    h.size -= cut;
    if (h.lines > 0) --h.lines;
}

// Gathers the lines of a file read in pieces: a line longer than any history line is dropped
// whole, and so are the bytes before the first line feed when reading began inside a line.
class LineGatherer {
public:
    LineGatherer(HistoryTakeover& take, bool inside_a_line) : take_(take), skip_(inside_a_line) {}
    void feed(const char* data, std::size_t n) {
        while (n > 0) {
            const void* end = std::memchr(data, '\n', n);
            const std::size_t piece = end == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(end) - data) + 1;
            if (!skip_ && len_ + piece <= sizeof line_) {
                std::memcpy(line_ + len_, data, piece);
                len_ += piece;
            } else {
                skip_ = true;
            }
            if (end != nullptr) {
                if (!skip_) take_.offer({line_, len_});
                len_ = 0;
                skip_ = false;
            }
            data += piece;
            n -= piece;
        }
    }

private:
    HistoryTakeover& take_;
    bool skip_;
    char line_[kEventLineSize];
    std::size_t len_ = 0;
};

}  // namespace

HistoryTakeover::HistoryTakeover(EventHistory& h) : h_(h) {
    h_.size = 0;
    h_.lines = 0;
    h_.last_seq = 0;
    h_.written_seq = 0;
}

void HistoryTakeover::offer(std::string_view line) {
    PowerEvent event{};
    uint64_t seq = 0;
    if (!parseEventLine(line, event, seq)) return;
    const uint32_t slot = offered_ % kHistoryLines;
    std::memcpy(h_.text + slot * kEventLineSize, line.data(), line.size());
    length_[slot] = static_cast<uint16_t>(line.size());
    ++offered_;
    highest_ = std::max(highest_, seq);
}

bool HistoryTakeover::finish() {
    const uint32_t kept = std::min<uint32_t>(offered_, kHistoryLines);
    // The slots hold the kept lines round from the oldest one's slot: turned so that it comes
    // first, each line then moves only toward the start.
    const uint32_t oldest = offered_ > kHistoryLines ? offered_ % kHistoryLines : 0;
    std::rotate(h_.text, h_.text + oldest * kEventLineSize, h_.text + kHistoryLines * kEventLineSize);
    std::rotate(length_, length_ + oldest, length_ + kHistoryLines);
    std::size_t size = 0;
    for (uint32_t k = 0; k < kept; ++k) {
        std::memmove(h_.text + size, h_.text + k * kEventLineSize, length_[k]);
        size += length_[k];
    }
    h_.size = size;
    h_.lines = static_cast<uint16_t>(kept);
    h_.last_seq = highest_;
    h_.written_seq = highest_;
    return kept > 0;
}

bool restoreEventHistory(EventHistory& h, std::string_view text) {
    HistoryTakeover take(h);
    LineGatherer lines(take, false);
    lines.feed(text.data(), text.size());
    return take.finish();
}

void appendHistoryLine(EventHistory& h, std::string_view line) {
    if (line.empty() || line.size() > kEventLineSize) return;
    while (h.lines >= kHistoryLines || sizeof h.text - h.size < line.size()) dropOldest(h);
    std::memcpy(h.text + h.size, line.data(), line.size());
    h.size += line.size();
    ++h.lines;
}

std::string_view appendEvent(EventHistory& h, const PowerEvent& event, char* out, std::size_t size) {
    const std::string_view line = formatEventLine(out, size, event, h.last_seq + 1);
    if (line.empty()) return line;
    ++h.last_seq;
    appendHistoryLine(h, line);
    return line;
}

bool loadEventHistory(EventHistory& h) {
    const paths::Path path = paths::tmp("poe_events");
    HistoryTakeover take(h);
    // Whatever another component placed there is taken only as a regular file: a planted link is
    // not followed and a pipe does not hold up the start (the file is replaced at the first write).
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return take.finish();
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        const auto size = static_cast<std::size_t>(st.st_size);
        const std::size_t from = size > kTakeoverBytes ? size - kTakeoverBytes : 0;
        // Reading begins inside a line unless the byte before it ends one.
        char before = '\n';
        if (from > 0 && ::pread(fd, &before, 1, static_cast<off_t>(from - 1)) != 1) before = 0;
        LineGatherer lines(take, before != '\n');
        char block[4096];
        std::size_t left = size - from;
        off_t at = static_cast<off_t>(from);
        while (left > 0) {
            const ssize_t got = ::pread(fd, block, std::min(left, sizeof block), at);
            if (got <= 0) break;  // a file cut meanwhile ends here; its torn last line is dropped
            lines.feed(block, static_cast<std::size_t>(got));
            at += got;
            left -= static_cast<std::size_t>(got);
        }
    }
    ::close(fd);
    return take.finish();
}

bool writeEventFile(EventHistory& h) {
    const paths::Path path = paths::tmp("poe_events");
    errno = 0;
    if (files::writeAtomic(path.c_str(), {h.text, h.size})) {
        h.written_seq = h.last_seq;
        h.write_failing = false;
        return true;
    }
    if (!h.write_failing) {
        const int error = errno;
        std::fprintf(stderr, "cannot write %s: %s (its lines are kept until it can be written)\n", path.c_str(),
                     error != 0 ? std::strerror(error) : "failed");
    }
    h.write_failing = true;
    return false;
}
