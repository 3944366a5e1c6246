// Item table, value texts and the store file's text form.
#include "apmib/store_text.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lanpowerd/core/records.hpp"
#include "apmib/test_bytes.hpp"

using namespace apmib;

namespace {

// Tests the item table, the value texts and the whole-file format, mostly by comparing bytes and
// by matching parts of error messages. The helpers build what the cases share: images with random
// content, the formatted text of an image, and file texts carrying a correct checksum so that a
// fault in an item line is reached at all. Buffers are filled with a marker byte before parsing,
// which shows writes past an item or on failure. The random generators have fixed seeds, so a
// failing run can be repeated.
std::vector<uint8_t> bytesOf(const Item& item, const uint8_t* value) {
    return std::vector<uint8_t>(value, value + item.size());
}

// Comes back empty when formatStore reports that the text did not fit, which callers can test for.
std::string formatted(const StoreImage& image) {
    std::vector<char> text(kMaxStoreText);
    std::size_t n = formatStore(image, text.data(), text.size());
    return std::string(text.data(), n);
}

// A store file around body, with a correct checksum.
std::string signedFile(const std::string& body) {
    // The body must end in a line feed, or the checksum would be glued to its last line and not be
    // recognised.
    char sum[32];
    std::snprintf(sum, sizeof sum, "crc32 %08x\n", crc32(body));
    return body + sum;
}

// With allPresent unset, about two items in three are held. Absent slots get random bytes as well,
// so a formatter that wrote them by mistake would produce visible extra lines.
StoreImage randomImage(std::mt19937& rng, bool allPresent) {
    StoreImage image{};
    for (int slot = 0; slot < kItemCount; ++slot) {
        image.present[slot] = allPresent || rng() % 3 != 0;
        for (int i = 0; i < kItems[slot].size(); ++i) image.value[slot][i] = static_cast<uint8_t>(rng());
    }
    return image;
}

}  // namespace

TEST(ItemTable, SizesMatchTheFieldsTheyFill) {
    // Used for the sizes of their fields, not for their contents.
    PoeConfig c{};
    PowerSchedule s{};
    struct Case { int id; std::size_t size; } cases[] = {
        {kItemOpMode, sizeof(int32_t)},
        {kItemPoeLimitMode, sizeof c.poe_limit_mode},
        {kItemPortEnable, sizeof c.port_enable},
        {kItemPortPriority, sizeof c.port_priority},
        {kItemPortSchedIndex, sizeof c.port_sched_index},
        {kItemPortAlloc, sizeof c.port_alloc},
        {kItemPortMode, sizeof c.port_mode},
        {kItemPoeAdmin, sizeof c.poe_admin},
        {kItemAliveEnable, sizeof c.alive_enable},
        {kItemAliveInterval, sizeof c.alive_interval},
        {kItemPortAliveRetry, sizeof c.port_alive_retry},
        {kItemPortAliveAction, sizeof c.port_alive_action},
        {kItemPortAliveReboot, sizeof c.port_alive_reboot},
        {kItemPoeReg7eFlag, sizeof c.poe_reg7e_flag},
    };
    // Counts the checks so that a new item cannot slip in without one: 14 single items and 4 times
    // 6 grouped ones make 38, which must equal kItemCount.
    int checked = 0;
    for (auto k : cases) {
        // An assertion that stops the test, since the next line follows the pointer.
        ASSERT_NE(findItem(k.id), nullptr) << k.id;
        EXPECT_EQ(static_cast<std::size_t>(findItem(k.id)->size()), k.size) << k.id;
        ++checked;
    }
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(static_cast<std::size_t>(findItem(kItemSchedModeBase + k)->size()), sizeof s.sched_mode);
        EXPECT_EQ(static_cast<std::size_t>(findItem(kItemSchedStartBase + k)->size()), sizeof s.sched_start);
        EXPECT_EQ(static_cast<std::size_t>(findItem(kItemSchedEndBase + k)->size()), sizeof s.sched_end);
        EXPECT_EQ(static_cast<std::size_t>(findItem(kItemSchedRebootBase + k)->size()), sizeof s.sched_reboot);
        EXPECT_EQ(static_cast<std::size_t>(findItem(kItemPortAliveIpBase + k)->size()), sizeof c.port_alive_ip[0]);
        EXPECT_EQ(static_cast<std::size_t>(findItem(kItemPortDescBase + k)->size()), sizeof c.port_desc[0]);
        checked += 6;
    }
    EXPECT_EQ(checked, kItemCount) << "every item has its size checked";
}

