// The intercom's stored column layout (intercom_grid.dat of the data folder)
// on any bytes: ParseIntercomGrid applies a column only when its whole
// 44-byte record is there, in order, so the columns present are exactly the
// whole records (at most four), and each carries the width at +8 and the
// display order at +28 of its own record.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "station/audio/intercom.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto columns = ParseIntercomGrid(data, size);
  for (size_t c = 0; c < columns.size(); ++c) {
    const bool whole = size >= (c + 1) * kIntercomGridRecordBytes;
    if (columns[c].present != whole) std::abort();
    if (!whole) continue;
    int32_t width = 0;
    int32_t order = 0;
    std::memcpy(&width, data + c * kIntercomGridRecordBytes + 8, 4);
    std::memcpy(&order, data + c * kIntercomGridRecordBytes + 28, 4);
    if (columns[c].width != width || columns[c].order != order) std::abort();
  }
  return 0;
}
