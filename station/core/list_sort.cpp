/*
 * Turns column clicks into a signed sort key and compares two rows in ascending order; the sign of
 * the key is left for the caller to apply.
 */
#include "station/core/list_sort.h"

#include <algorithm>
#include <string>

#include "platform/text.h"
#include "station/core/rtu_map_state.h"

namespace {

unsigned char LowerByte(unsigned char c) {
  // In code page 1252 the accented capitals also lie 0x20 below their small letters; 0xD7 in that
  // range is the multiplication sign and has no case.
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<unsigned char>(c + 0x20);
  return c;
}

}  // namespace

int RtuMapStateClass(uint32_t number) {
  if (number < 1 || number > kMapStateEntries) return 0;
  const RtuMapEntry entry = ReadRtuMapEntry(number - 1);
  return entry.commFail != 0 ? kMapStateClassCommFail : static_cast<int>(entry.colourClass);
}

int NextListSortKey(ListSortState& state, int column) {
  if (column != state.column) {
    state.column = column;
    state.ascending = true;
  } else {
    state.ascending = !state.ascending;
  }
  // The + 1 gives column 0 a sign too. A first click on column 2 gives 3, a second one -3.
  return state.ascending ? column + 1 : -(column + 1);
}

int CompareListRowValues(int column, uint32_t numberA, std::u16string_view textA, uint32_t numberB,
                         std::u16string_view textB) {
  if (column == 0) return RtuMapStateClass(numberB) - RtuMapStateClass(numberA);
  const std::string a = platform::U16ToCp1252(textA.substr(0, 256)), b = platform::U16ToCp1252(textB.substr(0, 256));
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int ca = LowerByte(static_cast<unsigned char>(a[i])), cb = LowerByte(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca - cb;
  }
  // When one text begins the other, the shorter comes first: "Pump" against "Pump 2" gives 4 - 6 =
  // -2.
  return static_cast<int>(a.size()) - static_cast<int>(b.size());
}
