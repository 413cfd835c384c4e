// The start-up conversion of the data files that older releases wrote in
// other layouts: the user file, the system log and its archives, the zones,
// the system-alarm definitions, the alarm schedule, the templates, the hot
// keys and the 8-bit text files.
//
// Each converter is split in two: a function from the old bytes to the new
// bytes that does no I/O (nullopt: the file is current, or of a layout it does
// not know, and stays as it is), and the file step that reads the file, calls
// it and replaces the file through ReplaceConvertedFile. The converters live
// here, above core, logs and activation, since they write layouts that each of
// those owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win_types.h"
#include "station/core/base_record.h"

#pragma pack(push, 1)

// A user of the 104-byte u2008 (unscrambled): the start of the current record.
struct UserRecord104 {
  char name[20];
  char password[20];
  uint8_t rest[64];
};
static_assert(sizeof(UserRecord104) == 104);
static_assert(offsetof(UserRecord104, password) == 20);
static_assert(offsetof(UserRecord104, rest) == 40);

// A system-log record of 136 bytes (alarmlog*.dat of older releases).
struct SystemLogRecord136 {
  char sequence[8];
  char date[9];
  char time[9];
  uint8_t unused26[30];
  char ackDate[9];
  char ackTime[9];
  char source[4];
  uint8_t subCode;
  uint8_t eventCode;
  char text[50];
  uint8_t state;
  uint8_t unused131[5];
};
static_assert(sizeof(SystemLogRecord136) == 136);
static_assert(offsetof(SystemLogRecord136, date) == 8);
static_assert(offsetof(SystemLogRecord136, time) == 17);
static_assert(offsetof(SystemLogRecord136, ackDate) == 56);
static_assert(offsetof(SystemLogRecord136, ackTime) == 65);
static_assert(offsetof(SystemLogRecord136, source) == 74);
static_assert(offsetof(SystemLogRecord136, subCode) == 78);
static_assert(offsetof(SystemLogRecord136, eventCode) == 79);
static_assert(offsetof(SystemLogRecord136, text) == 80);
static_assert(offsetof(SystemLogRecord136, state) == 130);

// A system-alarm definition of 4,400 bytes: the current definition from
// byte 104 on, without its version marker, event id and condition mask.
struct SystemAlarmDefinition4400 {
  uint8_t head[3];
  uint8_t byte3;  // bit 0 becomes bit 1 of the condition mask
  uint8_t body[268];
  uint8_t byte272;  // bit 0 becomes bit 0 of the condition mask
  uint8_t rest[4127];
};
static_assert(sizeof(SystemAlarmDefinition4400) == 4400);
static_assert(offsetof(SystemAlarmDefinition4400, byte3) == 3);
static_assert(offsetof(SystemAlarmDefinition4400, byte272) == 272);

// The intermediate definition of 4,500 bytes: the current one without the
// four bytes at 108.
struct SystemAlarmDefinition4500 {
  uint8_t marker[4];  // 'U' or 0, then "UUU"
  uint8_t head[104];
  uint8_t tail[4392];
};
static_assert(sizeof(SystemAlarmDefinition4500) == 4500);
static_assert(offsetof(SystemAlarmDefinition4500, tail) == 108);

// A slot of the 33,960-byte alarms.dat.
struct AlarmSlot48 {
  uint8_t recurrence;
  uint8_t byte1;
  uint8_t recurringAction;
  uint8_t holidayAction;
  uint8_t destinationKind;
  char destinationNumber[4];
  uint8_t weekdays;
  uint8_t week;
  uint8_t unused11;
  SYSTEMTIME time;
  uint8_t unused28[16];
  uint32_t word44;
};
static_assert(sizeof(AlarmSlot48) == 48);
static_assert(offsetof(AlarmSlot48, destinationKind) == 4);
static_assert(offsetof(AlarmSlot48, destinationNumber) == 5);
static_assert(offsetof(AlarmSlot48, weekdays) == 9);
static_assert(offsetof(AlarmSlot48, week) == 10);
static_assert(offsetof(AlarmSlot48, time) == 12);
static_assert(offsetof(AlarmSlot48, word44) == 44);

