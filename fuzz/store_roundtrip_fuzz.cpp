// Fuzz target: every valid store survives format then parse unchanged, and every damaged copy
// of it (a byte changed, the file cut short) is refused. The input fills the items' values and
// chooses which items the store holds and where the damage goes.
#include <cstring>
#include <memory>
#include <string_view>

#include "apmib/store_text.hpp"
#include "fuzz/fuzz_check.hpp"

using namespace apmib;

namespace {

char g_text[kMaxStoreText];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // Layout: 5 bytes of presence bits, 4 bytes of damage (position, byte, cut), then values.
    if (size < 10) return 0;
    StoreImage image{};
    std::size_t next = 9;
    for (int slot = 0; slot < kItemCount; ++slot) {
        image.present[slot] = (data[slot / 8] >> (slot % 8)) & 1;
        for (int i = 0; i < kItems[slot].size(); ++i) image.value[slot][i] = data[next++ % size];
    }
    const std::size_t n = formatStore(image, g_text, sizeof g_text);
    if (n == 0) fuzzcheck::broken("a store of %d items does not fit its buffer", kItemCount);

    // The file on the heap, exactly as long as it is.
    auto file = std::make_unique<char[]>(n);
    std::memcpy(file.get(), g_text, n);
    StoreImage parsed{};
    Problem why{};
    if (!parseStore(std::string_view(file.get(), n), parsed, why)) fuzzcheck::broken("a valid store is refused: %s", why.text);
    for (int slot = 0; slot < kItemCount; ++slot) {
        if (parsed.present[slot] != image.present[slot]) fuzzcheck::broken("item slot %d held=%d after the round trip", slot, parsed.present[slot]);
        if (image.present[slot] && std::memcmp(parsed.value[slot], image.value[slot], kItems[slot].size()) != 0)
            fuzzcheck::broken("item %d changed in the round trip", kItems[slot].id);
        // Each value on its own: its text parses back to its bytes.
        char value[kMaxValueText];
        const std::size_t length = formatValue(kItems[slot], image.value[slot], value, sizeof value);
        uint8_t back[kMaxItemSize] = {};
        if (length == 0 || !parseValue(kItems[slot], std::string_view(value, length), back, why) ||
            std::memcmp(back, image.value[slot], kItems[slot].size()) != 0)
            fuzzcheck::broken("the value text \"%.*s\" of item %d does not read back", static_cast<int>(length), value,
                              kItems[slot].id);
    }

    // One byte changed anywhere: the checksum line or the checksum itself no longer fits.
    const std::size_t at = (static_cast<std::size_t>(data[5]) << 8 | data[6]) % n;
    const char original = file[at];
    file[at] = static_cast<char>(data[7] == static_cast<uint8_t>(original) ? original ^ 0x20 : data[7]);
    StoreImage damaged = parsed;
    if (parseStore(std::string_view(file.get(), n), damaged, why))
        fuzzcheck::broken("a store with byte %zu changed from %#x to %#x is accepted", at,
                          static_cast<unsigned char>(original), static_cast<unsigned char>(file[at]));
    file[at] = original;

    // Cut short anywhere: the checksum line is gone or broken.
    const std::size_t cut = (static_cast<std::size_t>(data[8]) * 131 + at) % n;
    if (parseStore(std::string_view(file.get(), cut), damaged, why))
        fuzzcheck::broken("a store cut to %zu of %zu bytes is accepted", cut, n);
    return 0;
}
