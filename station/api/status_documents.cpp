/*
 * Writes the JSON documents for system alarms, the system log, voice messages and the IP server
 * links. Each builder takes its data from the station's files or globals, appends members in order
 * to the ApiDocument it is given, closes it and returns 200 or 400. The alarm and log builders
 * copy their records under the lock that guards them and format after releasing it. The alarm and
 * IP server builders serve both replies and events; form 0 adds the request name and status block,
 * form 1 writes a log line instead.
 */
#include "station/api/status_documents.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "station/api/api_envelope.h"
#include "station/api/api_state.h"
#include "station/api/api_text.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/record_files.h"
#include "station/core/site_mapping.h"
#include "station/core/station_globals.h"
#include "station/core/system_log_record.h"
#include "station/core/ui_strings.h"
#include "station/logs/system_alarm_records.h"
#include "station/logs/system_log.h"
#include "station/network/ip_link.h"
#include "station/core/rtu_ini.h"

namespace {

// The codes a PushEvent carries in its action. kActionRequest is also what a plain request without
// an event counts as.
constexpr uint32_t kActionAdd = 1;
constexpr uint32_t kActionModify = 2;
constexpr uint32_t kActionDelete = 3;
constexpr uint32_t kActionDeleteAll = 4;
constexpr uint32_t kActionPost = 5;
constexpr uint32_t kActionRequest = 6;
// As an unsigned -1, it becomes 0 when the one-based number is formed for the log line.
constexpr uint32_t kEveryAlarm = 0xFFFFFFFF;
constexpr size_t kSystemLogRecords = 100;
constexpr size_t kVoiceLines = 4091;

void LogOpenError(int error) {
  char line[64];
  std::snprintf(line, sizeof line, "CreateFile error 0x%x\n", static_cast<unsigned>(error));
  LogError(line, __LINE__, "api");
}

// The whole file, or nothing (errno kept in error) when it cannot be opened.
bool ReadWholeFile(const std::string& path, std::string& out, int& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    // errno is taken at once, before another library call can change it.
    error = errno;
    return false;
  }
  out.clear();
  char chunk[65536];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, got);
  std::fclose(f);
  return true;
}

std::u16string Field(const char* field, size_t size) { return WidenApiText(platform::FieldText(field, size)); }

// Pads to at least three digits: 7 becomes "007", while 1234 would keep its four.
std::u16string Number03(uint32_t n) { return platform::FormatW(u"%03d", static_cast<int32_t>(n)); }

// The remote-API number of an RTU: its virtual site number.
uint32_t VirtualSiteNumber(uint32_t rtu) {
  // The mapping works on text, so the number goes in as three padded digits and comes back through
  // a four-byte buffer. strnlen keeps the parse inside that buffer even if no terminator was
  // written.
  char actual[8];
  std::snprintf(actual, sizeof actual, "%03u", rtu);
  char out[4] = {};
  GetVirtualSiteNumber(actual, out);
  return static_cast<uint32_t>(platform::ParseInt(std::string_view(out, strnlen(out, sizeof out))));
}

std::u16string RtuName(uint32_t rtu) {
  char16_t name[256] = {};
  // The ini access is given the buffer size in bytes (512), the field reader below it in
  // characters (256).
  AccessRtuIni(0, rtu, u"Name", name, sizeof name);
  return platform::FieldTextU16(name, std::size(name));
}

// An alarm counts as a station alarm when any of the bytes 48 to 103 of its definition is set. The
// offsets are fixed here, so a change to the layout of SystemAlarmDefinition before byte 104 must
// be followed in this function.
bool IsStationAlarm(const SystemAlarmDefinition& def) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&def) + 48;
  for (size_t i = 0; i < 56; ++i) {
    if (bytes[i] != 0) return true;
  }
  return false;
}

