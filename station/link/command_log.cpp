/*
 * Records what became of commands from the outgoing queue and keeps the last-activation image, a
 * fixed byte layout in memory with a copy on disk. A sent command gets its text, its system event,
 * for some kinds a stored activation, and a line in the open windows; a refused one gets just the
 * line and a log entry. Stores change the image under LastActivationLock and mark it unsaved; the
 * flush writes it at once or when the outermost write batch ends. The batch counters have no lock
 * because they belong to the UI thread.
 */
#include "station/link/command_log.h"

#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/missing_service.h"
#include "station/core/function_names.h"
#include "station/core/main_window_controls.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/core/zone_record.h"
#include "station/link/link_records.h"
#include "station/link/link_service_hooks.h"
#include "station/link/neighbour_services.h"
#include "station/link/outgoing_queue.h"
#include "station/link/receive_tick.h"
#include "station/logs/system_alarm_evaluation.h"
#include "station/logs/system_log.h"

uint8_t LastActivationImage[kLastActivationFileSize] = {};
platform::CriticalSection LastActivationLock;

namespace {

constexpr const char* kFileName = "lastactivation.dat";
constexpr uint32_t kDynamicZone = 999;
constexpr int kTextFail = 441;

// Negative means no store since the start or the last clearing, so the next store begins with
// fresh new-flags.
int64_t g_previousStoreMs = -1;
// A store not yet in the file (under LastActivationLock).
bool g_unsaved = false;
// The write batches open on the UI thread, and whether a store happened in them.
int g_batchDepth = 0;
bool g_storedInBatch = false;

std::u16string Text(int slot) { return std::u16string(u_strings[slot]); }

// Copied as bytes because the offset need not suit the structure's alignment. The caller holds
// LastActivationLock.
SYSTEMTIME ReadTime(size_t offset) {
  SYSTEMTIME t;
  std::memcpy(&t, LastActivationImage + offset, sizeof t);
  return t;
}
void WriteTime(size_t offset, const SYSTEMTIME& t) { std::memcpy(LastActivationImage + offset, &t, sizeof t); }

// A map of the members of zone z.
RtuBitMap ZoneMap(uint32_t zone) {
  RtuBitMap map{};
  for (const uint32_t rtu : ZoneMembers(zone)) RtuBitMapSet(map, rtu);
  return map;
}

// The map an activation's information field carries at offset 26 (kinds 18, 20).
bool InfoMap(const OutgoingQueueEntry& e, RtuBitMap& map) {
  // The map takes 64 bytes from offset 26, so the field needs 26 + 64 = 90; with a shorter one the
  // map stays as it was.
  if (e.infoLength < 90) return false;
  std::memcpy(map.bytes, e.frame + e.infoOffset + 26, sizeof map.bytes);
  return true;
}

std::u16string DestinationText(const OutgoingQueueEntry& e, RtuBitMap& map, bool& haveMap) {
  haveMap = false;
  const uint32_t d = e.destination;
  if (d == GroupAddressBase) return Text(868);
  if (d == kDynamicZone) {
    haveMap = InfoMap(e, map);
    // The map in the information field wins; the entry's own map serves only when that field is
    // too short.
    if (!haveMap && e.destinationMode == 2) {
      map = e.rtuMap;
      haveMap = true;
    }
    return u"DZ";
  }
  if (e.destinationMode == 0) {
    // The 16 numbers above the base are zones: base + 5 reads Z05.
    if (d > GroupAddressBase && d <= GroupAddressBase + 16) return platform::FormatW(u"Z%02u", d - GroupAddressBase);
    return platform::FormatW(u"%d", d);
  }
  haveMap = InfoMap(e, map);
  return platform::FormatW(u"Z%02u", d - GroupAddressBase);
}

std::u16string ActivationFunctionText(const OutgoingQueueEntry& e) {
  switch (e.function) {
    case 253:
      return Text(141);
    case 254:
      return Text(140);
    case 255:
      return Text(54);
    default:
      break;
  }
  // Codes 0 to 199 are named from the settings; 200 to 252 have no text.
  if (e.function < 200) {
    return FunctionCodeName(ActiveSettings, FunctionCodeOfByte(e.function));
  }
  return u"";
}

// The command text of an entry, with the RTU map an activation names.
std::u16string CommandText(const OutgoingQueueEntry& e, RtuBitMap& map, bool& haveMap) {
  // Reset here because most kinds never reach DestinationText, which sets it otherwise.
  haveMap = false;
  const uint32_t d = e.destination;
  switch (e.kind) {
    case 1:
      return Text(243);
    case 2:
      return Text(424);
    case 3:
      return Text(865);
    case 4:
      return Text(866);
    case 8:
      return Text(568);
    case 9:
      return Text(e.function == 1 ? 838 : 839);
    case 10:
      return Text(246);
    case 11:
      return Text(247);
    case 12:
      return Text(389) + u" " + (d == GroupAddressBase ? Text(868) : platform::FormatW(u"%d", d));
    case 13:
      return Text(389) + u" DZ";
    case 15:
      return Text(1017);
    case 16:
    case 18:
    case 19:
    case 20:
      return ActivationFunctionText(e) + u" " + DestinationText(e, map, haveMap);
    case 32:
    case 33:
      return Text(841);
    default:
      return u"";
  }
}

// The line of an entry in the progress lists of the open command windows and
// in the status bar.
void ShowCommandLine(const OutgoingQueueEntry& e, const std::u16string& line) {
  AppendProgressLine(LinkWindow::kSendMessage, line.c_str());
  AppendProgressLine(LinkWindow::kHotKeys, line.c_str());
  AppendProgressLine(LinkWindow::kManualActivation, line.c_str());
  if (e.kind == 2) AppendProgressLine(LinkWindow::kDigitalVoice, line.c_str());
  SetStatusBarText(1, line);
}

}  // namespace

