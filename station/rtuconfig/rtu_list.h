// What the RTU list window shows, without the window: the rows of the listed
// RTUs (state icon, mode text, number, name, address, version or satellite
// level), the column layout kept in rtu_grid.dat, the search by name or
// address and the order of the column sort. UI thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "station/core/list_sort.h"

struct RtuRecord;

inline constexpr int kRtuListColumns = 5;
// The state icons, by image index.
enum RtuListIcon : int {
  kRtuIconPoll = 0,                           // map colour class 0
  kRtuIconFaults = 1,                         // 1
  kRtuIconNormal = 2,                         // 2
  kRtuIconLocal = 3,                          // 3
  kRtuIconCommFail = kMapStateClassCommFail,  // 4, or the entry in communication failure
  kRtuIconOutOfService = 5,                   // "CommunicationMode" 1
  kRtuIconOneWay = 6,                         // "CommunicationMode" 2
};

struct RtuListRow {
  uint32_t number = 0;  // the record's own number: the row's item data
  int image = 0;
  std::u16string texts[kRtuListColumns];  // mode, name, address, virtual number, version or level
};

// Widths and display orders of the five columns, in column order.
struct RtuListColumnLayout {
  std::array<int32_t, kRtuListColumns> width;
  std::array<int32_t, kRtuListColumns> order;
};
// 100, 300, 300, 45, 140 pixels; the number column shown first.
RtuListColumnLayout DefaultRtuListColumns();
// rtu_grid.dat: five 44-byte column records (width at 8, display order at
// 28). Each complete record read replaces its column's width and order in
// layout; a missing or short file leaves the rest. False without the file.
// An order outside 0..4, or one that repeats another column's, keeps the
// defaults (the header cannot show two columns in one place).
bool ReadRtuGridFile(RtuListColumnLayout* layout);
// Writes the 220 bytes whole (atomically); false when the write fails.
bool WriteRtuGridFile(const RtuListColumnLayout& layout);

// Whether one of the station's channels is the satellite channel (mode 7):
// column 4 then shows the satellite level instead of the version.
bool HasSatelliteChannel();
// "%d.%d.%d.%d" of the four version bytes, each 0..255.
std::u16string RtuVersionText(const RtuRecord& rec);
// "%ddb %s" of the satellite level and its level text.
std::u16string RtuSignalText(const RtuRecord& rec);
// The row's image: "CommunicationMode" 1 gives 5, 2 gives 6, else the map's class.
int RtuListImage(uint32_t number);

// The mode text of the record's RTU (GetRtuModeText).
std::u16string RtuListModeText(const RtuRecord& rec);
// The row of a record: mode text, name, address, virtual number, version or level.
RtuListRow MakeRtuListRow(const RtuRecord& rec, bool satellite);
// The rows of every listed RTU, from record 0 up to the first record that
// cannot be read whole: the group addresses 300..316 only with the extended
// range, out-of-service RTUs not for a user who hides them (global
// administrators see them). Records are read into buffer, which holds the
// last one read afterwards.
std::vector<RtuListRow> ReadRtuListRows(RtuRecord* buffer);

// Whether a name or address matches the search text: with more than two
// characters the text anywhere in the value, else the value beginning with
// it; case is ignored.
bool RtuSearchMatches(std::u16string_view value, std::u16string_view text);
// The first RTU number 1..RtuCount whose rtu.ini key ("Name" or "Address")
// matches, or -1 (also for an empty key or text).
int32_t FindRtuByText(const char16_t* key, std::u16string_view text);
