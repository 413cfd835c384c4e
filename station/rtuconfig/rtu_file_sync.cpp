#include "station/rtuconfig/rtu_file_sync.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/text.h"
#include "station/api/push_event_stand_in.h"
#include "station/api/rest_client_stand_in.h"
#include "station/core/error_log.h"
#include "station/core/record_files.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/integrations/cloud_link_stand_in.h"
#include "station/rtuconfig/rtu_ini.h"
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

void Resize(SyncOutcome& out) {
  const std::string path = DataFile("rtu.dat");
  std::string data;
  if (!platform::ReadWholeFile(path, data)) return;  // rtu.dat missing or not openable: nothing changes

  const uint32_t target = std::min(RtuCount, kMaxRtus);
  const size_t whole = data.size() / kRtuRecordSize;
  const size_t tail = data.size() % kRtuRecordSize;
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
    data.resize(keep * kRtuRecordSize);
  }

  auto rec = std::make_unique<RtuRecord>();
  if (keep < target) {
    auto tmpl = std::make_unique<RtuRecord>();
    std::memset(tmpl.get(), 0, sizeof *tmpl);  // an empty file: a record of zeros
    if (keep >= 1) std::memcpy(tmpl.get(), data.data(), kRtuRecordSize);
    std::string added;
    added.reserve((target - keep) * kRtuRecordSize);
    for (uint32_t number = static_cast<uint32_t>(keep) + 1; number <= target; ++number) {
      MakeNewRecord(*tmpl, number, rec.get());
      added.append(reinterpret_cast<const char*>(rec.get()), kRtuRecordSize);
    }
    // One append: the file gains every new record or none.
    if (platform::AppendExisting(path, added.data(), added.size()) != static_cast<int64_t>(added.size())) {
      LOG_ERROR("File error");
      return;
    }
    data += added;
  }

  // The consistency pass; a record that does not change is not rewritten.
  const size_t records = std::min<size_t>(target, data.size() / kRtuRecordSize);
  for (size_t i = 0; i < records; ++i) {
    char* place = data.data() + i * kRtuRecordSize;
    std::memcpy(rec.get(), place, kRtuRecordSize);
    MakeConsistent(rec.get());
    if (std::memcmp(rec.get(), place, kRtuRecordSize) != 0) {
      const int64_t put = platform::WriteAtExisting(path, static_cast<int64_t>(i * kRtuRecordSize), rec.get(),
                                                    kRtuRecordSize);
      if (put < 0) {  // rtu.dat could not be reopened
        LOG_ERROR("File error");
        return;
      }
      if (put != static_cast<int64_t>(kRtuRecordSize)) {
        LOG_ERROR("File error");
        out.passed = static_cast<uint32_t>(i + 1);
        break;  // the pass ends; the copy below is still made
      }
      std::memcpy(place, rec.get(), kRtuRecordSize);
    }
    out.passed = static_cast<uint32_t>(i + 1);
  }

  if (!platform::WriteFileAtomic(DataFile("rtu1.dat"), data)) LOG_ERROR("rtu1.dat not written");
  out.result = 1;
}

// An RTU whose name holds "NOT USED" is out of service and named "Not Used".
void MarkNotUsedRtus(uint32_t count) {
  for (uint32_t number = 1; number <= count; ++number) {
    char16_t name[256];
    AccessRtuIni(0, number, u"Name", name, sizeof name);
    if (std::u16string_view(name).find(u"NOT USED") == std::u16string_view::npos) continue;
    char16_t mode[] = u"1";
    AccessRtuConfigIni(1, number, u"CommunicationMode", mode, sizeof mode);
    char16_t notUsed[] = u"Not Used";
    AccessRtuIni(1, number, u"Name", notUsed, sizeof notUsed);
  }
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
