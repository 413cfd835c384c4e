/*
 * Decides whether a system-log record gets through a filter held in two 32-bit masks, and reads or
 * changes single bits of those masks. One constant table drives it: an item ties some event codes,
 * or one sub-code of event 82, to one bit of one mask. The pass check turns a record's code into
 * an item number through a reverse index made from the table, while the other functions take the
 * item number from the caller. The masks belong to the caller; nothing here remembers them.
 */
#include "station/logs/event_filter.h"

#include "platform/text.h"
#include "station/core/system_log_record.h"
#include "station/logs/log_helpers.h"

namespace {

constexpr uint8_t kA = 0, kB = 1;
constexpr int kTextInput = 966, kTextRearInput = 399, kTextAlertButton = 400;
constexpr uint8_t kInputEvent = 82;
constexpr uint8_t kActivationEvent = 16, kPollRequestEvent = 32;
// Position of the Out of Sync row in kItems, counted from 0. Inserting or moving a row before it
// means changing this number too.
constexpr size_t kOutOfSyncItem = 8;

// With more than one code, count must be passed as well: it defaults to 1, and codes beyond it are
// ignored. The unused places stay 0, which is also the real code of System Message, so only count
// tells padding from a code.
constexpr EventFilterItem Fixed(int label, uint8_t mask, uint8_t bit, uint8_t a, uint8_t b = 0, uint8_t c = 0,
                                uint8_t count = 1) {
  return {label, mask, bit, 0, count, {a, b, c}};
}
// The inputs take the bits the fixed items leave free: 1 to 6 go to bits 21 to 26 of the first
// mask, 7 to its bit 31, and 8 to 16 to bits 0 to 8 of the second. Input 5 is thus bit 25 of the
// first mask.
constexpr EventFilterItem Input(uint8_t n) {
  return {kTextInput, n <= 7 ? kA : kB,
          static_cast<uint8_t>(n <= 6 ? 20 + n : n == 7 ? 31 : n - 8), n, 1, {kInputEvent, 0, 0}};
}

// The row order is the item numbering and is independent of the bit numbers. The fixed rows must
// stay ahead of the inputs, and the inputs in rising order, because the pass check computes an
// input's position from its sub-code.
constexpr std::array<EventFilterItem, kEventFilterItemCount> kItems = {{
    Fixed(208, kA, 16, 0),                  // System Message
    Fixed(390, kA, 18, 16),                 // Activation
    Fixed(389, kA, 17, 32),                 // Poll Request
    Fixed(376, kA, 0, 1, 2, 0, 2),          // Power
    Fixed(377, kA, 1, 33, 34, 0, 2),        // Rectifier
    Fixed(226, kA, 3, 3, 4, 0, 2),          // Battery
    Fixed(378, kA, 2, 5, 6, 95, 3),         // Audio Current
    Fixed(379, kA, 4, 7, 8, 0, 2),          // Pressure
    Fixed(380, kA, 5, 17, 18, 0, 2),        // Out of Sync
    Fixed(229, kA, 6, 30, 31, 0, 2),        // Local Activation
    Fixed(381, kA, 7, 19),                  // Power Up
    Fixed(227, kA, 8, 14, 15, 0, 2),        // Intrusion
    Fixed(382, kA, 9, 9, 10, 0, 2),         // Rotation
    Fixed(836, kA, 10, 22, 23, 0, 2),       // Spare1
    Fixed(383, kA, 11, 24, 25, 0, 2),       // Audio A
    Fixed(384, kA, 12, 26, 27, 0, 2),       // Audio B
    Fixed(385, kA, 13, 28, 29, 0, 2),       // Charger
    Fixed(386, kA, 14, 20, 21, 0, 2),       // Amplifier
    Fixed(910, kA, 29, 71, 72, 0, 2),       // Built In Test
    Fixed(202, kA, 15, 12, 13, 0, 2),       // Comm Fail
    Fixed(1020, kB, 9, 75, 76, 0, 2),       // Channel Comm Fail
    Fixed(89, kA, 19, 35),                  // Last Activation
    Fixed(24, kA, 20, 36),                  // System Alarm
    Fixed(238, kA, 27, 52, 53, 0, 2),       // Motor Fuse
    Fixed(392, kA, 28, 54),                 // Watchdog
    Fixed(1015, kA, 30, 79, 80, 0, 2),      // Fire Panel
    Fixed(234, kB, 10, 50, 51, 0, 2),       // SD Memory Card
    Fixed(1059, kB, 11, 85, 86, 0, 2),      // Line Fault
    Fixed(353, kB, 12, 87, 88, 96, 3),      // Plexnote
    Fixed(853, kB, 13, 89, 90, 0, 2),       // NQ4100
    Fixed(859, kB, 14, 91, 92, 0, 2),       // SkyWave
    Fixed(1182, kB, 15, 93, 94, 0, 2),      // CVNModem-Dravelin
    Input(1), Input(2), Input(3), Input(4), Input(5), Input(6), Input(7), Input(8),
    Input(9), Input(10), Input(11), Input(12), Input(13), Input(14), Input(15), Input(16),
}};

// Item index by event code (the inputs are found by sub-code); -1 none.
std::array<int8_t, 256> BuildCodeIndex() {
  std::array<int8_t, 256> index{};
  // The zeros from the initialisation would point unnamed codes at item 0, System Message, so the
  // slots are set to -1 first.
  index.fill(-1);
  // The inputs stay out: all sixteen share code 82 and would overwrite one another in its single
  // slot.
  for (size_t i = 0; i < kEventFilterFixedItems; ++i) {
    for (uint8_t k = 0; k < kItems[i].codeCount; ++k) index[kItems[i].codes[k]] = static_cast<int8_t>(i);
  }
  return index;
}

const std::array<int8_t, 256>& CodeIndexTable() {
  // Built on the first call and shared afterwards; the language makes this initialisation happen
  // once even with several threads.
  static const std::array<int8_t, 256> index = BuildCodeIndex();
  return index;
}

}  // namespace