// The post form: the alarm's RTUs in alarm and their faults.
void AppendAlarmState(ApiDocument& doc, const SystemAlarmDefinition& def, const SystemAlarmStatus& status) {
  AppendStringMember(doc, u"eventID", WidenApiText(NewEventId()));
  AppendStringMember(doc, u"alarmtype", IsStationAlarm(def) ? u"base" : u"rtu");
  // The stored priority counts from 0 and the document from 1, so a stored 2 is written as 3.
  AppendIntMember(doc, u"priority", static_cast<int64_t>(def.priority) + 1);
  // Gathers the fault bits of just those RTUs that are listed, so the fault names below are the
  // union over them. It must be complete before FormatFaultList runs.
  uint32_t mask[2] = {0, 0};
  OpenArrayMember(doc, u"rtus");
  for (uint32_t i = 0; i < 511; ++i) {
    const SystemAlarmRtuEntry& entry = status.rtuEntries[i];
    // An RTU is listed only when the definition selects it (bit 0) and its status entry is in
    // fault. The index counts from 0, so entry 6 is RTU 7.
    if ((def.rtuSelection[i][0] & 1) == 0 || (entry.entryFlags & kEntryInFault) == 0) continue;
    OpenObject(doc);
    AppendStringMember(doc, u"number", Number03(VirtualSiteNumber(i + 1)));
    AppendStringMember(doc, u"name", RtuName(i + 1), true);
    CloseObject(doc);
    mask[0] |= entry.faults;
    mask[1] |= entry.faults2;
  }
  CloseArray(doc);
  char16_t faults[256] = {};
  FormatFaultList(status, mask, faults, sizeof faults);
  OpenArrayMember(doc, u"faults");
  // Splits the comma-separated list into one object per name. Empty pieces are passed over, so
  // "A,,B" gives two objects.
  std::u16string_view rest(faults, platform::U16Length(faults, std::size(faults)));
  while (!rest.empty()) {
    const size_t comma = rest.find(u',');
    const std::u16string_view name = rest.substr(0, comma);
    if (!name.empty()) {
      OpenObject(doc);
      AppendStringMember(doc, u"fault", name, true);
      CloseObject(doc);
    }
    // The last name has no comma after it. Without this exit npos + 1 would wrap to 0, nothing
    // would be removed and the loop would not end.
    if (comma == std::u16string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  CloseArray(doc);
  AppendStringMember(doc, u"alarmstatus", (status.stateFlags & kStateActive) != 0 ? u"active" : u"reset");
}

// Both delete codes read "delete"; the receiver tells them apart by the number member, which is
// "all" for the second. Other codes, also kActionRequest, give an empty text.
std::u16string_view ActionName(uint32_t action) {
  switch (action) {
    case kActionAdd: return u"add";
    case kActionModify: return u"modify";
    case kActionDelete:
    case kActionDeleteAll: return u"delete";
    case kActionPost: return u"post";
    default: return u"";
  }
}

// Event-type names of the system log, by event code.
constexpr const char* kEventTypeNames[] = {
    "SYSTEM", "AC_PASS", "AC_FAIL", "BATT_PASS", "BATT_FAIL", "CURR_PASS", "CURR_FAIL", "PRE_PASS", "PRE_FAIL",
    "ROT_PASS", "ROT_FAIL", "NOT DEFINED", "COMM_FAIL", "COMM_RESTORE", "INT_PASS", "INT_FAIL", "ACTIVATION",
    "SYNC_PASS", "SYNC_FAIL", "POWER_UP", "AMP_PASS", "AMP_FAIL", "SPARE1_PASS", "SPARE1_FAIL", "AUDIOA_PASS",
    "AUDIOA_FAIL", "AUDIOB_PASS", "AUDIOB_FAIL", "CHARGER_PASS", "CHARGER_FAIL", "FALSE_FAIL", "FALSE_PASS",
    "POLL_REQUEST", "RECT_PASS", "RECT_FAIL", "FAIL_TO_SOUND", "SYSTEM_FAIL", "POLL_RESP", "FOB1_CLOSED",
    "FOB1_OPEN", "FOB2_CLOSED", "FOB2_OPEN", "FOB3_CLOSED", "FOB3_OPEN", "FOB4_CLOSED", "FOB4_OPEN",
    "FOB5_CLOSED", "FOB5_OPEN", "FOB6_CLOSED", "FOB6_OPEN", "SD_PASS", "SD_FAIL", "FUSE_PASS", "FUSE_FAIL",
    "WATCHDOG", "SYSTEM_ALARM1", "SYSTEM_ALARM2", "SYSTEM_ALARM3", "SYSTEM_ALARM4", "SYSTEM_ALARM5",
    "SYSTEM_ALARM6", "SYSTEM_ALARM7", "SYSTEM_ALARM8", "SYSTEM_ALARM9", "SYSTEM_ALARM10", "MUSTER_SENT",
    "FAN_PASS", "FAN_FAIL", "DV_UPLOAD", "AUDIOLOOP_PASS", "AUDIOLOOP_FAIL", "BIT_PASS", "BIT_FAIL",
    "FIRMWARE_UPDATE", "FIRMWARE_UPDATE_ACK", "CHANNEL_PASS", "CHANNEL_FAIL", "NICSEC_PASS", "NICSEC_FAIL",
    "TC_PASS", "TC_FAIL", "INPUT_OPEN", "INPUT_CLOSED", "OUTPUT_OPEN", "OUTPUT_CLOSED"};
// The position in the table is the event code, 0 to 84. The assertion catches a name added or
// dropped, but not two names exchanged.
static_assert(std::size(kEventTypeNames) == 85);

void AppendSystemLogElement(ApiDocument& doc, const SystemLogRecord& rec) {
  const uint8_t code = rec.eventCode;
  OpenObject(doc);
  AppendStringMember(doc, u"number", Field(rec.sequence, sizeof rec.sequence));
  AppendStringMember(doc, u"opcode", platform::FormatW(u"%02d", static_cast<int32_t>(code)));
  // A code of 85 or more has no name and gets an empty type, while its opcode member still shows
  // the number.
  AppendStringMember(doc, u"type", WidenApiText(code < std::size(kEventTypeNames) ? kEventTypeNames[code] : ""));
  AppendStringMember(doc, u"time", Field(rec.date, sizeof rec.date) + u" " + Field(rec.time, sizeof rec.time));
  AppendStringMember(doc, u"rtunumber", Field(rec.source, sizeof rec.source));
  AppendStringMember(doc, u"description", platform::FieldTextU16(rec.text, std::size(rec.text)));
  // SYSTEM, ACTIVATION, POLL_REQUEST and POLL_RESP records are not acknowledged, so they carry no
  // ackstatus whatever their state holds. For the other codes state 0 is open, 1 acknowledged and
  // any other value reset.
  if (code == 0 || code == 16 || code == 32 || code == 37) {
    AppendStringMember(doc, u"color", code == 16 ? u"violet" : u"black", true);
  } else if (rec.state == 0) {
    AppendStringMember(doc, u"ackstatus", u"not acknowledged");
    AppendStringMember(doc, u"color", u"red", true);
  } else if (rec.state == 1) {
    AppendStringMember(doc, u"ackstatus", u"acknowledged");
    AppendStringMember(doc, u"color", u"green", true);
  } else {
    AppendStringMember(doc, u"ackstatus", u"reset");
    AppendStringMember(doc, u"color", u"blue", true);
  }
  CloseObject(doc);
}

// Ends the document and turns the outcome of FinishOrFail into the status code; requestName goes
// along for the failing case.
int32_t Finish(ApiDocument& doc, const char* requestName) {
  EndDocument(doc);
  return FinishOrFail(doc, requestName) ? 200 : 400;
}

}  // namespace

// Writes either an array of all alarms or one "systemalarm" object. No event, the request action
// or the number kEveryAlarm gives the array; the number outranks the action, so even a delete with
// kEveryAlarm is answered by the list. Otherwise the event's number is the zero-based index of the
// record, and its action decides which members follow.
int32_t BuildSystemAlarmJson(ApiDocument& doc, uint32_t slot, int32_t form, const PushEvent* event) {
  const uint32_t number = event != nullptr ? event->number : kEveryAlarm;
  const uint32_t action = event != nullptr ? event->action : kActionRequest;
  const bool every = action == kActionRequest || number == kEveryAlarm;
  if (form == 1) {
    WriteApiLogLine(platform::FormatW(u"%s: %s-%d", UiText(894), UiText(24), static_cast<int32_t>(number + 1)));
  }
  OpenObject(doc);
  if (form == 0) {
    AppendStringMember(doc, u"request", u"get systemalarm");
    AppendStatusBlock(doc, 0, u"get systemalarm", nullptr, nullptr);
  }
  AppendStationBlock(doc, u"systemalarm");

  // Both files are read whole under the lock of their writers, then written out.
  std::string definitions, states;
  uint32_t count = 0;
  {
    // The count is taken under the same lock as the two files, so all three describe the same
    // state. The lock ends with this block, and the slower formatting works on the copies.
    platform::CriticalSectionLock lock(SystemAlarmLock);
    int error = 0;
    // The second file is not tried when the first fails, so error belongs to the file that could
    // not be opened.
    if (!ReadWholeFile(SystemAlarmDefinitionsPath(), definitions, error) ||
        !ReadWholeFile(SystemAlarmStatusPath(), states, error)) {
      LogOpenError(error);
      // The document already has its opening members, so it is closed as it stands and the failure
      // shows in the 400.
      EndDocument(doc);
      FinishOrFail(doc, "get systemalarm");
      return 400;
    }
    count = SystemAlarmCount.load();
  }
  // Done only after both files were read, and not for an event about a single alarm, which does
  // not bring the reader up to date with the whole group.
  if (number == kEveryAlarm) MarkGroupRead(kApiGroupSystemAlarm, slot);

  // The sum is made in 64 bits so that a huge index cannot wrap past the check. With three records
  // in the file, index 4 would need five and is refused. The record is copied out because the
  // bytes in the string need not be aligned for the struct.
  auto definitionAt = [&](uint32_t i, SystemAlarmDefinition& out) {
    if ((static_cast<uint64_t>(i) + 1) * kSystemAlarmDefinitionSize > definitions.size()) return false;
    std::memcpy(&out, definitions.data() + static_cast<size_t>(i) * kSystemAlarmDefinitionSize, sizeof out);
    return true;
  };
  auto statusAt = [&](uint32_t i, SystemAlarmStatus& out) {
    if ((static_cast<uint64_t>(i) + 1) * kSystemAlarmStatusSize > states.size()) return false;
    std::memcpy(&out, states.data() + static_cast<size_t>(i) * kSystemAlarmStatusSize, sizeof out);
    return true;
  };

  auto def = std::make_unique<SystemAlarmDefinition>();
  auto status = std::make_unique<SystemAlarmStatus>();
  // One alarm's members; false when a record could not be read (the body ends).
  auto appendAlarm = [&](uint32_t i) {
    // A deleted alarm may already be gone from the file, so its name and id come from the event,
    // or stay empty for a delete of all.
    const bool noDefinition = !every && (action == kActionDelete || action == kActionDeleteAll);
    // Checked before the object is opened, so an unreadable definition leaves nothing half
    // written.
    if (!noDefinition && !definitionAt(i, *def)) {
      LogError("ReadFile error", __LINE__, "api");
      return false;
    }
    // Array elements have no name of their own; the single alarm is a named member of the
    // document.
    if (every) {
      OpenObject(doc);
    } else {
      OpenObjectMember(doc, u"systemalarm");
    }
    AppendStringMember(doc, u"number", !every && action == kActionDeleteAll ? u"all" : Number03(i + 1));
    if (!every && action == kActionDelete) {
      AppendStringMember(doc, u"name", platform::FieldTextU16(event->name, std::size(event->name)));
      AppendStringMember(doc, u"id", Field(event->eventId, sizeof event->eventId));
    } else if (!every && action == kActionDeleteAll) {
      AppendStringMember(doc, u"name", u"");
      AppendStringMember(doc, u"id", u"");
    } else {
      AppendStringMember(doc, u"name", platform::FieldTextU16(def->name, std::size(def->name)));
      AppendStringMember(doc, u"id", Field(def->eventId, sizeof def->eventId));
    }
    if (!every) AppendStringMember(doc, u"action", ActionName(action));
    bool whole = true;
    if (!every && action == kActionPost) {
      if (statusAt(i, *status)) {
        AppendAlarmState(doc, *def, *status);
      } else {
        LogError("ReadFile error", __LINE__, "api");
        // The object is open by now, so the failure is only noted and the object still gets closed
        // below.
        whole = false;
      }
    }
    CloseObject(doc);
    return whole;
  };

  if (every) {
    OpenArrayMember(doc, u"systemalarm");
    for (uint32_t i = 0; i < count; ++i) {
      // The first unreadable record ends the list. The alarms before it stay in the document,
      // which can still finish with 200.
      if (!appendAlarm(i)) break;
    }
    CloseArray(doc);
  } else {
    // The result is not needed: for an index beyond the file the document simply has no
    // "systemalarm" member and remains well formed.
    appendAlarm(number);
  }
  EndDocument(doc);
  return FinishOrFail(doc, "get systemalarm") ? 200 : 400;
}

int32_t BuildSystemLogReply(ApiDocument& doc, uint32_t slot) {
  // The last records, read under the log's lock so that the count and the
  // records agree.
  std::vector<SystemLogRecord> records;
  {
    platform::CriticalSectionLock lock(EventLogLock);
    const std::string path = platform::ResolveDataPath(DataFolder, "alarmlog.dat");
    // Opened only to tell a missing log, which gets the error reply 1001, from an empty one, which
    // gives an empty list.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
      LogOpenError(errno);
      BuildErrorReply(doc, "get systemlog", 1001);
      return 400;
    }
    std::fclose(f);
    const int64_t size = platform::FileSize(path);
    // The division drops an incomplete record at the end, and a size of 0 or less counts as no
    // records. With 250 records first is 150, with 40 it is 0.
    const uint64_t count = size > 0 ? static_cast<uint64_t>(size) / kSystemLogRecordSize : 0;
    const uint64_t first = count > kSystemLogRecords ? count - kSystemLogRecords : 0;
    records.reserve(static_cast<size_t>(count - first));
    SystemLogRecord buffer{};
    for (uint64_t i = first; i < count; ++i) {
      // read_alarmlog receives the address of the pointer and could change it, so rec is set to
      // the buffer anew in each round and the record is copied from where rec points afterwards.
      SystemLogRecord* rec = &buffer;
      if (read_alarmlog(&rec, static_cast<int32_t>(i)) != kSystemLogRecordSize) break;
      records.push_back(*rec);
    }
  }
  // The group is marked only once the log could be read; the error path above returns before this.
  MarkGroupRead(kApiGroupSystemLog, slot);
  OpenObject(doc);
  AppendStringMember(doc, u"request", u"get systemlog");
  AppendStatusBlock(doc, 0, u"get systemlog", nullptr, nullptr);
  AppendStationBlock(doc, u"");
  OpenArrayMember(doc, u"systemlog");
  for (const SystemLogRecord& rec : records) AppendSystemLogElement(doc, rec);
  CloseArray(doc, true);
  return Finish(doc, "get systemlog");
}

