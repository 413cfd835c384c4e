// The start-up conversions' bytes-to-bytes functions on any input: the first
// byte chooses the file, the rest is its content (or, for the files made from
// the settings record, the start of that record). Each output has the size of
// the layout it writes, and nothing is read outside the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "station/activation/activation_record.h"
#include "station/activation/scheduled_alarms.h"
#include "station/activation/zones.h"
#include "station/core/base_record.h"
#include "station/core/system_log_record.h"
#include "station/core/users.h"
#include "station/logs/system_alarm_records.h"
#include "station/shell/data_file_conversion.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The settings record with the input at its legacy tables.
const BaseRecord& Settings(std::string_view in) {
  static auto* base = new BaseRecord;
  std::memset(base, 0, sizeof *base);
  auto* bytes = reinterpret_cast<char*>(base);
  const size_t n = std::min(in.size(), sizeof *base - offsetof(BaseRecord, legacyAlarms));
  std::memcpy(bytes + offsetof(BaseRecord, legacyAlarms), in.data(), n);
  std::memcpy(bytes + offsetof(BaseRecord, legacyZones), in.data(), std::min(in.size(), sizeof base->legacyZones));
  return *base;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  NewPasswordIterations = kMinPasswordIterations;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // A copy of exactly the input, so that a read past it is caught.
  const std::unique_ptr<char[]> copy(new char[size - 1 + 1]);
  std::memcpy(copy.get(), data + 1, size - 1);
  const std::string_view in(copy.get(), size - 1);
  switch (data[0] % 14) {
    case 0:
      if (in.size() > 20 * kOldUserRecordSize) return 0;  // each user costs a password hash
      if (auto out = ConvertUserBytes(in)) Check(out->size() == in.size() / kOldUserRecordSize * kUserRecordSize);
      break;
    case 1:
      if (auto out = ConvertSystemLogBytes(in)) {
        Check(out->size() == in.size() / kOldSystemLogRecordSize * kSystemLogRecordSize);
      }
      break;
    case 2:
      Check(BuildZoneBytes(Settings(in).legacyZones).size() == kZoneFileSize);
      break;
    case 3:
      if (auto out = ConvertZoneNameBytes(in)) Check(out->size() == kZoneFileSize);
      break;
    case 4:
      if (auto out = ConvertSystemAlarmNameBytes(in)) Check(out->size() == in.size());
      break;
    case 5:
      if (auto out = ConvertSystemAlarmLayoutBytes(in)) {
        Check(out->size() % kSystemAlarmDefinitionSize == 0);
        Check(!ConvertSystemAlarmLayoutBytes(*out));  // converted once
      }
      break;
    case 6:
      Check(BuildAlarmBytes(Settings(in), SYSTEMTIME{2026, 3, 1, 16, 10, 0, 0, 0}).size() == kAlarmFileSize);
      break;
    case 7:
      if (auto out = ConvertAlarmBytes(in)) Check(out->size() == kAlarmFileSize && !ConvertAlarmBytes(*out));
      break;
    case 8:
      if (auto out = ConvertTemplateBytes(in)) {
        Check(out->size() % kActivationRecordSize == 0);
        Check(!ConvertTemplateBytes(*out));  // current and numbered: left alone
      }
      break;
    case 9:
      if (auto out = ConvertHotkeyBytes(in)) Check(out->size() == kHotKeyFileSize);
      break;
    case 10:
      Check(BuildHotkeyBytes(Settings(in)).size() == kHotKeyFileSize);
      break;
    case 11:
      if (auto out = ClearHotKeyRightsBytes(in)) Check(out->size() == in.size());
      break;
    default:
      if (auto out = TextToUtf16Bytes(in)) Check(out->size() == 2 + 2 * in.size() && !TextToUtf16Bytes(*out));
      break;
  }
  return 0;
}