bool LoadLastActivationImage() {
  std::string bytes;
  if (!platform::ReadWholeFile(platform::ResolveDataPath(DataFolder, kFileName), bytes)) return false;
  platform::CriticalSectionLock hold(LastActivationLock);
  // A short file fills only the front of the image and leaves the rest as it was; a longer one is
  // cut off.
  std::memcpy(LastActivationImage, bytes.data(), std::min(bytes.size(), sizeof LastActivationImage));
  return true;
}

void ClearLastActivationImage() {
  platform::CriticalSectionLock hold(LastActivationLock);
  std::memset(LastActivationImage, 0, sizeof LastActivationImage);
  g_previousStoreMs = -1;
  g_unsaved = false;
}

uint8_t LastActivatedCode(uint32_t number) {
  if (number < 1 || number > 512) return 255;
  platform::CriticalSectionLock hold(LastActivationLock);
  // One byte per RTU, counted from 1: RTU 7 is at offset 6 of the block.
  return LastActivationImage[kLastActivationCodes + number - 1];
}

SYSTEMTIME LastActivationTime(uint32_t number) {
  if (number < 1 || number > 512) return SYSTEMTIME{};
  platform::CriticalSectionLock hold(LastActivationLock);
  // Each time takes 16 bytes, so that of RTU 3 starts 32 bytes into the block.
  return ReadTime(kLastActivationRtuTimes + 16 * (number - 1));
}

void LogOutgoingCommand(const OutgoingQueueEntry& e) {
  RtuBitMap map{};
  bool haveMap = false;
  // Comes before the switch because it may also fill the map that the activation kinds store.
  const std::u16string text = CommandText(e, map, haveMap);
  const uint32_t d = e.destination;
  switch (e.kind) {
    case 1:
      ClearDuplicateFilter();  // equal replies to successive blocks are not repeats
      break;
    case 4: {
      LogSystemEvent(16, d, 248, nullptr, 0, e.destinationMode, nullptr);
      const RtuBitMap* mapPtr = nullptr;
      // 999 names no fixed members, so the map comes from the entry: its own in mode 2, else the
      // 64 bytes after the first byte of the information field, which then needs 65.
      if (d == kDynamicZone) {
        if (e.destinationMode == 2) {
          map = e.rtuMap;
          mapPtr = &map;
        } else if (e.infoLength >= 65) {
          std::memcpy(map.bytes, e.frame + e.infoOffset + 1, sizeof map.bytes);
          mapPtr = &map;
        }
      } else if (e.destinationMode != 0) {
        map = ZoneMap(d - GroupAddressBase);
        mapPtr = &map;
      }
      StoreLastActivation(static_cast<int32_t>(d), 245, mapPtr);
      break;
    }
    case 9:
      LogSystemEvent(16, d, e.function == 1 ? 246 : 247, nullptr, 0, e.destinationMode, nullptr);
      break;
    case 12:
      LogSystemEvent(32, d, e.function, nullptr, 0, e.destinationMode, nullptr);
      break;
    case 13:
      LogSystemEvent(32, kDynamicZone, e.function, nullptr, 0, 1, nullptr);
      break;
    case 15:
      LogSystemEvent(16, d, 244, nullptr, 0, e.destinationMode, nullptr);
      break;
    case 16:
    case 18:
    case 19:
    case 20: {
      if (e.function < 200) {
        // The hook may be absent; the gap is then logged and the activation is recorded all the
        // same.
        const LinkServiceHooks* hooks = LinkServices();
        if (hooks != nullptr && hooks->updateStagingStates != nullptr) {
          hooks->updateStagingStates(e.frame + 3, e.frameLength - 3);
        } else {
          LogMissingService("UpdateStagingStates");
        }
      }
      LogSystemEvent(16, d, e.function, nullptr, e.repeatIndex, e.destinationMode, nullptr);
      // A one-way function 0 is passed on as 248, which the store turns into 245; the system event
      // above keeps the plain 0.
      const uint8_t code = (e.function == 0 && e.oneWay != 0) ? 248 : e.function;
      StoreLastActivation(static_cast<int32_t>(d), code, haveMap ? &map : nullptr);
      CheckSystemAlarms(nullptr, kAlarmEventActivation, e.function);
      break;
    }
    case 32:
    case 33:
      LogSystemEvent(65, d, e.function, nullptr, 0, e.destinationMode, nullptr);
      break;
    default:
      break;
  }
  ShowCommandLine(e, text + u" " + Text(869));
}

