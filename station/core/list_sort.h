// The order of the station's column-sorted lists without their widgets: the
// sort state that every list shares and the comparison of two rows, each row
// keyed by an RTU number. UI thread.
#pragma once

#include <cstdint>
#include <string_view>

// The map's state class that stands for communication failure.
inline constexpr int kMapStateClassCommFail = 4;

// The map's state class of RTU number (1..512): 4 in communication failure,
// else the colour class; 0 for any other number.
int RtuMapStateClass(uint32_t number);

// The sort state that list windows share: the last sorted column (0 at
// start) and its direction (ascending at start).
struct ListSortState {
  int column = 0;
  bool ascending = true;
};
// The key of a click on column: the same column again reverses the
// direction, another one sorts ascending. Returns +-(column + 1).
int NextListSortKey(ListSortState& state, int column);
// Order of two rows of a sorted column (before the direction is applied):
// column 0 by the state classes of their RTU numbers (higher first), other
// columns by their texts, lower-cased and compared code by code.
int CompareListRowValues(int column, uint32_t numberA, std::u16string_view textA, uint32_t numberB,
                         std::u16string_view textB);