const std::array<EventFilterItem, kEventFilterItemCount>& EventFilterItems() { return kItems; }

std::u16string EventFilterItemText(size_t item) {
  if (item >= kEventFilterItemCount) return {};
  const EventFilterItem& it = kItems[item];
  if (it.input == 0) return UiText(it.label);
  if (it.input == 5) return platform::FormatW(u"%s %d / %s", UiText(kTextInput), 5, UiText(kTextRearInput));
  if (it.input == 6) return platform::FormatW(u"%s %d / %s", UiText(kTextInput), 6, UiText(kTextAlertButton));
  return platform::FormatW(u"%s %d", UiText(kTextInput), it.input);
}

bool EventFilterItemSet(uint32_t maskA, uint32_t maskB, size_t item) {
  if (item >= kEventFilterItemCount) return false;
  const EventFilterItem& it = kItems[item];
  return (((it.mask == kA ? maskA : maskB) >> it.bit) & 1u) != 0;
}

void SetEventFilterItem(uint32_t& maskA, uint32_t& maskB, size_t item, bool on) {
  if (item >= kEventFilterItemCount) return;
  const EventFilterItem& it = kItems[item];
  uint32_t& mask = it.mask == kA ? maskA : maskB;
  if (on) {
    // The unsigned 1u keeps the shift well defined for bit 31, which input 7 uses.
    mask |= 1u << it.bit;
  } else {
    mask &= ~(1u << it.bit);
  }
}

bool EventFilterPasses(uint32_t maskA, uint32_t maskB, const SystemLogRecord& rec) {
  if (rec.eventCode == kInputEvent) {
    // The range is checked before the position is computed: sub-code 0 would give 32 + 0 - 1 = 31,
    // the last fixed item, and so be judged by an unrelated bit.
    if (rec.subCode < 1 || rec.subCode > 16) return false;
    return EventFilterItemSet(maskA, maskB, kEventFilterFixedItems + rec.subCode - 1u);
  }
  const int8_t item = CodeIndexTable()[rec.eventCode];
  if (item < 0) return false;
  if (EventFilterItemSet(maskA, maskB, static_cast<size_t>(item))) return true;
  // A second chance for events 16 and 32 whose own bit is clear. With only bit 5 of the first mask
  // set, an event 16 passes if its out-of-sync flag is set and is held back otherwise.
  return (rec.eventCode == kActivationEvent || rec.eventCode == kPollRequestEvent) && rec.outOfSync != 0 &&
         EventFilterItemSet(maskA, maskB, kOutOfSyncItem);
}
