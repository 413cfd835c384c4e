// The start-up conversions' bytes-to-bytes functions on any input: the first
// byte chooses the file, the rest is its content (or, for the files made from
// the settings record, the start of that record; for base.dat and rtu.dat a
// size and a count, then the bytes repeated to fill the file). Each output has
// the size of the layout it writes, and nothing is read outside the input.
#include <sanitizer/asan_interface.h>

#include <algorithm>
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
#include "station/core/rtu_record.h"
#include "station/shell/data_file_conversion.h"
#include "station/shell/startup_migration.h"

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

uint32_t Number(std::string_view in, size_t at, size_t bytes) {
  uint32_t value = 0;
  for (size_t i = 0; i < bytes && at + i < in.size(); ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(in[at + i])) << (8 * i);
  return value;
}

// size bytes (less than a settings record) of the pattern repeated (zeros
// for an empty pattern), at the end of a block kept for the whole run: a new
// block of up to 2.4 MB at every input is fresh pages under the sanitizer.
// A read past the bytes is past the block, and the block before them is
// poisoned, so that a read outside them is caught as in a block of their own.
std::string_view Tiled(std::string_view pattern, size_t size) {
  static char* const block = new char[kBaseRecordSize];
  if (size > kBaseRecordSize) std::abort();
  char* const out = block + kBaseRecordSize - size;
  ASAN_UNPOISON_MEMORY_REGION(block, kBaseRecordSize);
  ASAN_POISON_MEMORY_REGION(block, kBaseRecordSize - size);
  if (pattern.empty()) {
    std::memset(out, 0, size);
    return {out, size};
  }
  // The pattern once, then the filled part copied after itself, so that a
  // pattern of one byte is not 2 million copies of it.
  size_t done = std::min(pattern.size(), size);
  std::memcpy(out, pattern.data(), done);
  while (done < size) {
    const size_t n = std::min(done, size - done);
    std::memcpy(out + done, out, n);
    done += n;
  }
  return {out, size};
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
  switch (data[0] % 16) {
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
    case 10: {
      // Into a record kept for the run: a new one at every input is 3.7 MB
      // of fresh pages under the sanitizer.
      static auto* const out = new std::string;
      if (data[0] % 16 == 10) {
        BuildHotkeyBytesInto(Settings(in), *out);
        Check(out->size() == kHotKeyFileSize);
      } else if (ConvertHotkeyBytesInto(in, *out)) {
        Check(out->size() == kHotKeyFileSize);
      }
      break;
    }
    case 11:
      if (auto out = ClearHotKeyRightsBytes(in)) Check(out->size() == in.size());
      break;
    case 14: {
      // An older base.dat of any size the table knows.
      const size_t n = kShortestBaseFile + Number(in, 0, 4) % (kBaseRecordSize - kShortestBaseFile);
      const std::string_view old = Tiled(in.substr(std::min<size_t>(4, in.size())), n);
      // Into a record kept for the run: a new one at every input is 2.4 MB
      // of fresh pages under the sanitizer.
      static auto* const out = new std::string;
      Check(ConvertBaseBytesInto(old, SYSTEMTIME{2026, 3, 0, 15, 12, 0, 0, 0}, *out));
      Check(out->size() == kBaseRecordSize && !ConvertBaseBytes(*out, SYSTEMTIME{}));
      Check(std::memcmp(out->data(), old.data(), 4) == 0);
      break;
    }
    case 15: {
      // rtu.dat of count records of an older size, rebuilt and exported.
      const uint32_t count = 1 + Number(in, 0, 1) % 16;
      const size_t record = kShortestOldRtuRecord + Number(in, 1, 2) % (kRtuRecordSize - kShortestOldRtuRecord);
      const std::string_view old = Tiled(in.substr(std::min<size_t>(3, in.size())), count * record);
      Check(OldRtuRecordSize(static_cast<int64_t>(old.size()), count) ==
            (old.size() % kRtuRecordSize == 0 ? 0 : record));
      // Into a string kept for the run: a new one at every input is up to
      // 448 KB of fresh pages under the sanitizer.
      static auto* const kept = new std::string;
      RebuildRtuBytesInto(old, record, *kept);
      const std::string& rebuilt = *kept;
      Check(rebuilt.size() == count * kRtuRecordSize);
      for (uint32_t i = 0; i < count; ++i) Check(std::memcmp(rebuilt.data() + i * kRtuRecordSize, old.data() + i * record, 35) == 0);
      Check(OldRtuRecordSize(static_cast<int64_t>(rebuilt.size()), count) == 0);
      const platform::IniEdit edit = RtuExportEdit(rebuilt);
      Check(!edit.empty());
      break;
    }
    default:
      if (auto out = TextToUtf16Bytes(in)) Check(out->size() == 2 + 2 * in.size() && !TextToUtf16Bytes(*out));
      break;
  }
  return 0;
}
