/*
 * Brings the station's data files from older record layouts to the current ones. The work is split
 * in two: functions ending in Bytes turn old contents into new contents in memory, and the file
 * steps read a file, call them and write the result back. An empty optional means there is nothing
 * to convert or no way to do it, and the file stays as it is. Writes go through
 * ReplaceConvertedFile, which first keeps a copy of the old file. Layouts are told apart by file
 * size or by marker bytes, so those tests decide whether a file is converted again.
 */
#include "station/shell/data_file_conversion.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <utility>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/random.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "station/activation/activation_record.h"
#include "station/activation/scheduled_alarms.h"
#include "station/activation/zones.h"
#include "station/core/error_log.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/system_log_record.h"
#include "station/core/users.h"
#include "station/core/zone_record.h"
#include "station/logs/system_alarm_records.h"

namespace {

constexpr size_t kRecord = kActivationRecordSize;
// The largest size taken for the older hot-key file: 30 records of 74,368 bytes.
constexpr size_t kThirtyHotKeys = kOldHotKeyRecords * kRecord;  // 2,231,040
// The UTF-16 byte order mark, low byte first. The array also holds a closing NUL, so users of it
// pass the length 2.
constexpr char kUnicodeMark[] = "\xFF\xFE";

std::string DataPath(std::string_view name) { return platform::ResolveDataPath(DataFolder, name); }

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr auto Log = LogConversion;

// Copies instead of casting, because records in a file image may lie at addresses unfit for T. The
// caller makes sure that at + sizeof(T) is within bytes.
template <typename T>
T Load(std::string_view bytes, size_t at) {
  T value{};
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

// The view points into value, so it has to be copied before value changes or goes out of scope.
template <typename T>
std::string_view Bytes(const T& value) {
  return {reinterpret_cast<const char*>(&value), sizeof value};
}

// 8-bit Windows-1252 text of a field, cut at its first NUL.
std::u16string WideText(const void* field, size_t size) {
  return platform::Cp1252ToU16(platform::FieldText(static_cast<const char*>(field), size));
}

// A UTF-16 field (of at most 256 bytes, perhaps at an odd address) written
// with text, cut to its width.
void PutU16(void* field, size_t bytes, std::u16string_view text) {
  char16_t units[128] = {};
  platform::CopyU16(units, bytes, text);
  std::memcpy(field, units, bytes);
}

// A UTF-16 field rewritten from the 8-bit text it holds.
void WidenNameField(void* field, size_t bytes) { PutU16(field, bytes, WideText(field, bytes)); }

// ---- Templates --------------------------------------------------------------

// Whether record index of templates.dat is current as the conversion would
// leave it: the size word, the marker text and its number.
bool TemplateRecordCurrent(const char marker[sizeof kTemplateMarker], uint16_t number, uint32_t recordSize,
                           size_t index) {
  // Numbers count from 1: the record at index 0 must carry number 1. One that was moved within the
  // file therefore counts as not current.
  return recordSize == kRecord && number == index + 1 && std::memcmp(marker, kTemplateMarker, sizeof kTemplateMarker) == 0;
}

void WidenVoiceNumbers(ActivationRecord& rec, const char* from) {
  // Going through uint8_t keeps high numbers intact: with a signed char, message 200 is held as
  // -56 and would widen to a wrong number.
  for (size_t i = 0; i < 20; ++i) rec.voiceMessages[i] = static_cast<uint8_t>(from[i]);
}

// The record size of a templates.dat whose first record's size word is word; 0 when unknown.
size_t TemplateRecordSize(uint32_t word) {
  // A zero word counts as the old layout; ConvertTemplateBytes also passes zero when the file is
  // too short to hold the word.
  if (word == 0 || word == kOldTemplateRecordSize) return kOldTemplateRecordSize;
  return word == kRecord ? kRecord : 0;
}

// ---- Hot keys ---------------------------------------------------------------

// Fills a current record from an older hot-key record of r bytes.
void FillHotKeyRecord(ActivationRecord& rec, const char* from, size_t r) {
  auto* to = reinterpret_cast<char*>(&rec);
  // The layout is told by how many bytes a record lacks against the current one: 70,504 bytes give
  // 74,368 - 70,504 = 3864. Callers must pass an r of at most kRecord, or this wraps, and a zeroed
  // rec, because gaps between the copied parts are not written.
  const size_t d = kRecord - r;
  const size_t voice = offsetof(ActivationRecord, voiceMessages);  // 70,172
  const size_t wave = offsetof(ActivationRecord, wavePath);        // 71,012
  switch (d) {
    case 24:
      std::memcpy(to, from, voice);
      WidenVoiceNumbers(rec, from + voice);
      // The 20 voice bytes were widened above, so the rest of the record shifts as one block.
      // Returning here leaves the name untouched.
      std::memcpy(&rec.tones, from + voice + 20, r - voice - 20);
      return;
    case 536:
    case 2584:
      std::memcpy(to, from, voice);
      WidenVoiceNumbers(rec, from + voice);
      std::memcpy(&rec.tones, from + voice + 20, sizeof rec.tones);
      // The tone block has its present size in these layouts, but what follows it moves to the
      // wave path's offset.
      std::memcpy(to + wave, from + voice + 20 + sizeof rec.tones, r - (voice + 20 + sizeof rec.tones));
      break;
    case 2816:
    case 3864:
      std::memcpy(to, from, voice);
      WidenVoiceNumbers(rec, from + voice);
      // Here the tone block was just 25 bytes of digits and 30 of digit times. With the 20 voice
      // bytes that makes 75, where the tail begins; for a 70,504-byte record it is 70,504 - 70,247
      // = 257 bytes long.
      std::memcpy(rec.tones.dtmfDigits, from + voice + 20, 25);
      std::memcpy(rec.tones.digitTimeMs, from + voice + 45, 30);
      std::memcpy(to + wave, from + voice + 75, r - (voice + 75));
      break;
    default:
      // Other sizes are copied to the front unchanged, and the remainder keeps the caller's zeros.
      std::memcpy(to, from, r);
      return;
  }
  // The older layouts kept an 8-bit name where the marker is now.
  platform::CopyU16(rec.name, sizeof rec.name, WideText(rec.marker, sizeof rec.marker));
}

// The pointer is good until the string is resized or reassigned; its size has to be a whole number
// of records.
ActivationRecord* Records(std::string& bytes) { return reinterpret_cast<ActivationRecord*>(bytes.data()); }

// ---- System alarms ------------------------------------------------------------

enum class SystemAlarmLayout { kCurrent, k4400, k4500 };

// Bytes 1 to 3 separate the oldest layout, which lacks "UUU", from the other two; byte 0 then
// separates those. "UUUU" is k4500, while 01 followed by "UUU", as SetCurrentMarker writes it, is
// current.
SystemAlarmLayout LayoutOf(const unsigned char first[4]) {
  if (std::memcmp(first + 1, "UUU", 3) != 0) return SystemAlarmLayout::k4400;
  if (first[0] == 'U' || first[0] == 0) return SystemAlarmLayout::k4500;
  return SystemAlarmLayout::kCurrent;
}

void SetCurrentMarker(char* definition) { std::memcpy(definition, "\x01UUU", 4); }

// A new event id as the definitions store it (text of a random GUID).
bool NewEventId(char* field, size_t size) {
  // False means no random bytes were to be had, and field is left untouched. The text takes 36
  // characters and a NUL, so size should be at least 37.
  uint8_t raw[16];
  if (!platform::RandomBytes(raw, sizeof raw)) return false;
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  std::memcpy(&data1, raw, 4);
  std::memcpy(&data2, raw + 4, 2);
  std::memcpy(&data3, raw + 6, 2);
  const uint8_t* d4 = raw + 8;
  std::snprintf(field, size, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", static_cast<unsigned>(data1),
                static_cast<unsigned>(data2), static_cast<unsigned>(data3), d4[0], d4[1], d4[2], d4[3], d4[4], d4[5],
                d4[6], d4[7]);
  return true;
}

// ---- Alarms -------------------------------------------------------------------

uint32_t RenumberAction(uint8_t action) {
  // Moves three blocks of old action numbers to new ranges: 51 becomes 1001, 56 becomes 10001 and
  // 86 becomes 100001, while 50 stays 50. The tests must run from the highest down, since 86 also
  // passes the lower ones. The result does not fit 16 bits.
  if (action >= 86) return action + 99915u;
  if (action >= 56) return action + 9945u;
  if (action >= 51) return action + 950u;
  return action;
}

// Reads digits from at and leaves at on the first other character, so calls can be chained:
// "07:30" gives 7 and stops at the colon. No digits give 0. Once value has reached 10000, further
// digits are passed over without being added, which keeps it from overflowing.
uint16_t TimeNumber(const char* text, size_t size, size_t& at) {
  uint32_t value = 0;
  while (at < size && text[at] >= '0' && text[at] <= '9') {
    if (value < 10000) value = value * 10 + static_cast<uint32_t>(text[at] - '0');
    ++at;
  }
  return static_cast<uint16_t>(value);
}

// ---- Files --------------------------------------------------------------------

// Replaces path when bytes were made; logs a converter that declined.
bool ReplaceIfConverted(const std::string& path, const std::optional<std::string>& bytes) {
  return bytes.has_value() && ReplaceConvertedFile(path, *bytes);
}

// The first bytes of a file (fewer when it is shorter; -1 when it cannot be read).
int64_t ReadHead(const std::string& path, void* buf, size_t size) {
  // Zeroed first, so that the missing bytes of a short file compare as zeros and not as leftovers.
  std::memset(buf, 0, size);
  return platform::ReadAt(path, 0, buf, size);
}

// Converts an 8-bit text file to UTF-16 (target may be the source).
void ConvertText(const std::string& source, const std::string& target) {
  char mark[2];
  // Text that already has the mark is left alone, which makes a repeated run harmless. With a
  // different target, nothing is written there in that case.
  if (ReadHead(source, mark, sizeof mark) < 0 || std::memcmp(mark, kUnicodeMark, 2) == 0) return;
  std::string bytes;
  if (!platform::ReadWholeFile(source, bytes)) return;
  ReplaceIfConverted(target, TextToUtf16Bytes(bytes));
}

}  // namespace

// ---- The frame ---------------------------------------------------------------

void LogConversion(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  // Longer messages are cut to 511 characters and a NUL.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  LOG_ERROR(text);
}

// True means the caller may overwrite path: a copy exists, or there is no file to lose. False has
// to stop the conversion, as the old contents would otherwise be gone.
bool KeepOriginalFile(const std::string& path) {
  const std::string name = BaseName(path);
  if (platform::FileSize(path) < 0) return true;
  const std::string folder = platform::JoinPath(DataFolder, kPreMigrationFolder);
  if (!platform::FolderExists(folder) && !platform::CreateFolder(folder)) {
    Log("%s not converted: the folder for its original cannot be made", name.c_str());
    return false;
  }
  // A copy already in the folder is kept, so when a file is converted twice the folder still has
  // the contents from before the first time.
  if (platform::FindFileNoCase(folder, name).empty()) {
    std::string original;
    // Owner-only: the originals include the user file.
    if (!platform::ReadWholeFile(path, original) ||
        !platform::WriteNewFile(platform::JoinPath(folder, name), original, 0600)) {
      Log("%s not converted: its original cannot be kept", name.c_str());
      return false;
    }
  }
  return true;
}

// The copy of the old file comes before the write, and if it fails path is not touched. The old
// size is taken up front because the write changes it; a file that did not exist is logged as 0
// bytes.
bool ReplaceConvertedFile(const std::string& path, std::string_view bytes) {
  const std::string name = BaseName(path);
  const int64_t oldSize = platform::FileSize(path);
  if (!KeepOriginalFile(path)) return false;
  if (!platform::WriteFileAtomic(path, bytes)) {
    Log("%s not converted: the new file cannot be written", name.c_str());
    return false;
  }
  Log("%s converted: %lld to %zu bytes", name.c_str(), static_cast<long long>(oldSize < 0 ? 0 : oldSize),
      bytes.size());
  return true;
}

// ---- Bytes to bytes ------------------------------------------------------------

std::optional<std::string> ConvertUserBytes(std::string_view old) {
  // Declines a size that is not whole old records, and also one that is whole current records,
  // because such a file counts as converted. Empty input falls under the second test.
  if (old.size() % kOldUserRecordSize != 0 || old.size() % kUserRecordSize == 0) return std::nullopt;
  std::string out;
  out.reserve(old.size() / kOldUserRecordSize * kUserRecordSize);
  for (size_t at = 0; at + kOldUserRecordSize <= old.size(); at += kOldUserRecordSize) {
    UserRecord104 before = Load<UserRecord104>(old, at);
    // The same call scrambles and unscrambles: here it makes the old fields readable, and further
    // down it is applied to the finished record before that is stored.
    ScrambleUserRecord(&before, sizeof before);
    UserRecord user{};
    // The old record is the front part of the new one. Name and password are then set again from
    // before, because their stored form changes.
    std::memcpy(&user, &before, sizeof before);
    SetUserName(user, WideText(before.name, sizeof before.name));
    // One failed password gives up the whole conversion, so no file with part of the accounts is
    // produced.
    if (!SetUserPassword(user, WideText(before.password, sizeof before.password))) return std::nullopt;
    // Cleared after the new password is set, so that nothing copied with the old record remains in
    // this field.
    std::memset(user.legacyPassword, 0, sizeof user.legacyPassword);
    ScrambleUserRecord(&user, sizeof user);
    out.append(Bytes(user));
    std::memset(&user, 0, sizeof user);
    std::memset(&before, 0, sizeof before);
  }
  return out;
}

std::optional<std::string> ConvertSystemLogBytes(std::string_view old) {
  // Whole current records, or an empty file, count as converted. Otherwise the contents are taken
  // as old records, and a tail shorter than one of them is dropped.
  if (old.size() % kSystemLogRecordSize == 0) return std::nullopt;
  std::string out;
  out.reserve(old.size() / kOldSystemLogRecordSize * kSystemLogRecordSize);
  for (size_t at = 0; at + kOldSystemLogRecordSize <= old.size(); at += kOldSystemLogRecordSize) {
    const auto before = Load<SystemLogRecord136>(old, at);
    SystemLogRecord rec{};
    std::memcpy(rec.sequence, before.sequence, sizeof rec.sequence);
    std::memcpy(rec.date, before.date, sizeof rec.date);
    std::memcpy(rec.time, before.time, sizeof rec.time);
    std::memcpy(rec.ackDate, before.ackDate, sizeof rec.ackDate);
    std::memcpy(rec.ackTime, before.ackTime, sizeof rec.ackTime);
    std::memcpy(rec.source, before.source, sizeof rec.source);
    rec.subCode = before.subCode;
    rec.eventCode = before.eventCode;
    // The text grows from 8-bit to UTF-16, which moves the fields behind it; that is why the
    // record is copied field by field and not as a block.
    platform::CopyU16(rec.text, sizeof rec.text, WideText(before.text, sizeof before.text));
    rec.state = before.state;
    out.append(Bytes(rec));
  }
  return out;
}

std::string BuildZoneBytes(const LegacyZone (&zones)[16]) {
  // The old settings had 16 zones; the entries after them stay zero.
  std::string out(kZoneFileSize, '\0');
  auto* table = reinterpret_cast<ZoneRecord*>(out.data());
  for (size_t k = 0; k < 16; ++k) {
    PutU16(table[k].name, sizeof table[k].name, WideText(zones[k].name, sizeof zones[k].name));
    std::memcpy(table[k].members, zones[k].members, sizeof table[k].members);
    table[k].group = 0;
  }
  return out;
}

// Rewrites the names inside an unchanged layout, so the size is the same before and after and
// cannot show whether it was done. The caller has to run it once per file: "Ab" in UTF-16 is 41 00
// 62 00, which a second pass would cut at the first NUL to "A".
std::optional<std::string> ConvertZoneNameBytes(std::string_view old) {
  if (old.size() != kZoneFileSize) return std::nullopt;
  std::string out(old);
  auto* table = reinterpret_cast<ZoneRecord*>(out.data());
  for (size_t k = 0; k < kZoneCount; ++k) WidenNameField(table[k].name, sizeof table[k].name);
  return out;
}

// Like the zone names, to be run once on 8-bit names. Input shorter than one definition is
// declined; bytes after the last whole definition are carried over unchanged.
std::optional<std::string> ConvertSystemAlarmNameBytes(std::string_view old) {
  if (old.size() < kSystemAlarmDefinitionSize) return std::nullopt;
  std::string out(old);
  for (size_t at = 0; at + kSystemAlarmDefinitionSize <= out.size(); at += kSystemAlarmDefinitionSize) {
    auto* def = reinterpret_cast<SystemAlarmDefinition*>(out.data() + at);
    WidenNameField(def->name, sizeof def->name);
  }
  return out;
}

// The first record's marker decides the layout for the whole file. Current files and ones under
// four bytes are declined, and so is the conversion when no event id can be made.
std::optional<std::string> ConvertSystemAlarmLayoutBytes(std::string_view old) {
  if (old.size() < 4) return std::nullopt;
  const SystemAlarmLayout layout = LayoutOf(reinterpret_cast<const unsigned char*>(old.data()));
  if (layout == SystemAlarmLayout::kCurrent) return std::nullopt;
  const size_t oldSize = layout == SystemAlarmLayout::k4400 ? sizeof(SystemAlarmDefinition4400)
                                                            : sizeof(SystemAlarmDefinition4500);
  std::string out;
  out.reserve(old.size() / oldSize * kSystemAlarmDefinitionSize);
  for (size_t at = 0; at + oldSize <= old.size(); at += oldSize) {
    char def[kSystemAlarmDefinitionSize] = {};
    if (layout == SystemAlarmLayout::k4400) {
      const auto before = Load<SystemAlarmDefinition4400>(old, at);
      SetCurrentMarker(def);
      const uint32_t version = 1;
      std::memcpy(def + 4, &version, 4);
      if (!NewEventId(def + 8, 92)) return std::nullopt;
      // Two old flag bytes become bits 0 and 1 of one mask: byte272 alone gives 1, byte3 alone 2,
      // both 3.
      const uint32_t conditions = (before.byte272 & 1u) | ((before.byte3 & 1u) << 1);
      std::memcpy(def + offsetof(SystemAlarmDefinition, conditionMask), &conditions, 4);
      // The whole old record follows the new 104-byte head of marker, version, event id and
      // conditions.
      std::memcpy(def + 104, &before, sizeof before);
    } else {
      std::memcpy(def, old.data() + at, 108);
      // Opens a gap of four zero bytes at 108: the old 108 + 4392 = 4500 bytes now end at 4504.
      std::memcpy(def + 112, old.data() + at + 108, 4392);
      // Has to come after the copy, which brought the old marker along.
      SetCurrentMarker(def);
    }
    out.append(def, sizeof def);
  }
  return out;
}

std::string BuildAlarmBytes(const BaseRecord& settings, const SYSTEMTIME& now) {
  AlarmFile table{};
  for (size_t k = 0; k < 20; ++k) {
    LegacyAlarm legacy;
    std::memcpy(&legacy, settings.legacyAlarms[k], sizeof legacy);
    AlarmSlot& slot = table.alarms[k];
    slot.recurringAction = static_cast<uint8_t>(legacy.function);
    slot.recurrence = legacy.recurrence;
    slot.weekdays = legacy.weekdays;
    slot.destinationKind = legacy.destinationKind;
    slot.week = settings.legacyAlarmFlags[k];
    std::memcpy(slot.destinationNumber, legacy.destinationNumber, sizeof slot.destinationNumber);
    // Supplies the date; the hour and minute are then replaced by those of the stored text and the
    // seconds set to 0. A text "7:05" gives hour 7 and minute 5.
    slot.time = now;
    size_t at = 0;
    slot.time.wHour = TimeNumber(legacy.time, sizeof legacy.time, at);
    if (at < sizeof legacy.time && legacy.time[at] == ':') ++at;
    slot.time.wMinute = TimeNumber(legacy.time, sizeof legacy.time, at);
    slot.time.wSecond = 0;
  }
  return std::string(Bytes(table));
}

std::optional<std::string> ConvertAlarmBytes(std::string_view old) {
  // The two accepted sizes are the two older layouts; other sizes, the current one included, are
  // declined.
  if (old.size() != kOldAlarmFileSize && old.size() != kAlarmFileWithoutMasksSize) return std::nullopt;
  AlarmFile table{};
  if (old.size() == kOldAlarmFileSize) {
    const auto before = Load<AlarmFile33960>(old, 0);
    for (size_t k = 0; k < kAlarmSlots; ++k) {
      const AlarmSlot48& from = before.alarms[k];
      AlarmSlot& slot = table.alarms[k];
      slot.recurrence = from.recurrence;
      slot.unused1[0] = from.byte1;
      // This layout still has the old action numbers; the branch below copies its slots unchanged.
      slot.recurringAction = RenumberAction(from.recurringAction);
      slot.holidayAction = RenumberAction(from.holidayAction);
      slot.destinationKind = from.destinationKind;
      std::memcpy(slot.destinationNumber, from.destinationNumber, sizeof slot.destinationNumber);
      slot.weekdays = from.weekdays;
      slot.week = from.week;
      slot.time = from.time;
      // Bytes 36..51 (time kind, offset sign, enabled) stay zero: a fixed time.
      std::memcpy(slot.unused48 + 4, &from.word44, sizeof from.word44);
    }
    std::memcpy(table.holidays, before.holidays, sizeof before.holidays);
    std::memcpy(table.recurringWave, before.recurringWave, sizeof before.recurringWave);
    std::memcpy(table.holidayWave, before.holidayWave, sizeof before.holidayWave);
  } else {
    // This layout is the front of the current one, so a straight copy fits and the missing end
    // stays zero.
    std::memcpy(&table, old.data(), old.size());
  }
  table.unused = 2;
  for (size_t k = 0; k < kAlarmSlots; ++k) {
    AlarmSlot& slot = table.alarms[k];
    // Settles which slots are live. Recurrence 0, or 2 with a week other than 0x7F, is switched
    // off and emptied, so 2 with 0x3F ends as 0. Recurrence 1, or 2 with 0x7F, is enabled. Other
    // values keep the enabled byte they had.
    if (slot.recurrence == 0 || (slot.recurrence == 2 && slot.week != 0x7F)) {
      slot.enabled = 0;
      slot.recurrence = 0;
      slot.weekdays = 0;
    } else if (slot.recurrence == 1 || slot.recurrence == 2) {
      slot.enabled = 1;
    }
    table.holidayMask[k] = 0;
  }
  return std::string(Bytes(table));
}

// An empty result can mean empty input, a file that is already current, or a size word of no known
// layout; unknown is set for the last, so that the caller can log it. The pointer may be null.
std::optional<std::string> ConvertTemplateBytes(std::string_view old, bool* unknown) {
  if (unknown != nullptr) *unknown = false;
  if (old.empty()) return std::nullopt;
  uint8_t word[4] = {};
  for (size_t i = 0; i < 4; ++i) {
    if (offsetof(ActivationRecord, recordSize) + i < old.size()) word[i] = old[offsetof(ActivationRecord, recordSize) + i];
  }
  uint32_t sizeWord;
  std::memcpy(&sizeWord, word, 4);
  const size_t r = TemplateRecordSize(sizeWord);
  if (r == 0) {
    if (unknown != nullptr) *unknown = true;
    return std::nullopt;
  }
  const size_t count = old.size() / r;
  // Whole records of the current size still have to pass the marker and number test one by one;
  // the first that fails has the file rewritten. With a partial record at the end the test is
  // skipped, and the rewrite drops that tail.
  if (r == kRecord && old.size() % kRecord == 0) {
    bool current = true;
    for (size_t i = 0; i < count && current; ++i) {
      const char* rec = old.data() + i * kRecord;
      current = TemplateRecordCurrent(rec + offsetof(ActivationRecord, marker),
                                      Load<uint16_t>(old, i * kRecord + offsetof(ActivationRecord, number)),
                                      Load<uint32_t>(old, i * kRecord + offsetof(ActivationRecord, recordSize)), i);
    }
    if (current) return std::nullopt;
  }
  std::string out(count * kRecord, '\0');
  ActivationRecord* recs = Records(out);
  for (size_t i = 0; i < count; ++i) {
    const char* from = old.data() + i * r;
    ActivationRecord& rec = recs[i];
    if (r == kOldTemplateRecordSize) {
      FillHotKeyRecord(rec, from, r);
    } else {
      std::memcpy(&rec, from, r);
    }
    // Stamped after the fill, because FillHotKeyRecord may still read an old 8-bit name from the
    // marker's place.
    rec.recordSize = kRecord;
    std::memcpy(rec.marker, kTemplateMarker, sizeof kTemplateMarker);
    rec.number = static_cast<uint16_t>(i + 1);
  }
  return out;
}

std::optional<std::string> ConvertHotkeyBytes(std::string_view old) {
  std::string out;
  if (!ConvertHotkeyBytesInto(old, out)) return std::nullopt;
  return std::move(out);
}

// Takes the input as 30 records, whatever their size, and finds that size by division: 2,115,120 /
// 30 = 70,504. The limit at the top keeps r within kRecord, as FillHotKeyRecord needs. The output
// starts zeroed, so the hot keys after the thirtieth are empty. old must not point into out, which
// is overwritten first.
bool ConvertHotkeyBytesInto(std::string_view old, std::string& out) {
  if (old.size() > kThirtyHotKeys) return false;
  out.assign(kHotKeyFileSize, '\0');
  ActivationRecord* recs = Records(out);
  const size_t r = old.size() / kOldHotKeyRecords;
  if (r == kRecord) {
    // Records of the current size need no refit; this conversion just makes the file longer.
    std::memcpy(out.data(), old.data(), kThirtyHotKeys);
  } else {
    for (size_t i = 0; i < kOldHotKeyRecords; ++i) {
      FillHotKeyRecord(recs[i], old.data() + i * r, r);
      recs[i].hotKey = static_cast<uint8_t>(i + 1);
      recs[i].recordSize = kRecord;
    }
  }
  // Runs over the full table, so the empty records are sealed too.
  for (size_t i = 0; i < kHotKeyCount; ++i) SealActivationRecord(recs[i]);
  return true;
}

std::string BuildHotkeyBytes(const BaseRecord& settings) {
  std::string out;
  BuildHotkeyBytesInto(settings, out);
  return out;
}

void BuildHotkeyBytesInto(const BaseRecord& settings, std::string& out) {
  out.assign(kHotKeyFileSize, '\0');
  ActivationRecord* recs = Records(out);
  for (size_t k = 0; k < 20; ++k) {
    LegacyHotKey entry;
    std::memcpy(&entry, settings.legacyHotKeys[k], sizeof entry);
    ActivationRecord& rec = recs[k];
    // The copy below fills the record exactly up to the marker; if either size changes, the build
    // stops here instead of the copy running into the marker.
    static_assert(sizeof settings.legacyHotKeyDestinations[k] == offsetof(ActivationRecord, marker));
    std::memcpy(&rec, settings.legacyHotKeyDestinations[k], sizeof settings.legacyHotKeyDestinations[k]);
    std::memcpy(rec.wavePath, settings.legacyHotKeyWavePaths[k], sizeof rec.wavePath);
    rec.flags = entry.flags;
    rec.function = entry.function;
    for (size_t i = 0; i < 20; ++i) rec.voiceMessages[i] = entry.voiceMessages[i];
    std::memcpy(rec.tones.dtmfDigits, entry.dtmfDigits, sizeof entry.dtmfDigits);
    std::memcpy(rec.tones.digitTimeMs, entry.digitTime, sizeof entry.digitTime);
    std::memcpy(rec.tones.gapTimeMs, entry.gapTime, sizeof entry.gapTime);
    std::memcpy(rec.tones.aToneHz, entry.aToneHz, sizeof entry.aToneHz);
    std::memcpy(rec.tones.bToneHz, entry.bToneHz, sizeof entry.bToneHz);
    std::memcpy(rec.tones.aToneSeconds, entry.aToneSeconds, sizeof entry.aToneSeconds);
    std::memcpy(rec.tones.bToneSeconds, entry.bToneSeconds, sizeof entry.bToneSeconds);
    SetActivationName(rec, WideText(entry.name, sizeof entry.name));
    rec.hotKey = static_cast<uint8_t>(k + 1);
    // An all-call takes the place of the separate lists, so RTUs and zones are added only without
    // it. The lists end at their first zero: RTUs 4, 7, 0, 9 add 4 and 7. For the signed zones a
    // negative number ends the list too, before the cast could make it huge.
    if ((entry.flags & kActivationHasAllCall) != 0) {
      AddDestination(rec, kDestinationAllCall, 0);
    } else {
      if ((entry.flags & kActivationHasDestinations) != 0) {
        for (uint32_t rtu : entry.rtus) {
          if (rtu == 0) break;
          AddDestination(rec, kDestinationRtu, rtu);
        }
      }
      if ((entry.flags & kActivationHasZones) != 0) {
        for (int8_t zone : entry.zones) {
          if (zone <= 0) break;
          AddDestination(rec, kDestinationZoneB, static_cast<uint32_t>(zone));
        }
      }
    }
    // Comes last, once the name, the hot-key number and the destinations are in place.
    SealActivationRecord(rec);
  }
}

// Works on current user records, so ConvertUserFile has to have run; other sizes are declined.
// Each record is unscrambled, changed and scrambled again. When no user had such rights the result
// is empty, and the file is not rewritten.
std::optional<std::string> ClearHotKeyRightsBytes(std::string_view users) {
  if (users.empty() || users.size() % kUserRecordSize != 0) return std::nullopt;
  std::string out(users);
  bool changed = false;
  for (size_t at = 0; at < out.size(); at += kUserRecordSize) {
    UserRecord user;
    std::memcpy(&user, out.data() + at, sizeof user);
    ScrambleUserRecord(&user, sizeof user);
    if (user.hotKeyRights31to50 != 0) changed = true;
    user.hotKeyRights31to50 = 0;
    ScrambleUserRecord(&user, sizeof user);
    std::memcpy(out.data() + at, &user, sizeof user);
    std::memset(&user, 0, sizeof user);
  }
  if (!changed) return std::nullopt;
  return out;
}

std::optional<std::string> TextToUtf16Bytes(std::string_view old) {
  if (old.size() >= 2 && std::memcmp(old.data(), kUnicodeMark, 2) == 0) return std::nullopt;
  const std::u16string text = platform::Cp1252ToU16(old);
  std::string out(kUnicodeMark, 2);
  out.reserve(2 + text.size() * 2);
  // Written byte by byte, low byte first, to match the mark whatever the machine's byte order.
  // "Hi" becomes FF FE 48 00 69 00.
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

// ---- The file steps ------------------------------------------------------------

void ConvertUserFile() {
  const std::string path = DataPath(kUserFileName);
  const int64_t size = platform::FileSize(path);
  // Covers a missing or empty file as well as one that is already whole current records.
  if (size <= 0 || size % static_cast<int64_t>(kUserRecordSize) == 0) return;
  if (size % static_cast<int64_t>(kOldUserRecordSize) != 0) {
    // Neither layout in whole records: converting would turn a torn file into
    // garbage accounts. Left for the login, which reads its whole records.
    Log("u2008 of %lld bytes left as it is", static_cast<long long>(size));
    return;
  }
  std::string bytes;
  if (!platform::ReadWholeFile(path, bytes)) return;
  const std::optional<std::string> converted = ConvertUserBytes(bytes);
  std::fill(bytes.begin(), bytes.end(), '\0');
  // The sizes were checked above, which leaves a failed SetUserPassword as the reason for an empty
  // result.
  if (!converted.has_value()) {
    Log("u2008 not converted: no password salt");
    return;
  }
  ReplaceConvertedFile(path, *converted);
}

void ConvertSystemLogFiles() {
  // Both locks are held for the whole pass, so that code using either one does not meet a file
  // between its reading and its replacement. Code that needs both should take them in this order,
  // or the two could block each other.
  platform::CriticalSectionLock log(AlarmLogLock);
  platform::CriticalSectionLock archives(AlarmArchiveLock);
  for (const std::string& name : platform::ListFiles(DataFolder, "alarmlog*.dat")) {
    const std::string path = platform::JoinPath(DataFolder, name);
    std::string bytes;
    if (!platform::ReadWholeFile(path, bytes)) continue;
    ReplaceIfConverted(path, ConvertSystemLogBytes(bytes));
  }
}

// A missing file is built from the zones in the settings, provided these are loaded. An existing
// one has its names widened, but only at the exact table size.
void ConvertZoneFile() {
  const std::string path = DataPath(kZoneFileName);
  if (!platform::FileExists(path)) {
    if (ActiveSettings != nullptr) ReplaceConvertedFile(path, BuildZoneBytes(ActiveSettings->legacyZones));
    return;
  }
  if (platform::FileSize(path) != kZoneFileSize) return;
  std::string bytes;
  if (platform::ReadWholeFile(path, bytes)) ReplaceIfConverted(path, ConvertZoneNameBytes(bytes));
}

// Mode 1 widens the names; other modes convert the record layout. Both run under SystemAlarmLock
// from the first look at the file to its replacement.
void ConvertSystemAlarmFile(int32_t mode) {
  platform::CriticalSectionLock lock(SystemAlarmLock);
  const std::string path = SystemAlarmDefinitionsPath();
  if (!platform::FileExists(path)) {
    if (mode == 1) Log("File error");
    return;
  }
  if (mode != 1) {
    // Four bytes are enough to see that a file is current, which saves reading it whole.
    unsigned char first[4];
    const int64_t got = ReadHead(path, first, sizeof first);
    // Shorter than its marker: nothing to tell the layout by.
    if (got < 4 || LayoutOf(first) == SystemAlarmLayout::kCurrent) return;
  }
  std::string bytes;
  if (!platform::ReadWholeFile(path, bytes)) {
    Log("File error");
    return;
  }
  if (mode == 1) {
    ReplaceIfConverted(path, ConvertSystemAlarmNameBytes(bytes));
    return;
  }
  const std::optional<std::string> converted = ConvertSystemAlarmLayoutBytes(bytes);
  if (!converted.has_value()) {
    Log("File error");
    return;
  }
  // The run-time states are rebuilt for the converted definitions.
  if (ReplaceConvertedFile(path, *converted)) platform::DeleteFile(SystemAlarmStatusPath());
}

// Mode 1 builds a file that is missing and leaves an existing one alone; other modes convert an
// existing file of one of the two older sizes.
void ConvertAlarmFile(int32_t mode) {
  const std::string path = DataPath(kAlarmFileName);
  if (mode == 1) {
    if (platform::FileExists(path) || ActiveSettings == nullptr) return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    ReplaceConvertedFile(path, BuildAlarmBytes(*ActiveSettings, now));
    return;
  }
  const int64_t size = platform::FileSize(path);
  if (size != static_cast<int64_t>(kOldAlarmFileSize) && size != static_cast<int64_t>(kAlarmFileWithoutMasksSize)) return;
  std::string bytes;
  if (platform::ReadWholeFile(path, bytes)) ReplaceIfConverted(path, ConvertAlarmBytes(bytes));
}

namespace {

// Whether each record of templates.dat (size bytes of whole records) has the
// current layout, told from its marker, number and size without reading the
// file whole: the file opened once, one read of those fields per record.
bool TemplatesCurrent(const std::string& path, int64_t size) {
  constexpr size_t kFrom = offsetof(ActivationRecord, marker);
  constexpr size_t kNumber = offsetof(ActivationRecord, number) - kFrom;
  constexpr size_t kSize = offsetof(ActivationRecord, recordSize) - kFrom;
  // One read spans marker to size word, so the marker must stay in front of number and recordSize
  // in ActivationRecord; the offsets above are taken from it.
  std::string fields(kSize + sizeof(uint32_t), '\0');
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Not being able to open the file counts as not current; the caller then tries to read it whole
  // and stops when that fails too.
  if (fd < 0) return false;
  bool current = true;
  for (int64_t i = 0; current && i < size / static_cast<int64_t>(kRecord); ++i) {
    const off_t at = static_cast<off_t>(i * static_cast<int64_t>(kRecord) + static_cast<int64_t>(kFrom));
    // A short read also ends the loop as not current, before the buffer's fields are looked at.
    current = ::pread(fd, fields.data(), fields.size(), at) == static_cast<ssize_t>(fields.size()) &&
              TemplateRecordCurrent(fields.data(), Load<uint16_t>(fields, kNumber), Load<uint32_t>(fields, kSize),
                                    static_cast<size_t>(i));
  }
  ::close(fd);
  return current;
}

}  // namespace

void ConvertTemplatesFile() {
  const std::string path = DataPath(kTemplatesFileName);
  const int64_t size = platform::FileSize(path);
  if (size <= 0) return;
  // The size test goes first, because TemplatesCurrent looks at whole records and would not notice
  // a partial one at the end.
  if (size % static_cast<int64_t>(kRecord) == 0 && TemplatesCurrent(path, size)) return;
  std::string bytes;
  if (!platform::ReadWholeFile(path, bytes)) return;
  bool unknown = false;
  const std::optional<std::string> converted = ConvertTemplateBytes(bytes, &unknown);
  if (unknown) {
    Log("templates.dat of an unknown layout left as it is");
    return;
  }
  ReplaceIfConverted(path, converted);
}

void ConvertHotkeyFile() {
  const std::string path = DataPath(kHotKeyFileName);
  if (!platform::FileExists(path)) {
    if (ActiveSettings != nullptr) ReplaceConvertedFile(path, BuildHotkeyBytes(*ActiveSettings));
  } else if (platform::FileSize(path) <= static_cast<int64_t>(kThirtyHotKeys)) {
    std::string bytes;
    if (platform::ReadWholeFile(path, bytes) && ReplaceIfConverted(path, ConvertHotkeyBytes(bytes))) {
      // The 20 new hot keys start with no user allowed.
      const std::string users = DataPath(kUserFileName);
      std::string userBytes;
      if (platform::ReadWholeFile(users, userBytes)) ReplaceIfConverted(users, ClearHotKeyRightsBytes(userBytes));
      std::fill(userBytes.begin(), userBytes.end(), '\0');
    }
  }
  // Runs on each path, also when nothing was converted or a conversion failed, so the table in
  // memory is loaded from whatever file there is now.
  LoadHotKeyTable();
}

void ConvertTextFileToUtf16(const char* source, const char* target) {
  ConvertText(DataPath(source), DataPath(target));
}

// Source and target are the same file, so it is converted in place; the mark at its start makes
// later runs leave it alone.
void ConvertAlertAssistIni() { ConvertTextFileToUtf16("alertassist.ini", "alertassist.ini"); }

void ConvertOrvalentIni() { ConvertTextFileToUtf16("orvalent.ini", "orvalent.ini"); }
