// The system log: the station's journal of events the operator must see.
// Every record goes to alarmlog.dat (the working log, trimmed to its newest
// records), once to the monthly archive AlarmLog<MM>_<YY>.DAT, to the CSV
// system log and the System Log window, is marked changed for the client
// stations and is handed to event e-mail and mass notification.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/sync.h"
#include "platform/messages.h"
#include "platform/win_types.h"
#include "station/core/record_files.h"
#include "station/core/system_log_record.h"

struct DecodedLinkFrame;

// Run-time state of the log.
extern std::atomic<uint32_t> AlarmLogSequence;     // sequence number of the last record written
extern std::atomic<uint32_t> AlarmLogCount;        // records in alarmlog.dat
extern std::atomic<uint8_t> AlarmLogChanged;       // set after each numbered event
extern std::atomic<uint32_t> UnackedEventPending;  // 1: an unacknowledged record at the last load
// The run-time line-printer flag: each WriteSystemLog record is printed.
extern std::atomic<uint8_t> LinePrinterLogging;
// The System Log and Command Log windows, null while closed.
extern std::atomic<HWND> SystemLogWindow;
extern std::atomic<HWND> CommandLogWindow;
// The System Log window's Audible Alarm (1361): while set, an unacknowledged
// record sounds the housekeeping second's audible alarm. UI thread.
extern uint8_t AudibleAlarmOption;

// The lock of the system log: numbering, appending and counting are done
// together under it, and so are the trim and the scan of alarmlog.dat. It is
// the record layer's alarmlog.dat lock, so readers of the file take it too.
inline platform::CriticalSection& EventLogLock = AlarmLogLock;

// Sent (synchronously) to the System Log window with the new record's address
// as lParam; posted to the Command Log window after an activation.
constexpr UINT kSystemLogAppendMessage = WM_USER + 11;
constexpr UINT kLogRefreshMessage = WM_USER + 1;

// Logs a free text (cut to 49 characters) as an acknowledged record with the
// station's own number as source. With notify set the record also goes to
// e-mail and mass notification. Any thread.
void WriteSystemLog(int8_t notify, uint8_t eventCode, const char16_t* text);

// Logs numbered event code (1..96) of the catalogue for number (an RTU, zone,
// group or station number, or 0) and clears the earlier records it pairs
// with. repeat marks a failure already reported; zone marks a zone number;
// frame is the received command of an activation or poll request, or null.
// Returns 1 when that frame's time stamp disagreed with the station clock.
uint32_t LogSystemEvent(int32_t eventCode, uint32_t number, uint8_t subCode, const void* eventData, uint32_t repeat,
                        uint32_t zone, const DecodedLinkFrame* frame);

// Server station: trims alarmlog.dat, then restores the sequence number, the
// record count and the unacknowledged flag from it. Nothing on a client.
void LoadAlarmLogState();
// Keeps the newest 500 records once alarmlog.dat holds more than 1,000, and
// then posts kLogRefreshMessage to the open System Log and Command Log.
void TrimAlarmLog();

// The source field of a numbered event's record (at most three characters
// and the terminator in out[4]).
void SystemLogSource(uint32_t number, bool zone, char* out);

// Acknowledges the record with the given sequence text (seven digits) on a
// server station: its acknowledge date and time become now and state 0
// becomes 1. row is where the caller saw the record; when the file has moved
// since (a trim), the record is found by its sequence number. False when no
// record carries that number.
bool AcknowledgeSystemLogRecord(int32_t row, const char* sequence);

// Server station: sets state 1 on every record of alarmlog.dat in state 0
// (their acknowledge date and time unchanged), in one pass under the system
// log's lock. Returns how many records changed; 0 on a client station.
uint32_t AcknowledgeAllSystemLogRecords();

// Whether a record read from alarmlog.dat is whole: a seven-digit sequence,
// terminated texts and a known state.
bool IsIntactLogRecord(const SystemLogRecord& rec);
