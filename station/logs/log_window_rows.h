// What the System Log, Command Log and RTU Last Communication Times windows
// show, built without any window: the records a log list holds (read once,
// under the system log's lock), each row's texts and colour, the table of
// last communication times per RTU and channel, and the audible-alarm setting.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"
#include "station/core/system_log_record.h"

// A colour as 0x00BBGGRR, as the lists keep it with each row.
constexpr uint32_t LogRgb(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16);
}

// ---- System Log rows ----

// The UI texts of the "Ack Status" column.
inline constexpr int kSystemLogUnackedText = 815;  // "Unacked"
inline constexpr int kSystemLogAckedText = 421;    // "Acked"
inline constexpr int kSystemLogResetText = 442;    // "Reset"

struct SystemLogRowStyle {
  uint32_t colour = 0;  // 0x00BBGGRR
  int ackText = 0;      // UI text number of the "Ack Status" column, 0 for none
};
// The colour and ack text of a record's row, by its event code, out-of-sync
// flag and state.
SystemLogRowStyle ChooseSystemLogRowStyle(const SystemLogRecord& rec);

// The texts of one row, in column order.
struct SystemLogRowTexts {
  std::string sequence;      // "Index"
  std::string dateTime;      // "Time": date and time joined by one blank
  std::string source;        // "Site #"
  std::u16string text;       // "Description"
  std::u16string ackStatus;  // "Ack Status"
  uint32_t colour = 0;
};
SystemLogRowTexts MakeSystemLogRow(const SystemLogRecord& rec);

// Which count reading a log list sets.
enum class LogListCount {
  kRows,         // AlarmLogCount = the records listed (System Log)
  kFileRecords,  // server: AlarmLogCount = whole records of alarmlog.dat, unchanged when it cannot be opened
};

// The records a log list shows, oldest first: alarmlog.dat on a server
// station, the downloaded copy of the server's log on a client (at most
// 2,500), up to the first record that is not whole or whose sequence text is
// empty. The file (or the copy) is read once under the system log's lock,
// and AlarmLogCount is set under the same hold, so no append or trim comes
// between the rows and the count.
std::vector<SystemLogRecord> ReadLogListRecords(LogListCount count);

// ---- Command Log lines ----

// Whether a record is listed in the Command Log (event code 16, activations).
bool IsCommandLogRecord(const SystemLogRecord& rec);
// "%s %s %s, %s " of date, time, source and text.
std::u16string CommandLogLine(const SystemLogRecord& rec);
// (0, 200, 200) when the record is out of sync, else (208, 101, 220).
uint32_t CommandLogColour(const SystemLogRecord& rec);

// ---- RTU Last Communication Times ----

// A column of a configured channel (mode neither 0 nor 8).
struct LastCommColumn {
  uint32_t channel = 0;  // 0..3
  std::u16string title;  // "  Ch%d %s" of the channel number and its mode's name
};
std::vector<LastCommColumn> LastCommColumns();

struct LastCommRow {
  std::string site;                  // the virtual site number
  std::array<std::string, 4> times;  // per channel 0..3
};
// One row per RTU record from the first while records read whole, up to the
// RTU count; the group addresses 300 to 316 are skipped unless the extended
// range is set.
std::vector<LastCommRow> ReadLastCommRows();
// "%02d-%02d-%04d  %02d:%02d:%02d" of month, day, year, hour, minute, second.
std::string LastCommTimeText(const SYSTEMTIME& t);

// ---- Audible alarm ----

// Stores the audible-alarm setting ('E' or 'D', byte 190) in the settings
// record: the record is read fresh, changed and written back. The active
// record gets the same byte. False when base.dat could not be read or written.
bool StoreAudibleAlarmSetting(bool on);
