/*
 * Fills a record's unset change times from one clock reading, so they all match, and parses a base
 * unit's address from its unit type.
 */
#include "station/core/rtu_record.h"

#include <cstring>

#include "platform/clock.h"

namespace {

void SetWhenUnset(SYSTEMTIME* t, const SYSTEMTIME& now) {
  if (t->wMonth == 0) *t = now;
}

}  // namespace

void InitRtuTimestamps(RtuRecord* rec) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  for (SYSTEMTIME& t : rec->changeTimes) SetWhenUnset(&t, now);
  SetWhenUnset(&rec->state27308.changed, now);
  for (SYSTEMTIME& t : rec->furtherChangeTimes) SetWhenUnset(&t, now);
  for (RtuStateBlock& c : rec->channelStates) SetWhenUnset(&c.changed, now);
}

uint32_t BaseUnitOwnAddress(const RtuRecord& rec) {
  if (std::memcmp(rec.unitType, "BASE-", 5) != 0) return 0;
  uint32_t address = 0;
  for (int i = 5; i < 8; ++i) {
    const char c = rec.unitType[i];
    // A NUL fails here too: "BASE-9" stops at index 6 and gives 0, while "BASE-042" gives 42.
    if (c < '0' || c > '9') return 0;
    address = address * 10 + static_cast<uint32_t>(c - '0');
  }
  return address;
}
