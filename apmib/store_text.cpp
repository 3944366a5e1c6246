// The store file's text form and the value texts: formatting and strict parsing.
#include "apmib/store_text.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace apmib {
namespace {

// Turns a StoreImage into the text of the store file and back, and does the same for single
// values. Output runs through Writer, which stops at the end of the buffer and then reports length
// 0; formatStore writes header, note and item lines, then a checksum over them. parseStore goes
// the other way: it settles format, version and checksum before it looks at item lines, and hands
// each value to parseValue. Results reach the caller's buffer after the checks have passed, and
// failures return false with a message built by fail. No state is kept between calls.
constexpr std::string_view kHeader = "apmib-store ";
// The leading '#' makes parseStore skip this line, so its wording can change without making older
// files unreadable. It still counts towards the checksum.
constexpr std::string_view kComment =
    "# Board settings. Change them with storectl: a hand edit breaks the checksum below.\n";
// The trailing space belongs to the tag: 6 characters here plus 8 hex digits give the 14 that
// parseStore demands of the last line.
constexpr std::string_view kChecksumTag = "crc32 ";

// Runs each possible byte through eight steps of the bit-reflected CRC, so that crc32 needs one
// lookup per character. Entry 128, for example, is shifted down to 1 in seven steps, and the
// eighth gives 0xEDB88320.
constexpr std::array<uint32_t, 256> makeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = makeCrcTable();

// Appends to a fixed buffer; remembers when it ran out of room.
struct Writer {
    char* out;
    std::size_t size;
    std::size_t length = 0;
    // Never cleared once set, so a caller can chain many puts and check a single time at the end.
    bool full = false;

    void put(char c) {
        // One byte is held back for the terminating zero: a buffer of size 4 takes three
        // characters. Size 0 is full at the first put, before anything is written.
        if (length + 1 >= size) {
            full = true;
            return;
        }
        out[length++] = c;
        out[length] = '\0';
    }
    void put(std::string_view text) {
        for (char c : text) put(c);
    }
    void number(long long value) {
        // The longest long long has 19 digits and a sign, which with the terminating zero is 21
        // bytes.
        char digits[24];
        std::snprintf(digits, sizeof digits, "%lld", value);
        put(digits);
    }
    // A cut text is reported as 0, not as a shorter length, although its beginning is still in the
    // buffer.
    std::size_t finish() const { return full ? 0 : length; }
};

// Reads element i in the machine's own byte order; memcpy is used because the byte array need not
// be aligned for a uint16_t. parseList stores elements the same way.
uint16_t loadU16(const uint8_t* bytes, int i) {
    uint16_t v;
    std::memcpy(&v, bytes + 2 * i, sizeof v);
    return v;
}

// Writes what parseValue accepts for the same kind, so a change to one form needs the matching
// change in the other. A new ValueKind needs a case here, in valueHint and in parseValue.
void writeValue(Writer& w, const Item& item, const uint8_t* bytes) {
    switch (item.kind) {
        case ValueKind::I32: {
            int32_t v;
            std::memcpy(&v, bytes, sizeof v);
            w.number(v);
            break;
        }
        case ValueKind::U32: {
            uint32_t v;
            std::memcpy(&v, bytes, sizeof v);
            w.number(v);
            break;
        }
        case ValueKind::U8x4:
        case ValueKind::U8x16:
            for (int i = 0; i < kindCount(item.kind); ++i) {
                if (i > 0) w.put(',');
                w.number(bytes[i]);
            }
            break;
        case ValueKind::U16x4:
        case ValueKind::U16x16:
            for (int i = 0; i < kindCount(item.kind); ++i) {
                if (i > 0) w.put(',');
                w.number(loadU16(bytes, i));
            }
            break;
        case ValueKind::Ipv4:
            for (int i = 0; i < 4; ++i) {
                if (i > 0) w.put('.');
                w.number(bytes[i]);
            }
            break;
        case ValueKind::Text31: {
            // Trailing zero bytes are the field's padding; anything before them is kept exactly,
            // an embedded zero byte included, so a value always reads back byte for byte.
            int end = item.size();
            while (end > 0 && bytes[end - 1] == 0) --end;
            w.put('"');
            for (int i = 0; i < end; ++i) {
                uint8_t c = bytes[i];
                if (c == '"' || c == '\\') {
                    w.put('\\');
                    w.put(static_cast<char>(c));
                } else if (c >= 0x20 && c < 0x7F) {
                    w.put(static_cast<char>(c));
                } else {
                    // Four characters and a zero fit easily. The two-digit width matters, since
                    // parseQuotedText takes exactly two digits after \x: byte 9 becomes \x09.
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\x%02x", c);
                    w.put(esc);
                }
            }
            w.put('"');
            break;
        }
    }
}

}  // namespace