TEST(ItemTable, EveryItemIsFoundByIdAndByName) {
    for (int slot = 0; slot < kItemCount; ++slot) {
        const Item& item = kItems[slot];
        // Strictly rising ids also rule out duplicates.
        if (slot > 0) EXPECT_LT(kItems[slot - 1].id, item.id) << "table in id order";
        EXPECT_EQ(itemSlot(item.id), slot);
        // Compares addresses, so the lookup has to return the table's own entry and not merely an
        // equal one.
        EXPECT_EQ(findField(item.field, item.index), &item) << item.field << " " << int(item.index);
        EXPECT_EQ(fieldIsIndexed(item.field), item.index >= 0);
    }
    // Ids that are absent from the table, among them gaps between known ones and a negative
    // number.
    for (int id : {0, 191, 193, 16099, 16103, 16105, 16123, 16125, 16126, 16143, -1})
        EXPECT_EQ(findItem(id), nullptr) << id;
    // Groups run from index 0 to 3, so 4 is the first one past the end. The next check asks for an
    // index on a field that has none.
    EXPECT_EQ(findField("port_alive_ip", 4), nullptr);
    EXPECT_EQ(findField("port_enable", 0), nullptr);
    EXPECT_FALSE(fieldExists("port_enabled"));
}

TEST(ValueText, ParsesValidValuesIntoTheirBytes) {
    auto u8 = [](std::initializer_list<uint8_t> v) { return std::vector<uint8_t>(v); };
    std::vector<uint8_t> starts = hostBytes<uint16_t>({10800, 11800, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 65535});
    std::vector<uint8_t> desc(31, 0);
    // The length is given because of the zero byte in the middle; a string copy would stop after
    // five of the eight bytes.
    std::memcpy(desc.data(), "a\"b\\c\0d\xff", 8);
    // All 31 bytes used, with no terminating zero: allowed in the file's form, though not for
    // typed text.
    std::vector<uint8_t> full(31, 'x');
    struct Case { int id; std::string text; std::vector<uint8_t> bytes; } cases[] = {
        {kItemOpMode, "-1", hostBytes<int32_t>({-1})},
        {kItemOpMode, "-2147483648", hostBytes<int32_t>({INT32_MIN})},
        {kItemOpMode, "2147483647", hostBytes<int32_t>({INT32_MAX})},
        {kItemPoeAdmin, "4294967295", hostBytes<uint32_t>({4294967295u})},
        {kItemPoeLimitMode, "007", hostBytes<uint32_t>({7})},
        {kItemPortEnable, "1,0,2,0", u8({1, 0, 2, 0})},
        {kItemPortAlloc, "255,0,63,64", u8({255, 0, 63, 64})},
        {kItemAliveInterval, "10,20,30,65535", hostBytes<uint16_t>({10, 20, 30, 65535})},
        {kItemSchedStartBase + 2, "10800,11800,0,0,0,0,0,0,0,0,0,0,0,0,0,65535", starts},
        {kItemSchedModeBase, "1,2,4,0,0,0,0,0,0,0,0,0,0,0,0,9",
         u8({1, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9})},
        {kItemPortAliveIpBase + 2, "127.0.0.2", u8({127, 0, 0, 2})},
        {kItemPortAliveIpBase, "255.255.255.255", u8({255, 255, 255, 255})},
        {kItemPortDescBase, "\"a\\\"b\\\\c\\x00d\\xFF\"", desc},
        {kItemPortDescBase, "\"\"", std::vector<uint8_t>(31, 0)},
        {kItemPortDescBase, "\"" + std::string(31, 'x') + "\"", full},
    };
    for (const auto& c : cases) {
        const Item& item = *findItem(c.id);
        // One byte longer than the largest item, so that even that item has a marker byte behind
        // it.
        uint8_t out[kMaxItemSize + 1];
        std::memset(out, 0xEE, sizeof out);
        Problem why{};
        ASSERT_TRUE(parseValue(item, c.text, out, why)) << c.text << ": " << why.text;
        EXPECT_EQ(bytesOf(item, out), c.bytes) << c.text;
        // Still the marker if the parser kept to the item's size.
        EXPECT_EQ(out[item.size()], 0xEE) << "wrote past the item: " << c.text;
    }
}