// alarms.dat of 33,960 bytes.
struct AlarmFile33960 {
  AlarmSlot48 alarms[60];
  uint8_t holidays[360];
  char recurringWave[60][256];
  char holidayWave[60][256];
};
static_assert(sizeof(AlarmFile33960) == 33960);
static_assert(offsetof(AlarmFile33960, holidays) == 2880);
static_assert(offsetof(AlarmFile33960, recurringWave) == 3240);
static_assert(offsetof(AlarmFile33960, holidayWave) == 18600);

// A scheduled alarm of the settings record (legacyAlarms).
struct LegacyAlarm {
  int8_t function;
  uint8_t recurrence;
  uint8_t weekdays;
  char time[6];  // "hh:mm"
  char destinationNumber[4];
  uint8_t destinationKind;
};
static_assert(sizeof(LegacyAlarm) == 14);
static_assert(offsetof(LegacyAlarm, time) == 3);
static_assert(offsetof(LegacyAlarm, destinationNumber) == 9);
static_assert(offsetof(LegacyAlarm, destinationKind) == 13);

// A hot key of the settings record (legacyHotKeys).
struct LegacyHotKey {
  char name[50];
  uint8_t flags;  // bit 0 RTUs, bit 1 zones, bit 2 all-call
  uint8_t function;
  uint32_t rtus[50];
  int8_t zones[16];
  uint8_t voiceMessages[20];
  char dtmfDigits[25];
  char digitTime[4];
  char gapTime[4];
  char aToneHz[7];
  char bToneHz[7];
  char aToneSeconds[4];
  char bToneSeconds[4];
  uint8_t unused343;
};
static_assert(sizeof(LegacyHotKey) == 344);
static_assert(offsetof(LegacyHotKey, rtus) == 52);
static_assert(offsetof(LegacyHotKey, zones) == 252);
static_assert(offsetof(LegacyHotKey, voiceMessages) == 268);
static_assert(offsetof(LegacyHotKey, dtmfDigits) == 288);
static_assert(offsetof(LegacyHotKey, digitTime) == 313);
static_assert(offsetof(LegacyHotKey, gapTime) == 317);
static_assert(offsetof(LegacyHotKey, aToneHz) == 321);
static_assert(offsetof(LegacyHotKey, bToneHz) == 328);
static_assert(offsetof(LegacyHotKey, aToneSeconds) == 335);
static_assert(offsetof(LegacyHotKey, bToneSeconds) == 339);

#pragma pack(pop)

// Sizes of the older layouts.
inline constexpr size_t kOldUserRecordSize = sizeof(UserRecord104);
inline constexpr size_t kOldSystemLogRecordSize = sizeof(SystemLogRecord136);
inline constexpr size_t kOldAlarmFileSize = sizeof(AlarmFile33960);  // 33,960
inline constexpr size_t kAlarmFileWithoutMasksSize = 34440;
inline constexpr size_t kOldTemplateRecordSize = 74344;
inline constexpr size_t kOldHotKeyRecords = 30;
// The older hot-key record sizes that the hot-key conversion moves fields of.
inline constexpr size_t kOldHotKeyRecordSizes[] = {74344, 73832, 71784, 71552, 70504};

// The folder of the data folder that keeps the original of every converted file.
inline constexpr char kPreMigrationFolder[] = "pre-migration";

// ---- The frame ---------------------------------------------------------------

// One line of the error log, printf-formatted (cut at 511 characters).
__attribute__((format(printf, 1, 2))) void LogConversion(const char* format, ...);