const char* valueHint(ValueKind kind, bool input) {
    if (input && kind == ValueKind::Text31) return "a text of at most 30 bytes";
    switch (kind) {
        case ValueKind::I32: return "a whole number from -2147483648 to 2147483647";
        case ValueKind::U32: return "a whole number from 0 to 4294967295";
        case ValueKind::U8x4: return "4 numbers 0..255 separated by commas";
        case ValueKind::U16x4: return "4 numbers 0..65535 separated by commas";
        case ValueKind::U8x16: return "16 numbers 0..255 separated by commas";
        case ValueKind::U16x16: return "16 numbers 0..65535 separated by commas";
        case ValueKind::Ipv4: return "an IPv4 address A.B.C.D";
        case ValueKind::Text31: return "a quoted text of at most 31 bytes";
    }
    return "";
}

namespace {

// Quotes at most 60 bytes of the rejected text, then "...", so that a long value does not push the
// rest out of the fixed message buffer. Returns false, so parsers can return its result directly.
bool badValue(const Item& item, std::string_view text, Problem& why, const char* expected) {
    char name[32];
    itemName(item, name, sizeof name);
    int shown = text.size() > 60 ? 60 : static_cast<int>(text.size());
    return fail(why, "%s needs %s, not \"%.*s%s\"", name, expected, shown, text.data(),
                text.size() > 60 ? "..." : "");
}

// Decimal digits only (no sign, no blanks), at most max.
bool parseUnsigned(std::string_view text, uint64_t max, uint64_t& out) {
    // Ten digits are enough for 4294967295, the largest limit passed in, and cannot overflow the
    // 64-bit sum. Leading zeros count: "007" is 7, but eleven digits are refused even if they are
    // zeros.
    if (text.empty() || text.size() > 10) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > max) return false;
    out = v;
    return true;
}

// Splits off the text up to the next separator (or the end).
std::string_view nextPart(std::string_view& rest, char separator) {
    std::size_t at = rest.find(separator);
    std::string_view part = slice(rest, 0, at);
    // A null view means that no separator was found, while a separator at the very end leaves an
    // empty view that is not null. Splitting "1,2" ends in null, "1,2," does not; parseList and
    // parseIpv4 tell missing and surplus elements apart by this.
    rest = at == std::string_view::npos ? std::string_view() : slice(rest, at + 1);
    return part;
}

// Decodes into a local array first, so that a bad fourth element does not leave three new ones in
// out. The limit also selects the element width: 0xFF means one byte, anything else two.
bool parseList(const Item& item, std::string_view text, uint8_t* out, uint64_t max) {
    uint8_t bytes[kMaxItemSize];
    int count = kindCount(item.kind);
    std::string_view rest = text;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && rest.data() == nullptr) return false;  // fewer elements than the item has
        uint64_t v;
        if (!parseUnsigned(nextPart(rest, ','), max, v)) return false;
        if (max == 0xFF) {
            bytes[i] = static_cast<uint8_t>(v);
        } else {
            uint16_t w = static_cast<uint16_t>(v);
            std::memcpy(bytes + 2 * i, &w, sizeof w);
        }
    }
    if (rest.data() != nullptr) return false;  // more elements than the item has
    std::memcpy(out, bytes, static_cast<std::size_t>(item.size()));
    return true;
}

