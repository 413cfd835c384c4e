/*
 * Gives the link access to the RTU records by RTU number, which counts from 1 while the records in
 * rtu.dat and in the mirror count from 0. A client station works on RtuMirror; any other station
 * reads spans of the file under RtuFileLock. Times and flags inside a record are reached through
 * fixed byte offsets. The search by unit type uses a cached list that is checked against the
 * file's stamp and kept in step by WriteRtuChecked. Where both locks are needed, the cache's lock
 * is taken before RtuFileLock; the opposite order could deadlock.
 */
#include "station/link/link_records.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "station/core/error_log.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/link/link_frame.h"
#include "station/link/neighbour_services.h"
#include "station/core/rtu_ini.h"

namespace {

// The last communication is entry 0 of changeTimes and the reason time is entry 9: 27002 + 9 * 16
// = 27146. The assertions below stop the build when the record's layout moves away from these
// numbers.
constexpr size_t kLastCommOffset = 27002;
constexpr size_t kChannelTimeOffset = 26844;
constexpr size_t kReasonFlagsOffset = 24857;
constexpr size_t kReasonTimeOffset = 27146;
// The named fields of the record that these offsets are.
static_assert(kLastCommOffset == offsetof(RtuRecord, changeTimes));
static_assert(kChannelTimeOffset == offsetof(RtuRecord, lastCommunication));
// The four channel times end at 26844 + 64 = 26908 and must not run into commState.
static_assert(kChannelTimeOffset + 4 * sizeof(SYSTEMTIME) <= offsetof(RtuRecord, commState));
static_assert(kReasonFlagsOffset == offsetof(RtuRecord, lastActivationFlags));
static_assert(kReasonTimeOffset == offsetof(RtuRecord, changeTimes[9]));
constexpr size_t kUnitTypeOffset = offsetof(RtuRecord, unitType);
constexpr size_t kUnitTypeSize = sizeof(RtuRecord::unitType);

uint8_t* Bytes(RtuRecord& rec) { return reinterpret_cast<uint8_t*>(&rec); }
const uint8_t* Bytes(const RtuRecord& rec) { return reinterpret_cast<const uint8_t*>(&rec); }

// Copying bytes makes no demand on the alignment of the offset.
void PutTime(RtuRecord& rec, size_t offset, const SYSTEMTIME& time) { std::memcpy(Bytes(rec) + offset, &time, sizeof time); }
SYSTEMTIME GetTime(const RtuRecord& rec, size_t offset) {
  SYSTEMTIME time;
  std::memcpy(&time, Bytes(rec) + offset, sizeof time);
  return time;
}

// Unit types of rtu.dat, refreshed when the file's stamp (size, modification
// time, identity) changes (a writer elsewhere), and entry by entry by the
// link's own writes.
struct TypeCache {
  // Guards all the fields below; Reload relies on its caller holding it.
  platform::CriticalSection lock;
  bool valid = false;
  std::string path;
  platform::FileStamp stamp{};
  // Entry i belongs to RTU number i + 1.
  std::vector<std::string> types;
};
TypeCache g_cache;

// The cache is marked invalid first, so that a missing file leaves an empty list and the next
// search tries again. The stamp is taken before the records are read: a writer that does not hold
// RtuFileLock and changes the file meanwhile gives it a newer stamp, which leads to another
// reload.
void Reload(const std::string& path) {
  g_cache.types.clear();
  g_cache.valid = false;
  g_cache.path = path;
  platform::CriticalSectionLock fileLock(RtuFileLock);
  const std::optional<platform::FileStamp> stamp = platform::FileStampOf(path);
  if (!stamp) return;
  g_cache.stamp = *stamp;
  // The division drops an incomplete record at the end of the file.
  const uint64_t records = static_cast<uint64_t>(stamp->size) / kRtuRecordSize;
  g_cache.types.reserve(records);
  for (uint64_t i = 0; i < records; ++i) {
    char type[kUnitTypeSize];
    // Only the unit type field of each record is read, not the whole record. The list ends at the
    // first record that cannot be read in full.
    if (platform::ReadAt(path, static_cast<int64_t>(i * kRtuRecordSize + kUnitTypeOffset), type, sizeof type) !=
        static_cast<int64_t>(sizeof type)) {
      break;
    }
    g_cache.types.push_back(platform::FieldText(type, sizeof type));
  }
  g_cache.valid = true;
}

// rtu.dat's path, the name found without regard to case and remembered with
// the folder's stamp: a station without rtu.dat would otherwise list the
// folder at every pass over the records.
std::string RtuFilePath() {
  static platform::NoCaseNameCache name("rtu.dat");
  return name.Path(DataFolder);
}

}  // namespace