// Replaces the data file at path with converted bytes: copies the file once
// into the data folder's pre-migration/ (same name; a copy kept there is never
// overwritten), then writes the new bytes atomically, and logs one line with
// the name and the old and new sizes. False, the file as it was, when the
// original cannot be kept or the new file cannot be written (logged).
bool ReplaceConvertedFile(const std::string& path, std::string_view bytes);
// The first half of ReplaceConvertedFile, for a file changed in place: the
// copy into pre-migration/ (none is made of a missing file). False, logged,
// when the original cannot be kept.
bool KeepOriginalFile(const std::string& path);

// ---- Bytes to bytes ------------------------------------------------------------

// u2008 of 104-byte users to 1,128-byte records (both scrambled), passwords
// hashed with NewPasswordIterations. nullopt unless the size is a whole number
// of 104-byte records and not of 1,128, or when no salt can be drawn.
std::optional<std::string> ConvertUserBytes(std::string_view old);
// An alarmlog*.dat of 136-byte records to 152-byte records (a torn tail left
// out); nullopt for a whole number of 152-byte records.
std::optional<std::string> ConvertSystemLogBytes(std::string_view old);
// zone.dat from the legacy zones of the settings record.
std::string BuildZoneBytes(const LegacyZone (&zones)[16]);
// zone.dat of exactly 126,819 bytes with 8-bit names to UTF-16 names.
std::optional<std::string> ConvertZoneNameBytes(std::string_view old);
// Every whole 4,504-byte definition's name made UTF-16 (the rest kept).
std::optional<std::string> ConvertSystemAlarmNameBytes(std::string_view old);
// The 4,400- and 4,500-byte definitions to 4,504 bytes, by the marker of the
// first; nullopt for a current file, one shorter than the marker, or when no
// random event id can be drawn.
std::optional<std::string> ConvertSystemAlarmLayoutBytes(std::string_view old);
// alarms.dat from the legacy alarms of the settings record, dated now.
std::string BuildAlarmBytes(const BaseRecord& settings, const SYSTEMTIME& now);
// alarms.dat of 33,960 or 34,440 bytes to 34,684 bytes; nullopt for any other size.
std::optional<std::string> ConvertAlarmBytes(std::string_view old);
// templates.dat to 74,368-byte records numbered 1.. in file order; nullopt
// when already so, empty, or of an unknown layout (unknown set then).
std::optional<std::string> ConvertTemplateBytes(std::string_view old, bool* unknown = nullptr);
// hotkey.dat of at most 30 records (any older size) to 50 current records;
// nullopt for a file of more than 30 current records.
std::optional<std::string> ConvertHotkeyBytes(std::string_view old);
// The same bytes into out, whose block is kept when it has the room; false
// (out as it was) where ConvertHotkeyBytes gives nullopt.
bool ConvertHotkeyBytesInto(std::string_view old, std::string& out);
// hotkey.dat's 50 records built from the legacy hot keys of the settings record.
std::string BuildHotkeyBytes(const BaseRecord& settings);
// The same bytes into out, whose block is kept when it has the room.
void BuildHotkeyBytesInto(const BaseRecord& settings, std::string& out);
// u2008 of 1,128-byte records with the rights to hot keys 31 to 50 cleared;
// nullopt unless the size is a whole number of records (and not 0).
std::optional<std::string> ClearHotKeyRightsBytes(std::string_view users);
// 8-bit (Windows-1252) text to FF FE and UTF-16LE; nullopt when already UTF-16.
std::optional<std::string> TextToUtf16Bytes(std::string_view old);

// ---- The file steps (data folder) ------------------------------------------------

void ConvertUserFile();
void ConvertSystemLogFiles();
void ConvertZoneFile();
// mode 1: the names made UTF-16; mode 0: older layouts rebuilt.
void ConvertSystemAlarmFile(int32_t mode);
// mode 1: alarms.dat created from the settings record; mode 0: older layouts converted.
void ConvertAlarmFile(int32_t mode);
void ConvertTemplatesFile();
// Converts or creates hotkey.dat, then loads the hot-key table from it.
void ConvertHotkeyFile();
void ConvertTextFileToUtf16(const char* source, const char* target);
void ConvertAlertAssistIni();
void ConvertOrvalentIni();