bool parseIpv4(std::string_view text, uint8_t* out) {
    uint8_t bytes[4];
    std::string_view rest = text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && rest.data() == nullptr) return false;
        uint64_t v;
        std::string_view part = nextPart(rest, '.');
        // The length test refuses "0001", which the range test alone would accept as 1. Shorter
        // zero-padded parts are read as decimal, so "010" is 10.
        if (part.size() > 3 || !parseUnsigned(part, 255, v)) return false;
        bytes[i] = static_cast<uint8_t>(v);
    }
    if (rest.data() != nullptr) return false;
    std::memcpy(out, bytes, sizeof bytes);
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool parseQuotedText(const Item& item, std::string_view text, uint8_t* out) {
    // The size test comes first because a lone quote would otherwise pass as both the opening and
    // the closing one.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
    std::string_view body = slice(text, 1, text.size() - 2);
    // Zeroed so that a short text is padded to the full field when it is copied out.
    uint8_t bytes[kMaxItemSize] = {};
    int length = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        uint8_t b;
        if (c == '"') return false;  // an unescaped quote ends the text early
        if (c == '\\') {
            // A backslash as the last character of the body has nothing to escape.
            if (++i >= body.size()) return false;
            char e = body[i];
            if (e == '"' || e == '\\') {
                b = static_cast<uint8_t>(e);
            } else if (e == 'x' && i + 2 < body.size() && hexDigit(body[i + 1]) >= 0 &&
                       hexDigit(body[i + 2]) >= 0) {
                b = static_cast<uint8_t>(hexDigit(body[i + 1]) * 16 + hexDigit(body[i + 2]));
                // Steps onto the second digit; the loop's own increment then moves past it.
                i += 2;
            } else {
                return false;
            }
        } else {
            b = static_cast<uint8_t>(c);
            // Bytes from 0x80 up are accepted unescaped here, although writeValue escapes them.
            if (b < 0x20 || b == 0x7F) return false;  // control bytes are always escaped
        }
        // Counts decoded bytes, not characters: \x41 takes one. A text may fill all 31 bytes and
        // then has no terminating zero.
        if (length >= item.size()) return false;
        bytes[length++] = b;
    }
    std::memcpy(out, bytes, static_cast<std::size_t>(item.size()));
    return true;
}

}  // namespace

bool fail(Problem& problem, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(problem.text, sizeof problem.text, format, args);
    va_end(args);
    return false;
}