TEST(ValueText, RejectsMalformedValuesAndLeavesTheBufferAlone) {
    // Many of these lie just past a limit: 2147483648 is one too many for a signed number, 256 for
    // a byte, and 32 characters for a 31-byte text. Others have an element too few or too many,
    // stray blanks or signs, or a broken escape.
    struct Case { int id; std::string text; } cases[] = {
        {kItemOpMode, ""},           {kItemOpMode, "-"},           {kItemOpMode, "2147483648"},
        {kItemOpMode, "-2147483649"}, {kItemOpMode, "+1"},          {kItemOpMode, " 1"},
        {kItemOpMode, "1 "},          {kItemPoeAdmin, "-1"},        {kItemPoeAdmin, "4294967296"},
        {kItemPoeAdmin, "0x10"},      {kItemPortEnable, "1,0,2"},   {kItemPortEnable, "1,0,2,0,"},
        {kItemPortEnable, "1,0,2,0,0"}, {kItemPortEnable, "256,0,0,0"}, {kItemPortEnable, "1, 0,2,0"},
        {kItemPortEnable, ",1,0,2"},  {kItemPortEnable, "1,,0,2"},  {kItemAliveInterval, "65536,0,0,0"},
        {kItemSchedStartBase, "1,2,3"}, {kItemPortAliveIpBase, "1.2.3"}, {kItemPortAliveIpBase, "1.2.3.4.5"},
        {kItemPortAliveIpBase, "256.1.1.1"}, {kItemPortAliveIpBase, "1..2.3"}, {kItemPortAliveIpBase, "0001.2.3.4"},
        {kItemPortAliveIpBase, "a.b.c.d"}, {kItemPortDescBase, "abc"}, {kItemPortDescBase, "\"abc"},
        {kItemPortDescBase, "\"a\"b\""}, {kItemPortDescBase, "\"\\q\""}, {kItemPortDescBase, "\"\\x4\""},
        {kItemPortDescBase, "\"\\\""}, {kItemPortDescBase, "\"" + std::string(32, 'x') + "\""},
        {kItemPortDescBase, "\"tab\there\""},
    };
    for (const auto& c : cases) {
        const Item& item = *findItem(c.id);
        uint8_t out[kMaxItemSize];
        std::memset(out, 0xEE, sizeof out);
        Problem why{};
        EXPECT_FALSE(parseValue(item, c.text, out, why)) << c.text;
        EXPECT_NE(std::strstr(why.text, item.field), nullptr) << "names the item: " << why.text;
        // Checks the whole buffer, because a parser that stored elements as it went would leave
        // the first three of "1,0,2" behind.
        for (uint8_t b : out) ASSERT_EQ(b, 0xEE) << c.text;
    }
}

