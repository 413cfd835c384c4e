/*
 * Turns log records and the RTU records' channel time stamps into the texts and colours of list
 * rows. Log records come from alarmlog.dat, or from the mirror in memory on a client station, and
 * reading them can also update the shared AlarmLogCount. The last-communication list takes its
 * columns from the channel settings and its rows from the RTU records, read in blocks. The audible
 * alarm setting goes the other way, into the active settings and then into the base file.
 */
#include "station/logs/log_window_rows.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "platform/files.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/error_log.h"
#include "station/core/record_files.h"
#include "station/core/rtu_record.h"
#include "station/core/site_mapping.h"
#include "station/core/station_globals.h"
#include "station/logs/log_helpers.h"
#include "station/logs/system_log.h"

namespace {

constexpr uint32_t kBlack = LogRgb(0, 0, 0);
constexpr uint32_t kOutOfSync = LogRgb(0, 200, 200);

// The per-channel time stamps of the RTU record: channel c at 26844 + 16 c.
constexpr size_t kChannelTimes = 26844;
// Ties the raw offset to the member, so a change in the record's layout stops the build instead of
// showing wrong times.
static_assert(offsetof(RtuRecord, lastCommunication) == kChannelTimes);

// Group addresses 300 to 316 (indices 299 to 315) are no RTUs without the extended range.
constexpr uint32_t kFirstGroupIndex = 299;
constexpr uint32_t kLastGroupIndex = 315;

std::string Field(const char* field, size_t size) { return platform::FieldText(field, size); }

}  // namespace

SystemLogRowStyle ChooseSystemLogRowStyle(const SystemLogRecord& rec) {
  const bool outOfSync = rec.outOfSync != 0;
  // The ack text of an out-of-sync activation or poll request: none once reset.
  const auto syncAck = [&] {
    return rec.state == 0 ? kSystemLogUnackedText : rec.state == 1 ? kSystemLogAckedText : 0;
  };
  // Events 0 and 37 are black without an ack text whatever their state. Events 16 and 32 get one
  // only when out of sync, so an event 16 in sync shows none even in state 0. The rest are
  // coloured by state alone.
  switch (rec.eventCode) {
    case 0:
    case 37:
      return {kBlack, 0};
    case 16:
      return outOfSync ? SystemLogRowStyle{kOutOfSync, syncAck()} : SystemLogRowStyle{LogRgb(148, 0, 211), 0};
    case 32:
      return outOfSync ? SystemLogRowStyle{kOutOfSync, syncAck()} : SystemLogRowStyle{kBlack, 0};
    default:
      switch (rec.state) {
        case 0: return {LogRgb(255, 0, 0), kSystemLogUnackedText};
        case 1: return {LogRgb(73, 200, 6), kSystemLogAckedText};
        case 2: return {LogRgb(65, 105, 225), kSystemLogResetText};
        default: return {kBlack, 0};  // a damaged state byte: shown, without a word
      }
  }
}

SystemLogRowTexts MakeSystemLogRow(const SystemLogRecord& rec) {
  const SystemLogRowStyle style = ChooseSystemLogRowStyle(rec);
  SystemLogRowTexts row;
  row.sequence = Field(rec.sequence, sizeof rec.sequence);
  row.dateTime = Field(rec.date, sizeof rec.date) + " " + Field(rec.time, sizeof rec.time);
  row.source = Field(rec.source, sizeof rec.source);
  // The length is in 16-bit units, not bytes, hence the division.
  row.text = platform::FieldTextU16(rec.text, sizeof rec.text / sizeof rec.text[0]);
  // 0 stands for no ack text here, so it must not be looked up as a string number; the field then
  // stays empty.
  if (style.ackText != 0) row.ackStatus = UiText(style.ackText);
  row.colour = style.colour;
  return row;
}

std::vector<SystemLogRecord> ReadLogListRecords(LogListCount count) {
  std::vector<SystemLogRecord> records;
  // Held until the function returns, so the mirror or file and the count are handled under one
  // lock.
  platform::CriticalSectionLock hold(EventLogLock);
  if (IsClientStation) {
    // The mirror ends at the first record with an empty sequence, or at its capacity when it is
    // full.
    for (uint32_t i = 0; i < kAlarmLogMirrorRecords && AlarmLogMirror[i].sequence[0] != 0; ++i) {
      records.push_back(AlarmLogMirror[i]);
    }
    if (count == LogListCount::kRows) AlarmLogCount = static_cast<uint32_t>(records.size());
    return records;
  }
  std::string bytes;
  const bool opened = platform::ReadWholeFile(DataFilePath("alarmlog.dat"), bytes);
  // The division drops an incomplete record at the end of the file. A file that could not be
  // opened counts as no records.
  const size_t whole = opened ? bytes.size() / kSystemLogRecordSize : 0;
  records.reserve(whole);
  for (size_t i = 0; i < whole; ++i) {
    SystemLogRecord rec;
    std::memcpy(&rec, bytes.data() + i * kSystemLogRecordSize, kSystemLogRecordSize);
    // An empty sequence ends the list even if more records follow it in the file.
    if (rec.sequence[0] == 0) break;
    records.push_back(rec);
  }
  // The two ways of counting differ. For a file of 10 whole records whose fourth has an empty
  // sequence, kRows stores 3 and the other way stores 10. If the file cannot be opened, kRows
  // stores 0 while the other way leaves the old count.
  if (count == LogListCount::kRows) {
    AlarmLogCount = static_cast<uint32_t>(records.size());
  } else if (opened) {
    AlarmLogCount = static_cast<uint32_t>(whole);
  }
  return records;
}

