#include "station/rtuconfig/rtu_file_sync.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/core/error_log.h"
#include "station/core/push_event.h"
#include "station/core/push_transports.h"
#include "station/core/record_files.h"
#include "station/core/rtu_ini.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/rtuconfig/rtu_record_helpers.h"

namespace {

// Bit 2 of a channel block's flags: the RTU is reached on that channel.
constexpr uint8_t kChannelBlockUsed = 0x04;

std::string DataFile(std::string_view name) { return platform::ResolveDataPath(DataFolder, name); }

// A record that extends rtu.dat: the template with its number, without a
// position, in the state of a unit that has reported nothing yet.
void MakeNewRecord(const RtuRecord& tmpl, uint32_t number, RtuRecord* out) {
  std::memcpy(out, &tmpl, sizeof *out);
  char text[8];
  std::snprintf(text, sizeof text, "%03u", number);
  platform::CopyToField(out->numberText, sizeof out->numberText, text);
  std::memset(out->latitude, 0, sizeof out->latitude);
  std::memset(out->longitude, 0, sizeof out->longitude);
  SetRtuRecordDefaults(out);
}

// Unset change times to now; a channel the RTU does not use is not marked used.
void MakeConsistent(RtuRecord* rec) {
  InitRtuTimestamps(rec);
  for (uint32_t c = 0; c < 4; ++c) {
    if ((rec->channelMask & (1u << c)) != 0) {
      rec->channelStates[c].flags = static_cast<uint8_t>(rec->channelStates[c].flags & ~kChannelBlockUsed);
    }
  }
}

// What the pass under RtuFileLock leaves for the steps after it.
struct SyncOutcome {
  int32_t result = 0;
  uint32_t deletedFrom = 0;  // the count before a cut, 0 when nothing was cut
  uint32_t passed = 0;       // records 1 .. passed went through the consistency pass
};

// The file is worked on a block of records at a time: a station of 512 RTUs
// has 14 MB of records, which need not be held at once, and one open per
// block rather than per record keeps a start quick.
constexpr size_t kBlockRecords = 32;

// Reads up to count records from index on into block; *got the bytes read
// (-1 when the file cannot be opened). Returns the whole records read.
size_t ReadRecords(const std::string& path, size_t index, size_t count, RtuRecord* block, int64_t* got) {
  *got = platform::ReadAt(path, static_cast<int64_t>(index * kRtuRecordSize), block, count * kRtuRecordSize);
  return *got < 0 ? 0 : static_cast<size_t>(*got) / kRtuRecordSize;
}

bool ReadRecord(const std::string& path, size_t index, RtuRecord* rec, int64_t* got) {
  return ReadRecords(path, index, 1, rec, got) == 1;
}

// A block of at most kBlockRecords, no larger than a file of records needs.
std::unique_ptr<RtuRecord[]> NewBlock(size_t records) {
  return std::make_unique<RtuRecord[]>(std::min(kBlockRecords, records));
}

// The consistency pass over records 1 .. passEnd, and rtu1.dat made a copy of
// rtu.dat's records, in one reading of rtu.dat: a record that does not change
// is not rewritten, nor one the copy holds already. False when rtu.dat could
// not be reopened or written during the pass.
bool PassAndCopy(const std::string& path, size_t records, size_t passEnd, SyncOutcome& out) {
  const std::string copyPath = DataFile("rtu1.dat");
  const auto block = NewBlock(records);
  const auto copies = NewBlock(records);
  auto rec = std::make_unique<RtuRecord>();
  int64_t got = 0;
  bool passing = passEnd > 0;
  bool copying = platform::CreateEmptyFileIfMissing(copyPath);
  for (size_t first = 0; first < records && (copying || (passing && first < passEnd)); first += kBlockRecords) {
    const size_t wanted = std::min(kBlockRecords, records - first);
    const size_t read = ReadRecords(path, first, wanted, block.get(), &got);
    if (got < 0 && passing && first < passEnd) {  // rtu.dat could not be reopened
      LOG_ERROR("File error");
      return false;
    }
    for (size_t k = 0; passing && k < read && first + k < passEnd; ++k) {
      std::memcpy(rec.get(), &block[k], kRtuRecordSize);
      MakeConsistent(rec.get());
      out.passed = static_cast<uint32_t>(first + k + 1);
      if (std::memcmp(rec.get(), &block[k], kRtuRecordSize) == 0) continue;
      const int64_t put = platform::WriteAtExisting(path, static_cast<int64_t>((first + k) * kRtuRecordSize),
                                                    rec.get(), kRtuRecordSize);
      if (put < 0) {
        LOG_ERROR("File error");
        return false;
      }
      if (put != static_cast<int64_t>(kRtuRecordSize)) {
        // A short write ends the pass and left the record as it was; the
        // copy is still made.
        LOG_ERROR("File error");
        passing = false;
        break;
      }
      std::memcpy(&block[k], rec.get(), kRtuRecordSize);
    }
    const size_t held = copying ? ReadRecords(copyPath, first, read, copies.get(), &got) : 0;
    for (size_t k = 0; copying && k < read; ++k) {
      if (k < held && std::memcmp(&block[k], &copies[k], kRtuRecordSize) == 0) continue;
      copying = platform::WriteAtExisting(copyPath, static_cast<int64_t>((first + k) * kRtuRecordSize), &block[k],
                                          kRtuRecordSize) == static_cast<int64_t>(kRtuRecordSize);
    }
    if (read < wanted) break;  // a short read ends the pass and the copy
  }
  const int64_t end = static_cast<int64_t>(records * kRtuRecordSize);
  if (copying && platform::FileSize(copyPath) > end) copying = platform::CutFile(copyPath, end);
  if (!copying) LOG_ERROR("rtu1.dat not copied");
  return true;
}

void Resize(SyncOutcome& out) {
  const std::string path = DataFile("rtu.dat");
  char probe;
  const int64_t size = platform::FileSize(path);
  if (size < 0 || platform::ReadAt(path, 0, &probe, 0) < 0) return;  // missing or not openable: nothing changes

  const uint32_t target = std::min(RtuCount, kMaxRtus);
  const size_t whole = static_cast<size_t>(size) / kRtuRecordSize;
  const size_t tail = static_cast<size_t>(size) % kRtuRecordSize;
  // Only whole records count: a partial record at the end (an interrupted
  // write) is cut, so that appended records land at their own offsets.
  size_t keep = whole;
  if (target >= 1 && whole > target) keep = target;  // a count of 0 never empties rtu.dat
  if (keep != whole || tail != 0) {
    if (!platform::CutFile(path, static_cast<int64_t>(keep * kRtuRecordSize))) {
      LOG_ERROR("File error");
      return;
    }
    if (tail != 0) {
      char line[96];
      std::snprintf(line, sizeof line, "rtu.dat ended in a partial record of %zu bytes; cut", tail);
      LOG_ERROR(line);
    }
    if (keep != whole) out.deletedFrom = static_cast<uint32_t>(whole);
  }

  auto rec = std::make_unique<RtuRecord>();
  int64_t got = 0;
  size_t records = keep;
  if (keep < target) {
    auto tmpl = std::make_unique<RtuRecord>();
    std::memset(tmpl.get(), 0, sizeof *tmpl);  // an empty file: a record of zeros
    if (keep >= 1 && !ReadRecord(path, 0, tmpl.get(), &got)) {
      LOG_ERROR("File error");
      return;
    }
    for (uint32_t number = static_cast<uint32_t>(keep) + 1; number <= target; ++number) {
      MakeNewRecord(*tmpl, number, rec.get());
      if (platform::AppendExisting(path, rec.get(), kRtuRecordSize) != static_cast<int64_t>(kRtuRecordSize)) {
        LOG_ERROR("File error");  // the file holds the whole records appended so far
        return;
      }
      ++records;
    }
  }

  if (!PassAndCopy(path, records, std::min<size_t>(target, records), out)) return;
  out.result = 1;
}

// An RTU whose name holds "NOT USED" is out of service and named "Not Used".
// rtu.ini is parsed once for all the names, and each file is rewritten at most
// once.
void MarkNotUsedRtus(uint32_t count) {
  const std::vector<std::u16string> names = ReadRtuIniOfEach(u"Name", count);
  platform::IniEdit modes, renames;
  char16_t section[16];
  for (uint32_t number = 1; number <= names.size(); ++number) {
    if (names[number - 1].find(u"NOT USED") == std::u16string::npos) continue;
    platform::FormatWTo(section, sizeof section, u"RTU %03u", number);
    modes.Set(section, u"CommunicationMode", u"1");
    renames.Set(section, u"Name", u"Not Used");
  }
  if (modes.empty()) return;
  WriteRtuConfigIni(modes);
  WriteRtuIni(renames);
}

void PublishRtusDeleted(uint32_t oldCount) {
  auto event = std::make_unique<PushEvent>();
  std::memset(event.get(), 0, sizeof *event);
  event->type = kPushRtusDeleted;
  event->number = oldCount;
  NotifyRestClient(event.get());
  QueueCloudPush(event.get());
}

}  // namespace

int32_t SyncRtuFile() {
  SyncOutcome outcome;
  {
    platform::CriticalSectionLock hold(RtuFileLock);
    Resize(outcome);
  }
  // Outside the file lock: the ini stores take their own locks, and the
  // transports may wait for their threads.
  MarkNotUsedRtus(outcome.passed);
  if (outcome.deletedFrom != 0) PublishRtusDeleted(outcome.deletedFrom);
  return outcome.result;
}
