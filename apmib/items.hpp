// The configuration store's items: ids, value layouts and field names, shared by the store,
// its CLI and the programs that read and write settings.
#pragma once
#include <cstdint>
#include <string_view>

namespace apmib {

// Item ids. An id named "...Base" is the first of four consecutive items: base + k for schedule
// record k, base + p for port p.
constexpr int kItemOpMode = 192;
constexpr int kItemPoeLimitMode = 16100;
constexpr int kItemPortEnable = 16101;
constexpr int kItemPortPriority = 16102;
constexpr int kItemPortSchedIndex = 16106;
constexpr int kItemSchedModeBase = 16107;
constexpr int kItemSchedStartBase = 16111;
constexpr int kItemSchedEndBase = 16115;
constexpr int kItemSchedRebootBase = 16119;
constexpr int kItemPortAlloc = 16124;
constexpr int kItemPortMode = 16127;
constexpr int kItemPoeAdmin = 16128;
constexpr int kItemAliveEnable = 16129;
constexpr int kItemAliveInterval = 16130;
constexpr int kItemPortAliveRetry = 16131;
constexpr int kItemPortAliveAction = 16132;
constexpr int kItemPortAliveReboot = 16133;
constexpr int kItemPortAliveIpBase = 16134;
constexpr int kItemPortDescBase = 16138;
constexpr int kItemPoeReg7eFlag = 16142;

// How an item's bytes are laid out. Numbers are in host byte order; an IPv4 address is four
// bytes in network byte order; a text is a fixed field of 31 bytes, zero-padded.
enum class ValueKind : uint8_t { I32, U32, U8x4, U16x4, U8x16, U16x16, Ipv4, Text31 };

// Number of elements of a kind (1 for a scalar, an address or a text).
constexpr int kindCount(ValueKind kind) {
    switch (kind) {
        case ValueKind::U8x4:
        case ValueKind::U16x4: return 4;
        case ValueKind::U8x16:
        case ValueKind::U16x16: return 16;
        default: return 1;
    }
}

// Size in bytes of an item of this kind.
constexpr int kindSize(ValueKind kind) {
    switch (kind) {
        case ValueKind::I32:
        case ValueKind::U32:
        case ValueKind::U8x4:
        case ValueKind::Ipv4: return 4;
        case ValueKind::U16x4: return 8;
        case ValueKind::U8x16: return 16;
        case ValueKind::U16x16: return 32;
        case ValueKind::Text31: return 31;
    }
    return 0;
}

struct Item {
    int id;
    const char* field;  // record field the item fills
    int8_t index;       // schedule record or port of a four-item group; -1 for a single item
    ValueKind kind;
    constexpr int size() const { return kindSize(kind); }
};

constexpr int kMaxItemSize = 32;

// Every item the store knows, in id order (the store file lists them in this order).
inline constexpr Item kItems[] = {
    {kItemOpMode, "op_mode", -1, ValueKind::I32},
    {kItemPoeLimitMode, "poe_limit_mode", -1, ValueKind::U32},
    {kItemPortEnable, "port_enable", -1, ValueKind::U8x4},
    {kItemPortPriority, "port_priority", -1, ValueKind::U8x4},
    {kItemPortSchedIndex, "port_sched_index", -1, ValueKind::U8x4},
    {kItemSchedModeBase + 0, "sched_mode", 0, ValueKind::U8x16},
    {kItemSchedModeBase + 1, "sched_mode", 1, ValueKind::U8x16},
    {kItemSchedModeBase + 2, "sched_mode", 2, ValueKind::U8x16},
    {kItemSchedModeBase + 3, "sched_mode", 3, ValueKind::U8x16},
    {kItemSchedStartBase + 0, "sched_start", 0, ValueKind::U16x16},
    {kItemSchedStartBase + 1, "sched_start", 1, ValueKind::U16x16},
    {kItemSchedStartBase + 2, "sched_start", 2, ValueKind::U16x16},
    {kItemSchedStartBase + 3, "sched_start", 3, ValueKind::U16x16},
    {kItemSchedEndBase + 0, "sched_end", 0, ValueKind::U16x16},
    {kItemSchedEndBase + 1, "sched_end", 1, ValueKind::U16x16},
    {kItemSchedEndBase + 2, "sched_end", 2, ValueKind::U16x16},
    {kItemSchedEndBase + 3, "sched_end", 3, ValueKind::U16x16},
    {kItemSchedRebootBase + 0, "sched_reboot", 0, ValueKind::U16x16},
    {kItemSchedRebootBase + 1, "sched_reboot", 1, ValueKind::U16x16},
    {kItemSchedRebootBase + 2, "sched_reboot", 2, ValueKind::U16x16},
    {kItemSchedRebootBase + 3, "sched_reboot", 3, ValueKind::U16x16},
    {kItemPortAlloc, "port_alloc", -1, ValueKind::U8x4},
    {kItemPortMode, "port_mode", -1, ValueKind::U8x4},
    {kItemPoeAdmin, "poe_admin", -1, ValueKind::U32},
    {kItemAliveEnable, "alive_enable", -1, ValueKind::U8x4},
    {kItemAliveInterval, "alive_interval", -1, ValueKind::U16x4},
    {kItemPortAliveRetry, "port_alive_retry", -1, ValueKind::U8x4},
    {kItemPortAliveAction, "port_alive_action", -1, ValueKind::U8x4},
    {kItemPortAliveReboot, "port_alive_reboot", -1, ValueKind::U8x4},
    {kItemPortAliveIpBase + 0, "port_alive_ip", 0, ValueKind::Ipv4},
    {kItemPortAliveIpBase + 1, "port_alive_ip", 1, ValueKind::Ipv4},
    {kItemPortAliveIpBase + 2, "port_alive_ip", 2, ValueKind::Ipv4},
    {kItemPortAliveIpBase + 3, "port_alive_ip", 3, ValueKind::Ipv4},
    {kItemPortDescBase + 0, "port_desc", 0, ValueKind::Text31},
    {kItemPortDescBase + 1, "port_desc", 1, ValueKind::Text31},
    {kItemPortDescBase + 2, "port_desc", 2, ValueKind::Text31},
    {kItemPortDescBase + 3, "port_desc", 3, ValueKind::Text31},
    {kItemPoeReg7eFlag, "poe_reg7e_flag", -1, ValueKind::U32},
};

constexpr int kItemCount = static_cast<int>(sizeof kItems / sizeof kItems[0]);

// Position of item id in kItems, or -1 for an id the store does not know.
constexpr int itemSlot(int id) {
    for (int i = 0; i < kItemCount; ++i)
        if (kItems[i].id == id) return i;
    return -1;
}

// The item with this id, or nullptr.
constexpr const Item* findItem(int id) {
    int slot = itemSlot(id);
    return slot < 0 ? nullptr : &kItems[slot];
}

// True when field names a group of four items (schedule records or ports) that needs an index.
constexpr bool fieldIsIndexed(std::string_view field) {
    for (const Item& item : kItems)
        if (field == item.field) return item.index >= 0;
    return false;
}

// True when field names any item.
constexpr bool fieldExists(std::string_view field) {
    for (const Item& item : kItems)
        if (field == item.field) return true;
    return false;
}

// The item of a field name and index (-1 for a single item), or nullptr.
constexpr const Item* findField(std::string_view field, int index) {
    for (const Item& item : kItems)
        if (field == item.field && item.index == index) return &item;
    return nullptr;
}

}  // namespace apmib
