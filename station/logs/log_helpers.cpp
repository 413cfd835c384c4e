/*
 * Gives the log code short ways to UI texts, the station's own number, data file paths and fields
 * of an RTU record. The record readers treat the record as plain bytes and take a field at a given
 * byte offset, and the station number is read afresh from the active settings on each call.
 */
#include "station/logs/log_helpers.h"

#include <cstring>

#include "platform/files.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"

const char16_t* UiText(int n) {
  if (n < 0 || n >= kUiStringSlots) return u"";
  return u_strings[n];
}

const BaseRecord* Settings() { return ActiveSettings; }

std::string OwnStationNumberText() {
  const BaseRecord* base = Settings();
  if (base == nullptr) return {};
  // The field is four bytes but at most three characters count, so a field holding "1234" gives
  // "123".
  return platform::FieldText(base->ownStationNumberText, 4).substr(0, 3);
}

uint32_t OwnStationNumberOfSettings() { return static_cast<uint32_t>(platform::ParseInt(OwnStationNumberText())); }

namespace {
const uint8_t* Bytes(const RtuRecord& rec) { return reinterpret_cast<const uint8_t*>(&rec); }
template <typename T>
T Read(const RtuRecord& rec, size_t offset) {
  T value;
  // Copied rather than read through a cast pointer, because an offset need not be aligned for T.
  // The offset is not checked: offset plus the size of T must stay within the record.
  std::memcpy(&value, Bytes(rec) + offset, sizeof value);
  return value;
}
}  // namespace

uint8_t RtuByte(const RtuRecord& rec, size_t offset) { return Bytes(rec)[offset]; }
// The same byte as RtuByte but with a sign: 0xFF gives -1 here and 255 there.
int8_t RtuSignedByte(const RtuRecord& rec, size_t offset) { return static_cast<int8_t>(Bytes(rec)[offset]); }
uint16_t RtuU16(const RtuRecord& rec, size_t offset) { return Read<uint16_t>(rec, offset); }
int16_t RtuI16(const RtuRecord& rec, size_t offset) { return Read<int16_t>(rec, offset); }
uint32_t RtuU32(const RtuRecord& rec, size_t offset) { return Read<uint32_t>(rec, offset); }

std::string RtuText(const RtuRecord& rec, size_t offset, size_t size) {
  return platform::FieldText(reinterpret_cast<const char*>(Bytes(rec) + offset), size);
}

std::string RtuUnitType(const RtuRecord& rec) { return platform::FieldText(rec.unitType, sizeof rec.unitType); }

uint32_t RtuNumber(const RtuRecord& rec) {
  return static_cast<uint32_t>(platform::ParseInt(platform::FieldText(rec.numberText, sizeof rec.numberText)));
}

std::string DataFilePath(std::string_view name) { return platform::ResolveDataPath(DataFolder, name); }

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }
