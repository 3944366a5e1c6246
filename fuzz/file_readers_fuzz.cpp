// Fuzz target: the readers of values that outside components leave in /tmp (readLine,
// readTextFile, readNumbers) over any file, with any buffer size and capacity. Each result is
// what its rule gives, nothing is written beyond the caller's buffer or capacity, and what the
// reader does not fill keeps the caller's content.
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.hpp"
#include "lanpowerd/core/file_readers.hpp"

namespace {

fuzzcheck::MemoryFile* g_file;

// The file's pieces as fgets gives them: at most max characters, ending after a line feed.
std::vector<std::string_view> pieces(std::string_view text, std::size_t max) {
    std::vector<std::string_view> out;
    while (!text.empty() && max > 0) {
        std::size_t n = 0;
        while (n < text.size() && n < max) {
            if (text[n++] == '\n') break;
        }
        out.push_back(text.substr(0, n));
        text.remove_prefix(n);
    }
    return out;
}

bool lineEnd(char c) { return c == '\n' || c == '\r'; }

// atoi on the text up to its first zero byte, kept within 32 bits.
int32_t atoiRule(std::string_view text) {
    const std::string copy(text.data(), strnlen(text.data(), text.size()));
    const long long v = std::strtoll(copy.c_str(), nullptr, 10);
    return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_file = new fuzzcheck::MemoryFile();
    fuzzcheck::silenceStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::size_t lineSize = (static_cast<std::size_t>(data[0]) << 2) + 1;  // 1..1021
    const std::size_t textSize = static_cast<std::size_t>(data[1]) * 10 + 1;    // 1..2551
    const std::size_t capacity = data[2] % 64;
    const std::string_view content(reinterpret_cast<const char*>(data) + 3, size - 3);
    g_file->set(data + 3, size - 3);

    // readLine: the first piece, cut to the buffer and to 799 characters, one line end removed.
    {
        auto out = std::make_unique<char[]>(lineSize);
        const std::string_view got = readLine(g_file->path(), out.get(), lineSize);
        std::string_view want = content.substr(0, 0);
        const auto first = pieces(content, std::min(lineSize - 1, kLineLength));
        if (!first.empty()) {
            want = first.front();
            if (!want.empty() && lineEnd(want.back())) want.remove_suffix(1);
        }
        if (got != want || got.data() != out.get() || out[got.size()] != '\0')
            fuzzcheck::broken("readLine gave %zu bytes into a buffer of %zu, the rule gives %zu", got.size(), lineSize,
                              want.size());
    }

    // readTextFile: the start of the file, as much as the buffer and 2200 bytes hold with the zero.
    {
        auto out = std::make_unique<char[]>(textSize);
        const std::string_view got = readTextFile(g_file->path(), out.get(), textSize);
        const std::string_view want = content.substr(0, std::min(textSize, kTextFileSize) - 1);
        if (got != want || got.data() != out.get() || out[got.size()] != '\0')
            fuzzcheck::broken("readTextFile gave %zu bytes into a buffer of %zu, the rule gives %zu", got.size(),
                              textSize, want.size());
    }

    // readNumbers: one value per piece of two characters or more, capacity values at most, from
    // the file's first numbersByteBound(capacity) bytes; the caller's values stay where nothing
    // was stored.
    {
        constexpr int32_t kUntouched = 0x5A5A5A5A;
        std::vector<int32_t> want(capacity, kUntouched);
        std::size_t stored = 0;
        const std::string_view bounded = content.substr(0, numbersByteBound(capacity));
        for (std::string_view piece : pieces(bounded, kNumberLineLength)) {
            if (piece.size() < 2) continue;
            if (lineEnd(piece.back())) piece.remove_suffix(1);
            if (stored < capacity) want[stored++] = atoiRule(piece);
        }
        auto values = std::make_unique<int32_t[]>(capacity);
        for (std::size_t i = 0; i < capacity; ++i) values[i] = kUntouched;
        if (readNumbers(g_file->path(), values.get(), capacity) != 0) fuzzcheck::broken("readNumbers failed to open");
        for (std::size_t i = 0; i < capacity; ++i)
            if (values[i] != want[i])
                fuzzcheck::broken("readNumbers value %zu of %zu is %d, the rule gives %d", i, capacity, values[i],
                                  want[i]);
    }

    // The conversion on its own, over the whole text.
    if (parseLeadingInt(content) != atoiRule(content))
        fuzzcheck::broken("parseLeadingInt gave %d, atoi gives %d", parseLeadingInt(content), atoiRule(content));
    return 0;
}