// Starts from all ones and inverts at the end, as zlib does; an empty text gives 0, and
// "123456789" gives cbf43926.
uint32_t crc32(std::string_view text) {
    uint32_t c = 0xFFFFFFFFu;
    for (char ch : text) c = kCrcTable[(c ^ static_cast<uint8_t>(ch)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void itemName(const Item& item, char* out, std::size_t size) {
    // A negative index marks an item that belongs to no group.
    if (item.index < 0)
        std::snprintf(out, size, "%s", item.field);
    else
        std::snprintf(out, size, "%s[%d]", item.field, item.index);
}

std::size_t formatValue(const Item& item, const uint8_t* bytes, char* out, std::size_t size) {
    Writer w{out, size};
    // Writer sets a terminator only after storing a character, so this leaves a valid empty string
    // when not even one fits.
    if (size > 0) out[0] = '\0';
    writeValue(w, item, bytes);
    return w.finish();
}

bool parseValue(const Item& item, std::string_view text, uint8_t* out, Problem& why) {
    bool ok = false;
    switch (item.kind) {
        case ValueKind::I32: {
            // The sign is split off here because parseUnsigned takes digits alone; "-" leaves an
            // empty text and fails.
            bool negative = !text.empty() && text.front() == '-';
            uint64_t v;
            if (parseUnsigned(negative ? slice(text, 1) : text, negative ? 2147483648u : 2147483647u, v)) {
                // Negated in 64 bits, since 2147483648 does not fit an int32_t but its negative
                // does.
                int32_t s = negative ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
                std::memcpy(out, &s, sizeof s);
                ok = true;
            }
            break;
        }
        case ValueKind::U32: {
            uint64_t v;
            if (parseUnsigned(text, 0xFFFFFFFFu, v)) {
                uint32_t u = static_cast<uint32_t>(v);
                std::memcpy(out, &u, sizeof u);
                ok = true;
            }
            break;
        }
        case ValueKind::U8x4:
        case ValueKind::U8x16: ok = parseList(item, text, out, 0xFF); break;
        case ValueKind::U16x4:
        case ValueKind::U16x16: ok = parseList(item, text, out, 0xFFFF); break;
        case ValueKind::Ipv4: ok = parseIpv4(text, out); break;
        case ValueKind::Text31: ok = parseQuotedText(item, text, out); break;
    }
    return ok || badValue(item, text, why, valueHint(item.kind, false));
}

bool parseInputValue(const Item& item, std::string_view text, uint8_t* out, Problem& why) {
    if (item.kind != ValueKind::Text31) return parseValue(item, text, out, why);
    // The field is read as a C string by the web interface, so one byte stays zero.
    if (text.size() > static_cast<std::size_t>(item.size() - 1))
        return badValue(item, text, why, valueHint(item.kind, true));
    // Clears the whole field first, so a short text leaves no tail of a longer earlier one behind
    // it.
    std::memset(out, 0, static_cast<std::size_t>(item.size()));
    std::memcpy(out, text.data(), text.size());
    return true;
}

std::size_t formatStore(const StoreImage& image, char* out, std::size_t size) {
    Writer w{out, size};
    w.put(kHeader);
    w.number(kFormatVersion);
    w.put('\n');
    w.put(kComment);
    for (int slot = 0; slot < kItemCount; ++slot) {
        if (!image.present[slot]) continue;
        const Item& item = kItems[slot];
        char name[32];
        itemName(item, name, sizeof name);
        w.number(item.id);
        w.put(' ');
        w.put(name);
        w.put(' ');
        writeValue(w, item, image.value[slot]);
        w.put('\n');
    }
    // A checksum over a cut text would be meaningless, so this stops before computing one.
    if (w.full) return 0;
    char sum[24];
    // Covers everything written so far, including the line feed of the last item line but not the
    // tag. The zero padding keeps the eight digits that parseStore insists on.
    std::snprintf(sum, sizeof sum, "%.*s%08x\n", static_cast<int>(kChecksumTag.size()), kChecksumTag.data(),
                  crc32(std::string_view(out, w.length)));
    // This may itself run out of room, in which case finish returns 0.
    w.put(sum);
    return w.finish();
}

bool parseStore(std::string_view text, StoreImage& image, Problem& why) {
    if (text.empty()) return fail(why, "the file is empty");
    if (slice(text, 0, kHeader.size()) != kHeader)
        return fail(why, "not a store file (it does not start with \"apmib-store\")");
    // A store copied through an editor or a file transfer of another system reads as a bad version
    // or a checksum mismatch otherwise; the line ends are the cause to name.
    if (text.find("\r\n") != std::string_view::npos)
        return fail(why, "the lines end in CR LF, not in a line feed alone (was the file edited or copied on "
                         "another system?)");
    std::size_t headerEnd = text.find('\n');
    if (headerEnd == std::string_view::npos) return fail(why, "truncated: the file ends in its header line");
    std::string_view version = slice(text, kHeader.size(), headerEnd - kHeader.size());
    uint64_t v;
    // Checked ahead of the checksum, so that a file of another version is named as such whatever
    // its last line looks like.
    if (!parseUnsigned(version, 0xFFFFFFFFu, v) || v != kFormatVersion)
        return fail(why, "format version \"%.*s\" is not supported (this library reads version %d)",
                    static_cast<int>(version.size() > 20 ? 20 : version.size()), version.data(), kFormatVersion);

    // The checksum line comes last; a file cut short anywhere has lost it (or part of it).
    if (text.back() != '\n') return fail(why, "truncated: the file ends inside a line");
    // Starts the search before the final line feed. In a file with only a header line nothing is
    // found, and npos + 1 wraps to 0, which the comparison with headerEnd below turns into a
    // missing checksum line.
    std::size_t lastStart = text.rfind('\n', text.size() - 2) + 1;
    std::string_view last = slice(text, lastStart, text.size() - 1 - lastStart);
    uint32_t stored = 0;
    bool checksumLine = lastStart > headerEnd && last.size() == kChecksumTag.size() + 8 &&
                        slice(last, 0, kChecksumTag.size()) == kChecksumTag;
    for (std::size_t i = kChecksumTag.size(); checksumLine && i < last.size(); ++i) {
        int d = hexDigit(last[i]);
        // Capital digits are refused although hexDigit reads them: otherwise changing "a" to "A"
        // in the checksum would go unnoticed.
        if (d < 0 || (last[i] >= 'A' && last[i] <= 'F')) checksumLine = false;
        stored = stored * 16 + static_cast<uint32_t>(d);
    }
    if (!checksumLine) return fail(why, "truncated or damaged: the checksum line at the end is missing");
    uint32_t computed = crc32(slice(text, 0, lastStart));
    if (computed != stored)
        return fail(why, "checksum mismatch (the file says %08x, its content gives %08x)", stored, computed);

    // Filled line by line and copied to image after the last one, so a bad line leaves the
    // caller's image as it was.
    StoreImage parsed{};
    std::string_view rest = slice(text, headerEnd + 1, lastStart - headerEnd - 1);
    int lineNumber = 1;
    while (!rest.empty()) {
        ++lineNumber;
        std::string_view line = nextPart(rest, '\n');
        if (!line.empty() && line.front() == '#') continue;
        // Just the first two spaces separate; the rest of the line is the value, so a quoted text
        // may contain spaces.
        std::string_view fields = line;
        std::string_view idText = nextPart(fields, ' ');
        std::string_view name = nextPart(fields, ' ');
        uint64_t id;
        // The limit keeps the id within an int for the casts below. The second test catches a line
        // with no value, such as "16101 port_enable". A blank line fails on its empty id.
        if (!parseUnsigned(idText, 0x7FFFFFFF, id) || fields.empty())
            return fail(why, "line %d is not \"ID NAME VALUE\"", lineNumber);
        int slot = itemSlot(static_cast<int>(id));
        if (slot < 0) return fail(why, "line %d: unknown item %d", lineNumber, static_cast<int>(id));
        const Item& item = kItems[slot];
        char expected[32];
        itemName(item, expected, sizeof expected);
        // Id and name must agree, so a line whose id was mistyped cannot set some other item.
        if (name != expected)
            return fail(why, "line %d: item %d is %s, not \"%.*s\"", lineNumber, item.id, expected,
                        static_cast<int>(name.size() > 40 ? 40 : name.size()), name.data());
        if (parsed.present[slot]) return fail(why, "line %d: item %d %s is listed twice", lineNumber, item.id, expected);
        // A separate Problem, because formatting why.text into itself would read and write the
        // same buffer.
        Problem valueProblem;
        if (!parseValue(item, fields, parsed.value[slot], valueProblem))
            return fail(why, "line %d: %s", lineNumber, valueProblem.text);
        parsed.present[slot] = true;
    }
    image = parsed;
    return true;
}

}  // namespace apmib