TEST(ValueText, TypedTextIsTakenAsItIsUpToThirtyBytes) {
    const Item& desc = *findItem(kItemPortDescBase + 1);
    uint8_t out[kMaxItemSize];
    // Without this fill, the later check for a zero in the last byte could pass on memory that
    // happened to be zero.
    std::memset(out, 0xEE, sizeof out);
    Problem why{};
    ASSERT_TRUE(parseInputValue(desc, "Camera \"hall\" \\1", out, why));
    // Quotes and the backslash arrive unchanged, where the file's form would need escapes for
    // them.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), "Camera \"hall\" \\1");
    EXPECT_EQ(out[30], 0);
    EXPECT_TRUE(parseInputValue(desc, std::string(30, 'y'), out, why));
    // 30 bytes fit and 31 do not, since the last byte of the field has to stay zero.
    EXPECT_FALSE(parseInputValue(desc, std::string(31, 'y'), out, why));
    EXPECT_NE(std::strstr(why.text, "30 bytes"), nullptr) << why.text;
    // Other kinds read as in the file.
    EXPECT_TRUE(parseInputValue(*findItem(kItemPortEnable), "1,0,2,0", out, why));
    // Blanks do not separate elements: the whole text is taken as the first one and fails on its
    // first blank.
    EXPECT_FALSE(parseInputValue(*findItem(kItemPortEnable), "1 0 2 0", out, why));
}

TEST(StoreText, AnyContentReadsBackByteForByte) {
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        // Even rounds hold every item, odd rounds leave some out, so both full and partial stores
        // are covered.
        StoreImage image = randomImage(rng, round % 2 == 0);
        std::string text = formatted(image);
        // Also shows that kMaxStoreText is large enough for these random stores, whose text fields
        // consist largely of escapes.
        ASSERT_FALSE(text.empty());
        StoreImage back{};
        Problem why{};
        ASSERT_TRUE(parseStore(text, back, why)) << why.text << "\n" << text;
        for (int slot = 0; slot < kItemCount; ++slot) {
            ASSERT_EQ(back.present[slot], image.present[slot]) << kItems[slot].id;
            // Values of absent items are not compared: they are random in image but were never
            // written, so back holds zeros there.
            if (image.present[slot])
                ASSERT_EQ(bytesOf(kItems[slot], back.value[slot]), bytesOf(kItems[slot], image.value[slot]))
                    << kItems[slot].id << "\n" << text;
        }
    }
}

TEST(StoreText, ReadsAsATechnicianWouldWriteIt) {
    StoreImage image{};
    int enable = itemSlot(kItemPortEnable), ip = itemSlot(kItemPortAliveIpBase + 2), desc = itemSlot(kItemPortDescBase);
    image.present[enable] = image.present[ip] = image.present[desc] = true;
    std::memcpy(image.value[enable], "\x01\x00\x02\x00", 4);
    std::memcpy(image.value[ip], "\x7f\x00\x00\x02", 4);
    // Eight characters without a terminator; the image was zeroed, so the remaining 23 bytes are
    // padding and do not appear in the text.
    std::memcpy(image.value[desc], "Hall \"A\"", 8);
    std::string body =
        "apmib-store 1\n"
        "# Board settings. Change them with storectl: a hand edit breaks the checksum below.\n"
        "16101 port_enable 1,0,2,0\n"
        "16136 port_alive_ip[2] 127.0.0.2\n"
        "16138 port_desc[0] \"Hall \\\"A\\\"\"\n";
    // An exact comparison that fixes the item order, the spacing and the comment line, so a change
    // to any of them has to be made here too.
    EXPECT_EQ(formatted(image), signedFile(body));
}