// Nothing is appended until the file is open, so the error reply starts on an untouched document.
int32_t BuildVoiceReply(ApiDocument& doc, uint32_t slot) {
  const std::string path = platform::ResolveDataPath(DataFolder, "voice.txt");
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    LogOpenError(errno);
    BuildErrorReply(doc, "get voice", 1001);
    return 400;
  }
  MarkGroupRead(kApiGroupVoice, slot);
  OpenObject(doc);
  AppendStringMember(doc, u"request", u"get voice");
  AppendStatusBlock(doc, 0, u"get voice", nullptr, nullptr);
  AppendStationBlock(doc, u"");
  OpenArrayMember(doc, u"voice");
  // Each named message: its number (the line's first word) and its name (the
  // rest after the first blank). A line without a name, or whose first word is
  // not a number, names no message.
  char16_t line[1024];
  // The limit counts lines read, also those that are skipped, so it bounds the work on a long
  // file.
  for (size_t n = 0; n < kVoiceLines && ReadLineW(f, line, sizeof line) == 1; ++n) {
    const std::u16string_view text(line, platform::U16Length(line, std::size(line)));
    const size_t blank = text.find(u' ');
    // Skips "002" without a blank and also "002 " with nothing behind it.
    if (blank == std::u16string_view::npos || blank + 1 >= text.size()) continue;
    const std::u16string_view word = text.substr(0, blank);
    // An empty word, from a line that begins with a blank, starts out false and is refused as
    // well.
    bool digits = !word.empty();
    for (char16_t c : word) digits = digits && c >= u'0' && c <= u'9';
    if (!digits) continue;
    OpenObject(doc);
    // Written as a number, so "001" becomes 1. The text keeps any further blanks, since only the
    // first one separates.
    AppendIntMember(doc, u"number", platform::ParseInt(word));
    AppendStringMember(doc, u"text", text.substr(blank + 1), true);
    CloseObject(doc);
  }
  std::fclose(f);
  CloseArray(doc, true);
  return Finish(doc, "get voice");
}

