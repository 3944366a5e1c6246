// Fuzz target: the store file parser over any text, taken as it is and also with a correct
// checksum line appended (so the item lines themselves are reached). Whatever it accepts
// formats to a store that parses back to the same items, and formatting is stable from there.
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "apmib/store_text.hpp"
#include "fuzz/fuzz_check.hpp"

using namespace apmib;

namespace {

char g_text[kMaxStoreText];
char g_again[kMaxStoreText];

bool sameItems(const StoreImage& a, const StoreImage& b) {
    for (int slot = 0; slot < kItemCount; ++slot) {
        if (a.present[slot] != b.present[slot]) return false;
        if (a.present[slot] && std::memcmp(a.value[slot], b.value[slot], kItems[slot].size()) != 0) return false;
    }
    return true;
}

void checkText(std::string_view text) {
    StoreImage image;
    std::memset(&image, 0xA5, sizeof image);
    const StoreImage before = image;
    Problem why{};
    if (!parseStore(text, image, why)) {
        if (std::memcmp(&image, &before, sizeof image) != 0) fuzzcheck::broken("a refused store changed the image");
        if (strnlen(why.text, sizeof why.text) == 0) fuzzcheck::broken("a store was refused without a cause");
        return;
    }
    const std::size_t n = formatStore(image, g_text, sizeof g_text);
    if (n == 0) fuzzcheck::broken("an accepted store does not format");
    StoreImage again{};
    if (!parseStore(std::string_view(g_text, n), again, why)) fuzzcheck::broken("a formatted store is refused: %s", why.text);
    if (!sameItems(image, again)) fuzzcheck::broken("parse(format(store)) lost or changed an item");
    const std::size_t m = formatStore(again, g_again, sizeof g_again);
    if (m != n || std::memcmp(g_text, g_again, n) != 0) fuzzcheck::broken("formatting is not stable");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size >= kMaxStoreText - 32) return 0;
    // The text on the heap, exactly as long as it is.
    auto text = std::make_unique<char[]>(size + 32);
    std::memcpy(text.get(), data, size);
    checkText(std::string_view(text.get(), size));

    // The same text signed: its checksum line is right, so only the lines above it decide.
    const std::size_t signedSize =
        size + static_cast<std::size_t>(std::snprintf(text.get() + size, 32, "crc32 %08x\n",
                                                      crc32(std::string_view(text.get(), size))));
    checkText(std::string_view(text.get(), signedSize));
    return 0;
}
