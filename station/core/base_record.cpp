/*
 * Derives two working values from raw settings fields, whatever bytes those fields hold.
 */
#include "station/core/base_record.h"

#include "platform/text.h"

uint32_t DeriveRtuCount(const BaseRecord& rec) {
  const int64_t count = platform::ParseInt(platform::FieldText(rec.maxRtuNumberText, sizeof rec.maxRtuNumberText));
  if (count <= 0) return 0;
  // The limit is tested on the 64-bit value before the cast: "999" gives 512.
  return count > 512 ? 512 : static_cast<uint32_t>(count);
}

uint32_t DeriveGroupAddressBase(const BaseRecord& rec) { return rec.extendedRange == 1 ? 800 : 300; }
