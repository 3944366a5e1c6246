// What the programs make of each item's values, beyond what the item's bytes can hold: the store
// itself keeps any value of the right layout, and storectl refuses one that means nothing.
#pragma once
#include <cstdint>

#include "apmib/items.hpp"
#include "apmib/store_text.hpp"

namespace apmib {

// Checks every element of an item's bytes against what its field may hold (port_enable 0..2, a
// week key's hour 0..23, an alive interval of at least one second, ...). On the first element
// that breaks its rule, fills why with one line naming the element, its value and what is
// allowed ("port_enable[0] is 5; allowed: 0 off, 1 on, 2 by its weekly schedule") and returns
// false. Items without a rule (addresses, texts, op_mode, the board-wide numbers) always pass.
bool checkMeaning(const Item& item, const uint8_t* bytes, Problem& why);

// What an element of the item may hold, for help texts ("0 off, 1 on, 2 by its weekly schedule"),
// or nullptr for an item without a rule.
const char* allowedValues(const Item& item);

}  // namespace apmib