bool ReadRtu(uint32_t number, RtuRecord& rec) {
  // Number 0 must be refused here, since number - 1 would wrap to the highest unsigned value.
  if (number < 1) return false;
  RtuRecord* ptr = &rec;
  if (read_rtu(&ptr, number - 1) != kRtuRecordSize) return false;
  if (ptr != &rec) std::memcpy(&rec, ptr, sizeof rec);  // a client station's mirror
  return true;
}

// Returns how many records were read from first on, which may be fewer than asked for; callers
// must not use entries beyond that count.
uint32_t ReadRtuSpan(uint32_t first, uint32_t last, RtuRecord* records) {
  if (first < 1 || last < first || records == nullptr) return 0;
  const uint32_t count = last - first + 1;
  if (IsClientStation != 0) {
    uint32_t got = 0;
    // With an RtuCount of 10, a span from 8 to 12 copies records 8, 9 and 10 and returns 3.
    while (got < count && first - 1 + got < RtuCount && first - 1 + got < kMaxRtus) {
      std::memcpy(&records[got], &RtuMirror[first - 1 + got], sizeof(RtuRecord));
      ++got;
    }
    return got;
  }
  platform::CriticalSectionLock fileLock(RtuFileLock);
  const int64_t got = platform::ReadAt(RtuFilePath(), static_cast<int64_t>(first - 1) * kRtuRecordSize, records,
                                       static_cast<size_t>(count) * kRtuRecordSize);
  if (got < 0) {
    LOG_ERROR("File error");
    return 0;
  }
  // A read that ends inside a record counts only the whole ones before it.
  return static_cast<uint32_t>(got / kRtuRecordSize);
}

// Keeps the pointer and makes no copy, so the list of numbers must outlive the reader.
RtuPassReader::RtuPassReader(const uint32_t* numbers, uint32_t count) : numbers_(numbers), count_(count) {}

// The record returned lies in the reader's own block and holds good only until a later call loads
// another one. It is a copy from the time of that read, so later writes to the file do not show in
// it.
RtuRecord* RtuPassReader::Get(uint32_t position) {
  if (position >= count_) return nullptr;
  const uint32_t number = numbers_[position];
  if (number < 1) return nullptr;
  // The first comparison keeps the unsigned subtraction from wrapping for a number below the
  // block.
  if (number >= first_ && number - first_ < held_) return &block_[number - first_];
  // The block runs from this number to the highest number of the rest of the
  // pass less than kBlock above it, so a short or sparse list reads little.
  uint32_t last = number;
  // If kBlock were 50, the list 5, 9, 80 would load records 5 to 9: 80 - 5 = 75 is too far, and 80
  // gets a block of its own when its turn comes.
  for (uint32_t i = position; i < count_; ++i) {
    if (numbers_[i] > last && numbers_[i] - number < kBlock) last = numbers_[i];
  }
  const uint32_t needed = last - number + 1;
  if (needed > capacity_) {
    block_.reset(new RtuRecord[needed]);  // no zero fill: the read fills what is used
    capacity_ = needed;
  }
  // Both are set at each load; after a failed read held_ is 0, so the next call cannot match old
  // contents.
  first_ = number;
  held_ = ReadRtuSpan(number, last, block_.get());
  return held_ > 0 ? &block_[0] : nullptr;
}

bool WriteRtuChecked(uint32_t number, RtuRecord& rec, const char* module) {
  char text[16];
  std::snprintf(text, sizeof text, "%03u", number);
  // RTU 7 must carry the text "007" in its record. A record that does not match is skipped and
  // still reported as true, so true does not prove that a write took place.
  if (platform::FieldText(rec.numberText, sizeof rec.numberText) != text || number < 1 || number > RtuCount) {
    return true;  // not this RTU's record: nothing to write
  }
  RtuRecord* ptr = &rec;
  if (IsClientStation != 0) {
    if (write_rtu(&ptr, number - 1) != kRtuRecordSize) {
      LogError("File error", __LINE__, module);
      return false;
    }
    return true;
  }
  // The cache follows this write only when it matched the file just before
  // it: a change by another writer since the cache was read would otherwise
  // hide behind this write's new stamp.
  platform::CriticalSectionLock lock(g_cache.lock);
  platform::CriticalSectionLock fileLock(RtuFileLock);
  // Compared under both locks and before the write, since the write itself changes the stamp.
  const bool current = g_cache.valid && g_cache.path == RtuFilePath() &&
                       platform::FileStampOf(g_cache.path) == g_cache.stamp && number - 1 < g_cache.types.size();
  // Stays false when the write fails or the cache was out of date, so that the next search reads
  // the file again.
  g_cache.valid = false;
  if (write_rtu(&ptr, number - 1) != kRtuRecordSize) {
    LogError("File error", __LINE__, module);
    return false;
  }
  if (current) {
    g_cache.types[number - 1] = platform::FieldText(rec.unitType, sizeof rec.unitType);
    const std::optional<platform::FileStamp> stamp = platform::FileStampOf(g_cache.path);
    g_cache.valid = stamp.has_value();
    if (stamp) g_cache.stamp = *stamp;
  }
  return true;
}

