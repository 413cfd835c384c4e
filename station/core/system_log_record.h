// One event of the system log: the 152-byte record of alarmlog.dat and of the
// monthly archives AlarmLog<MM>_<YY>.DAT. Texts are NUL-terminated; bytes no
// text fills are zero.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct SystemLogRecord {
  char sequence[8];      // "%07u"
  char date[9];          // MM/DD/YY, local time
  char time[9];          // hh:mm:ss, local time
  char ackDate[9];       // "00/00/00" until acknowledged
  char ackTime[9];       // "00:00:00" until acknowledged
  char source[4];        // at most three characters
  uint8_t subCode;
  uint8_t eventCode;     // 0 free text, 1..96 the event catalogue
  char16_t text[50];     // at most 49 characters
  uint8_t state;         // 0 unacknowledged, 1 acknowledged, 2 cleared
  uint8_t outOfSync;     // 1 when the command's time stamp disagreed with the clock
};
#pragma pack(pop)

constexpr uint32_t kSystemLogRecordSize = 152;
static_assert(sizeof(SystemLogRecord) == kSystemLogRecordSize);
static_assert(offsetof(SystemLogRecord, date) == 8);
static_assert(offsetof(SystemLogRecord, time) == 17);
static_assert(offsetof(SystemLogRecord, ackDate) == 26);
static_assert(offsetof(SystemLogRecord, ackTime) == 35);
static_assert(offsetof(SystemLogRecord, source) == 44);
static_assert(offsetof(SystemLogRecord, subCode) == 48);
static_assert(offsetof(SystemLogRecord, eventCode) == 49);
static_assert(offsetof(SystemLogRecord, text) == 50);
static_assert(offsetof(SystemLogRecord, state) == 150);
static_assert(offsetof(SystemLogRecord, outOfSync) == 151);
