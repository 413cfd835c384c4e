/*
 * Checks the filter against a second, separately written table of codes, masks and bits, so a slip
 * in either table shows as a mismatch. The first test sets one mask bit at a time and compares the
 * filter's answer with the one worked out from that table. The second walks the items by number,
 * compares their texts, and ticks and clears them through the masks.
 */
#include "station/logs/event_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station/core/system_log_record.h"
#include "station/core/ui_strings.h"

namespace {

// The filter as the station's notices document it: event codes, mask (0 first,
// 1 second) and bit; inputs 1..16 of event 82 follow in their own rows.
struct Row {
  std::vector<int> codes;
  int mask;
  int bit;
};
// Sorted by mask and bit, not in the list order of the items. Event 82 is absent because its bit
// depends on the sub-code.
const std::vector<Row> kDocumented = {
    {{1, 2}, 0, 0},     {{33, 34}, 0, 1},   {{5, 6, 95}, 0, 2}, {{3, 4}, 0, 3},     {{7, 8}, 0, 4},
    {{17, 18}, 0, 5},   {{30, 31}, 0, 6},   {{19}, 0, 7},       {{14, 15}, 0, 8},   {{9, 10}, 0, 9},
    {{22, 23}, 0, 10},  {{24, 25}, 0, 11},  {{26, 27}, 0, 12},  {{28, 29}, 0, 13},  {{20, 21}, 0, 14},
    {{12, 13}, 0, 15},  {{0}, 0, 16},       {{32}, 0, 17},      {{16}, 0, 18},      {{35}, 0, 19},
    {{36}, 0, 20},      {{52, 53}, 0, 27},  {{54}, 0, 28},      {{71, 72}, 0, 29},  {{79, 80}, 0, 30},
    {{75, 76}, 1, 9},   {{50, 51}, 1, 10},  {{85, 86}, 1, 11},  {{87, 88, 96}, 1, 12}, {{89, 90}, 1, 13},
    {{91, 92}, 1, 14},  {{93, 94}, 1, 15},
};
// Input n's mask and bit.
Row InputRow(int n) {
  if (n <= 6) return {{82}, 0, 20 + n};
  if (n == 7) return {{82}, 0, 31};
  return {{82}, 1, n - 8};
}

// Tells whether a record should pass when the given bit is the only one set.
bool Expected(int code, int subCode, bool outOfSync, int mask, int bit) {
  if (code == 82) {
    if (subCode < 1 || subCode > 16) return false;
    const Row r = InputRow(subCode);
    return r.mask == mask && r.bit == bit;
  }
  for (const Row& r : kDocumented) {
    for (int c : r.codes) {
      if (c == code && r.mask == mask && r.bit == bit) return true;
    }
  }
  // Reached by events 16 and 32 for each bit that is not their own, so the Out of Sync bit counts
  // in addition to it.
  return (code == 16 || code == 32) && outOfSync && mask == 0 && bit == 5;
}

TEST(EventFilterTest, EveryCodeSubCodeAndFlagAgainstEverySingleBit) {
  int passed = 0;
  // Runs past 96, the highest code in the table, so unnamed codes are covered too.
  for (int code = 0; code <= 100; ++code) {
    // 0 and 17 lie just outside the input range, 1 and 16 are its ends, and 7 is the input placed
    // on bit 31. For codes other than 82 the sub-code must make no difference.
    for (int subCode : {0, 1, 7, 16, 17}) {
      for (bool outOfSync : {false, true}) {
        SystemLogRecord rec{};
        rec.eventCode = static_cast<uint8_t>(code);
        rec.subCode = static_cast<uint8_t>(subCode);
        rec.outOfSync = outOfSync ? 1 : 0;
        for (int mask = 0; mask < 2; ++mask) {
          for (int bit = 0; bit < 32; ++bit) {
            // With a single bit set, a pass can only come from that bit.
            const uint32_t a = mask == 0 ? 1u << bit : 0, b = mask == 1 ? 1u << bit : 0;
            const bool want = Expected(code, subCode, outOfSync, mask, bit);
            ASSERT_EQ(EventFilterPasses(a, b, rec), want)
                << "code " << code << " sub-code " << subCode << " flag " << outOfSync << " mask " << mask
                << " bit " << bit;
            passed += want ? 1 : 0;
          }
        }
        // No mask, no mail; every bit, every named event.
        EXPECT_FALSE(EventFilterPasses(0, 0, rec));
      }
    }
  }
  // Without this, the loop would also succeed if both sides answered false throughout.
  EXPECT_GT(passed, 0);
  SystemLogRecord high{};
  // The first code above the highest named one must be refused even with both masks full.
  high.eventCode = 97;
  EXPECT_FALSE(EventFilterPasses(~0u, ~0u, high));
}

TEST(EventFilterTest, ItemsInTheListsOrderWithTheirTexts) {
  // The item texts come from the string table, so it has to be filled before they are compared.
  LoadDefaultStrings();
  const std::vector<std::u16string> want = {
      u"System Message", u"Activation", u"Poll Request", u"Power", u"Rectifier", u"Battery", u"Audio Current",
      u"Pressure", u"Out of Sync", u"Local Activation", u"Power Up", u"Intrusion", u"Rotation", u"Spare1",
      u"Audio A", u"Audio B", u"Charger", u"Amplifier", u"Built In Test", u"Comm Fail", u"Channel Comm Fail",
      u"Last Activation", u"System Alarm", u"Motor Fuse", u"Watchdog", u"Fire Panel", u"SD Memory Card",
      u"Line Fault", u"Plexnote", u"NQ4100", u"SkyWave", u"CVNModem-Dravelin", u"Input 1", u"Input 2",
      u"Input 3", u"Input 4", u"Input 5 / Rear Input", u"Input 6 / Alert Button", u"Input 7", u"Input 8",
      u"Input 9", u"Input 10", u"Input 11", u"Input 12", u"Input 13", u"Input 14", u"Input 15", u"Input 16"};
  ASSERT_EQ(want.size(), kEventFilterItemCount);
  uint32_t a = 0, b = 0;
  for (size_t i = 0; i < kEventFilterItemCount; ++i) {
    EXPECT_EQ(EventFilterItemText(i), want[i]) << i;
    // The masks are not reset between items, so the bits add up. 48 items ending in 32 + 16 set
    // bits proves that no two share one.
    SetEventFilterItem(a, b, i, true);
    EXPECT_TRUE(EventFilterItemSet(a, b, i));
  }
  // The 48 items use every bit of the first mask and bits 0 to 15 of the second.
  EXPECT_EQ(a, 0xFFFFFFFFu);
  EXPECT_EQ(b, 0x0000FFFFu);
  for (size_t i = 0; i < kEventFilterItemCount; ++i) SetEventFilterItem(a, b, i, false);
  EXPECT_EQ(a | b, 0u);
}

}  // namespace
