// The notification filter of logged events: which bit of two 32-bit masks
// lets a system-log record through. One table serves the e-mail notices and
// the mass-notification groups, whose masks use the same bits, and the
// setup dialogs' filter lists, whose items come in the table's order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

struct SystemLogRecord;

struct EventFilterItem {
  int label;          // UI text slot of the item's label
  uint8_t mask;       // 0 the first mask (A), 1 the second (B)
  uint8_t bit;        // 0..31
  uint8_t input;      // 1..16: event 82 with this sub-code; 0 for the other items
  uint8_t codeCount;  // event codes in codes
  uint8_t codes[3];
};

// 32 fixed items, then the inputs 1 to 16.
inline constexpr size_t kEventFilterFixedItems = 32;
inline constexpr size_t kEventFilterItemCount = 48;
const std::array<EventFilterItem, kEventFilterItemCount>& EventFilterItems();

// The item's text as the lists show it: the label, "Input n" for the inputs,
// "Input 5 / Rear Input" and "Input 6 / Alert Button".
std::u16string EventFilterItemText(size_t item);

// Whether the masks let the record's event through: its code's bit; for
// event 82 the bit of its input (sub-code 1 to 16, any other none); events 16
// and 32 also through the Out of Sync bit when the record's out-of-sync flag
// is set. Codes the table does not name never pass.
bool EventFilterPasses(uint32_t maskA, uint32_t maskB, const SystemLogRecord& rec);

// Whether item is ticked in the masks, and ticks or clears it.
bool EventFilterItemSet(uint32_t maskA, uint32_t maskB, size_t item);
void SetEventFilterItem(uint32_t& maskA, uint32_t& maskB, size_t item, bool on);