// Only the exact texts "1" and "2" count; an absent value, "12" or "1 " gives 0. The size passed
// is in bytes, 64 for the 32 characters.
int32_t RtuCommunicationMode(uint32_t number) {
  char16_t value[32] = {};
  AccessRtuConfigIni(0, number, u"CommunicationMode", value, sizeof value);
  if (value[0] == u'1' && value[1] == 0) return 1;
  if (value[0] == u'2' && value[1] == 0) return 2;
  return 0;
}

// Covers 17 addresses, from the base, to which the key broadcast goes, up to base + 16.
bool IsGroupAddress(uint32_t number) { return number >= GroupAddressBase && number <= GroupAddressBase + 16; }

// Zones count from 1 to 99 and slots from 0 to 255. The result 0 stands for a bad zone or slot as
// well as for an empty or non-positive entry.
uint32_t ZoneMember(uint32_t zone, uint32_t slot) {
  if (zone < 1 || zone > 99 || slot > 255) return 0;
  const std::string text = platform::FieldText(ZoneTable[zone - 1].members[slot], 4);
  if (text.empty()) return 0;
  const int64_t value = platform::ParseInt(text);
  return value > 0 ? static_cast<uint32_t>(value) : 0;
}

void SetRtuLastCommTime(RtuRecord& rec, const SYSTEMTIME& time) { PutTime(rec, kLastCommOffset, time); }
SYSTEMTIME RtuLastCommTime(const RtuRecord& rec) { return GetTime(rec, kLastCommOffset); }

void SetRtuChannelTime(RtuRecord& rec, uint32_t channel, const SYSTEMTIME& time) {
  if (channel < 4) PutTime(rec, kChannelTimeOffset + 16 * channel, time);
}
// A channel above 3 reads the time of channel 0, whereas the setter ignores such a channel.
// Channel 2 lies at 26844 + 32 = 26876.
SYSTEMTIME RtuChannelTime(const RtuRecord& rec, uint32_t channel) {
  return GetTime(rec, kChannelTimeOffset + 16 * (channel < 4 ? channel : 0));
}

// The reference points into rec, so a change reaches the file only when the record is written.
uint8_t& RtuReasonFlags(RtuRecord& rec) { return Bytes(rec)[kReasonFlagsOffset]; }
void SetRtuReasonTime(RtuRecord& rec, const SYSTEMTIME& time) { PutTime(rec, kReasonTimeOffset, time); }

// Returns the lowest RTU number with this unit type, or 0 when there is none.
uint32_t FindRtuByUnitType(const char* unitType) {
  if (IsClientStation != 0) {
    for (uint32_t i = 0; i < RtuCount && i < kMaxRtus; ++i) {
      if (platform::FieldText(RtuMirror[i].unitType, kUnitTypeSize) == unitType) return i + 1;
    }
    return 0;
  }
  platform::CriticalSectionLock lock(g_cache.lock);
  const std::string path = RtuFilePath();
  // A missing file has no stamp and so never equals the cached one: Reload then empties the list
  // and the search finds nothing.
  if (!g_cache.valid || g_cache.path != path || platform::FileStampOf(path) != g_cache.stamp) {
    Reload(path);
  }
  for (size_t i = 0; i < g_cache.types.size(); ++i) {
    if (g_cache.types[i] == unitType) return static_cast<uint32_t>(i + 1);
  }
  return 0;
}

// Only marks the list as out of date; the next search on a station that is not a client reads it
// again.
void InvalidateRtuTypeCache() {
  platform::CriticalSectionLock lock(g_cache.lock);
  g_cache.valid = false;
}