TEST(StoreText, EveryTruncationAndEveryChangedByteIsRejected) {
    std::mt19937 rng(11);
    std::string text = formatted(randomImage(rng, true));
    StoreImage image{};
    Problem why{};
    // Starts at the empty file and ends with just the final line feed missing.
    for (std::size_t n = 0; n < text.size(); ++n)
        ASSERT_FALSE(parseStore(text.substr(0, n), image, why)) << "cut at " << n;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // 0x20 swaps the case of letters, which is how a checksum digit "a" turned into "A" is
        // tried; 0x01 gives a neighbouring character and 0x80 a byte outside ASCII.
        for (uint8_t flip : {0x01, 0x20, 0x80}) {
            std::string damaged = text;
            damaged[i] = static_cast<char>(damaged[i] ^ flip);
            ASSERT_FALSE(parseStore(damaged, image, why)) << "byte " << i << " ^ " << int(flip);
        }
    }
    // The added line is now the last one and is not a checksum line, so the file is refused even
    // though its earlier part is intact.
    EXPECT_FALSE(parseStore(text + "16100 poe_limit_mode 1\n", image, why)) << "data after the checksum";
    // Looks once after all the failures, since a single one that stored an item would have left
    // its mark.
    for (int slot = 0; slot < kItemCount; ++slot) ASSERT_FALSE(image.present[slot]) << "image left alone";
}

TEST(StoreText, NamesTheCauseOfARejectedFile) {
    const std::string head = "apmib-store 1\n";
    // Faults in item lines are wrapped in signedFile, because with a wrong checksum parsing would
    // end before reaching them. The unsigned texts are those meant to fail at the checksum or
    // earlier.
    struct Case { std::string text; const char* cause; } cases[] = {
        {"", "empty"},
        {"poe_admin=1\n", "not a store file"},
        {signedFile("apmib-store 2\n16100 poe_limit_mode 1\n"), "version \"2\""},
        {head + "16100 poe_limit_mode 1\n", "checksum line"},
        {head + "16100 poe_limit_mode 1\ncrc32 0000", "truncated"},
        {head + "16100 poe_limit_mode 1\ncrc32 00000000\n", "checksum mismatch"},
        {signedFile(head + "16100 poe_limit_mode 1\n16100 poe_limit_mode 2\n"), "line 3: item 16100 poe_limit_mode is listed twice"},
        {signedFile(head + "16103 port_x 1\n"), "line 2: unknown item 16103"},
        {signedFile(head + "16101 port_priority 1,0,2,0\n"), "item 16101 is port_enable"},
        {signedFile(head + "16134 port_alive_ip 1.2.3.4\n"), "item 16134 is port_alive_ip[0]"},
        {signedFile(head + "16101 port_enable 1,0,2\n"), "line 2: port_enable needs 4 numbers"},
        {signedFile(head + "16101 port_enable\n"), "line 2 is not"},
        {signedFile(head + "\n"), "line 2 is not"},
        {signedFile("apmib-store 1\r\n16100 poe_limit_mode 1\r\n"), "lines end in CR LF"},
        {signedFile(head + "16100 poe_limit_mode 1\r\n"), "lines end in CR LF"},
    };
    for (const auto& c : cases) {
        StoreImage image{};
        // Fresh for each case, so a message left by the previous one cannot satisfy the search.
        Problem why{};
        EXPECT_FALSE(parseStore(c.text, image, why)) << c.text;
        EXPECT_NE(std::strstr(why.text, c.cause), nullptr) << "cause: " << why.text << "\nwanted: " << c.cause;
    }
}

TEST(StoreText, AStoreMayLackItems) {
    StoreImage image{};
    Problem why{};
    // Two items and a comment line are enough for a valid store; no item is required.
    ASSERT_TRUE(parseStore(signedFile("apmib-store 1\n# note\n16128 poe_admin 1\n16142 poe_reg7e_flag 0\n"), image, why))
        << why.text;
    // Looks at the whole table, so an item wrongly marked as held is caught as well as a missing
    // one.
    for (int slot = 0; slot < kItemCount; ++slot)
        EXPECT_EQ(image.present[slot], kItems[slot].id == kItemPoeAdmin || kItems[slot].id == kItemPoeReg7eFlag)
            << kItems[slot].id;
}