bool IsCommandLogRecord(const SystemLogRecord& rec) { return rec.eventCode == 16; }

std::u16string CommandLogLine(const SystemLogRecord& rec) {
  // Date, time and source are 8-bit text and need converting; the message is 16-bit already.
  return platform::FormatW(u"%s %s %s, %s ", platform::Cp1252ToU16(Field(rec.date, sizeof rec.date)),
                           platform::Cp1252ToU16(Field(rec.time, sizeof rec.time)),
                           platform::Cp1252ToU16(Field(rec.source, sizeof rec.source)),
                           platform::FieldTextU16(rec.text, sizeof rec.text / sizeof rec.text[0]));
}

uint32_t CommandLogColour(const SystemLogRecord& rec) {
  return rec.outOfSync != 0 ? kOutOfSync : LogRgb(208, 101, 220);
}

std::vector<LastCommColumn> LastCommColumns() {
  std::vector<LastCommColumn> columns;
  const BaseRecord* base = Settings();
  if (base == nullptr) return columns;
  for (uint32_t c = 0; c < 4; ++c) {
    const uint8_t mode = base->channels[c].mode;
    // Channels in mode 0 or 8 get no column, so a column's position is not its channel number. The
    // channel index is stored with the column for that reason: with channels 0 and 2 in use, the
    // second column is Ch3.
    if (mode == 0 || mode == 8) continue;
    char16_t name[64] = {};
    GetChannelModeName(c, name, false, sizeof name);
    columns.push_back({c, platform::FormatW(u"  Ch%d %s", c + 1, name)});
  }
  return columns;
}

std::string LastCommTimeText(const SYSTEMTIME& t) {
  char text[64];
  // The fields are printed unchecked, so an all-zero stamp reads "00-00-0000  00:00:00". Even six
  // five-digit values need only 36 characters, which fit the buffer.
  std::snprintf(text, sizeof text, "%02d-%02d-%04d  %02d:%02d:%02d", t.wMonth, t.wDay, t.wYear, t.wHour, t.wMinute,
                t.wSecond);
  return text;
}

std::vector<LastCommRow> ReadLastCommRows() {
  std::vector<LastCommRow> rows;
  const BaseRecord* base = Settings();
  // Without settings the range counts as not extended, and the group addresses are left out.
  const bool extended = base != nullptr && base->extendedRange != 0;
  SiteMappingTable mapping;
  if (!LoadSiteMapping(mapping)) mapping = IdentitySiteMapping();

  // The records are read in blocks, not one file opening per RTU.
  constexpr uint32_t kBlock = 32;
  // If memory runs out, the list comes back empty instead of an exception being thrown.
  std::unique_ptr<RtuRecord[]> block(new (std::nothrow) RtuRecord[kBlock]);
  if (!block) return rows;
  const uint32_t count = RtuCount < kMaxRtus ? RtuCount : kMaxRtus;
  for (uint32_t first = 0; first < count; first += kBlock) {
    // The last block is cut to what remains: 70 RTUs are read as 32, 32 and 6.
    const uint32_t wanted = count - first < kBlock ? count - first : kBlock;
    const int32_t got = read_rtu_records(false, first, wanted, block.get());
    // Rows from earlier blocks are kept and returned after a read error.
    if (got < 0) {
      LogError("File error", __LINE__, "log");
      break;
    }
    for (uint32_t k = 0; k < static_cast<uint32_t>(got); ++k) {
      const uint32_t i = first + k;
      // Skipping leaves i untouched, so the RTUs after the groups still find their own site text.
      if (!extended && i >= kFirstGroupIndex && i <= kLastGroupIndex) continue;
      LastCommRow row;
      // Site texts are packed three characters each without a terminator, so the length is given:
      // index 5 takes bytes 15 to 17.
      row.site = std::string(reinterpret_cast<const char*>(mapping.data()) + 3 * i, 3);
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&block[k]);
      for (uint32_t c = 0; c < 4; ++c) {
        SYSTEMTIME t;
        // All four channels are filled, including those without a column, so times is indexed by
        // channel. Channel 3 is read at 26844 + 48 = 26892.
        std::memcpy(&t, bytes + kChannelTimes + 16 * c, sizeof t);
        row.times[c] = LastCommTimeText(t);
      }
      rows.push_back(std::move(row));
    }
    if (static_cast<uint32_t>(got) < wanted) break;  // the first record not read whole ends the table
  }
  return rows;
}

bool StoreAudibleAlarmSetting(bool on) {
  const char flag = on ? 'E' : 'D';
  {
    // The lock covers only the change in memory and is released before the file is read and
    // written. The active setting therefore changes even when the function later returns false.
    platform::CriticalSectionLock hold(ActiveSettingsLock);
    if (ActiveSettings != nullptr) ActiveSettings->audibleAlarmFlag = flag;
  }
  // A fresh copy of the file: a short read must not be written back whole.
  std::unique_ptr<BaseRecord> spare(new (std::nothrow) BaseRecord);
  if (!spare) return false;
  BaseRecord* rec = spare.get();
  if (read_base(&rec) != kBaseRecordSize) {
    LOG_ERROR("base.dat could not be read; the audible alarm setting is not stored");
    return false;
  }
  // The flag is set in the copy read from the file, not written from the active settings, so other
  // values that differ in memory do not reach the file.
  rec->audibleAlarmFlag = flag;
  return write_base(&rec) == kBaseRecordSize;
}