void LogRefusedCommand(const OutgoingQueueEntry& e) {
  RtuBitMap map{};
  bool haveMap = false;
  const std::u16string text = CommandText(e, map, haveMap);
  ShowCommandLine(e, text + u" " + Text(kTextFail));
  // A kind without a text still gets a readable entry, such as "Frame to 12 not sent".
  const std::u16string what = text.empty() ? platform::FormatW(u"Frame to %u", e.destination) : text;
  WriteSystemLog(0, 0, (what + u" not sent").c_str());
}

void StoreLastActivation(int32_t destination, uint8_t code, const RtuBitMap* map) {
  // 254 and 255 change places in the image, and 245 and 248 both become 245. Codes below 200 are
  // kept as they are.
  if (code == 245 || code == 248) {
    code = 245;
  } else if (code == 254) {
    code = 255;
  } else if (code == 255) {
    code = 254;
  } else if (code >= 200) {
    return;  // Cancel and the other codes the record does not keep
  }
  {
    // The block ends before the flush, so the disk write does not happen under this lock.
    platform::CriticalSectionLock hold(LastActivationLock);
    SYSTEMTIME now;
    GetSystemTime(&now);
    LastActivationImage[kLastActivationLastCode] = code;
    WriteTime(kLastActivationStoreTime, now);
    const int64_t nowMs = platform::UnixFromSystemTime(now) * 1000 + now.wMilliseconds;
    // Stores up to 10 s apart add to the same set of new-flags. Each gap is measured from the
    // store before: stores at 0, 8 and 16 s form one set, and one at 27 s starts another.
    if (g_previousStoreMs < 0 || nowMs - g_previousStoreMs > 10000) {
      std::memset(LastActivationImage + kLastActivationNewFlags, 0, 512);
    }
    g_previousStoreMs = nowMs;

    const uint32_t count = RtuCount < 512 ? RtuCount : 512;
    const auto mark = [&](uint32_t rtu) {
      // Zone members are not limited by the count above, so the range is tested before the image
      // is indexed.
      if (rtu < 1 || rtu > 512) return;
      LastActivationImage[kLastActivationCodes + rtu - 1] = code;
      LastActivationImage[kLastActivationNewFlags + rtu - 1] = 1;
      WriteTime(kLastActivationRtuTimes + 16 * (rtu - 1), now);
    };
    // A negative number would become a huge unsigned one; it is taken as 0.
    const uint32_t d = destination > 0 ? static_cast<uint32_t>(destination) : 0;
    // A map outranks the number: only the RTUs in it are marked, even when the destination is a
    // zone.
    if (map != nullptr) {
      for (uint32_t rtu = 1; rtu <= count; ++rtu) {
        if (RtuBitMapHas(*map, rtu)) mark(rtu);
      }
    } else if (d == GroupAddressBase) {
      for (uint32_t rtu = 1; rtu <= count; ++rtu) mark(rtu);
    } else if (d > GroupAddressBase && d <= GroupAddressBase + 16) {
      for (const uint32_t rtu : ZoneMembers(d - GroupAddressBase)) mark(rtu);
    } else if (d >= 1 && d <= count) {
      mark(d);
    }
    LastActivationImage[kLastActivationLastCode + 1] = 0;  // reserved, always written as 0
    g_unsaved = true;
    NotifyRtuUpdated(nullptr, d);
    MarkFileChanged(kChangedLastActivation);
  }
  // Within a batch the write waits, so ten stores cost one file write.
  if (g_batchDepth > 0) {
    g_storedInBatch = true;
    return;
  }
  FlushLastActivation();
}

bool FlushLastActivation() {
  std::string image;
  {
    platform::CriticalSectionLock hold(LastActivationLock);
    if (!g_unsaved) return true;
    image.assign(reinterpret_cast<const char*>(LastActivationImage), sizeof LastActivationImage);
    // Cleared under the same lock as the copy, so a store made during the write sets it again and
    // is not lost.
    g_unsaved = false;
  }
  // Written outside the lock: the API's readers of the image do not wait for the disk.
  if (!DataFolder.empty() && platform::WriteFileAtomic(platform::ResolveDataPath(DataFolder, kFileName), image)) {
    return true;
  }
  {
    platform::CriticalSectionLock hold(LastActivationLock);
    // Set again so that the next flush retries. An empty data folder ends here too.
    g_unsaved = true;
  }
  LOG_ERROR("File error");
  return false;
}

LastActivationWriteBatch::LastActivationWriteBatch() { ++g_batchDepth; }

LastActivationWriteBatch::~LastActivationWriteBatch() {
  // With two nested batches the inner one brings the depth from 2 to 1 and returns; the outer one
  // finds the flag still set and writes.
  if (--g_batchDepth > 0 || !g_storedInBatch) return;
  g_storedInBatch = false;
  FlushLastActivation();
}