int32_t BuildIpServersJson(ApiDocument& doc, uint32_t /*slot*/, int32_t form) {
  if (form == 1) WriteApiLogLine(platform::FormatW(u"%s: %s", UiText(894), UiText(1190)));
  uint8_t kind = 0;
  {
    // Only the one byte is copied under the lock. Without settings kind stays 0, which selects the
    // second transport name below.
    platform::CriticalSectionLock lock(ActiveSettingsLock);
    if (ActiveSettings != nullptr) kind = ActiveSettings->ipServerKind;
  }
  OpenObject(doc);
  if (form == 0) {
    AppendStringMember(doc, u"request", u"get vrnt_ip");
    AppendStatusBlock(doc, 0, u"get vrnt_ip", nullptr, nullptr);
  }
  AppendStationBlock(doc, u"vrnt_ip");
  OpenObjectMember(doc, u"vrnt_ip");
  AppendStringMember(doc, u"transport", kind == 1 ? u"Plexnote" : u"VarnettIP");
  OpenArrayMember(doc, u"server");
  for (uint32_t link = 0; link < 2; ++link) {
    const std::string address = IpLinkServerAddress(link);
    // Loaded once, so that both comparisons below judge the same state even if the link changes
    // meanwhile.
    const int32_t state = IpLinkState[link].load();
    OpenObject(doc);
    AppendStringMember(doc, u"id", link == 0 ? u"1" : u"2");
    AppendStringMember(doc, u"ip_address", WidenApiText(address));
    AppendStringMember(doc, u"status",
                       address.size() < 7                                        ? u"n/a"
                       : state == kIpLinkOnline || state == kIpLinkMismatch ? u"online"
                                                                                 : u"offline",
                       true);
    CloseObject(doc);
  }
  CloseArray(doc, true);
  CloseObject(doc);
  AppendStringMember(doc, u"postdate", PostDateText());
  return Finish(doc, "get vrnt_ip");
}
