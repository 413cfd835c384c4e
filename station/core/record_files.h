// The one layer through which the station reads and writes its record files:
// base.dat, rtu.dat, rtu1.dat, alarmlog.dat with its monthly archives, and
// other named data files read or written whole from their start.
//
// Server station: every call opens, transfers and closes the file; only
// read_base keeps the record it last read whole, with base.dat's stamp, and
// copies it from there while the file is unchanged. Client station (IsClientStation): no file is touched; the record
// operations point the caller's record pointer into the in-memory mirror of
// the server station's files, and writers send the changed record to the
// server station through the control-station link.
//
// Results are byte counts: the record size means success, anything else a
// missing record. A short read returns its count and leaves the rest of the
// caller's buffer as it was.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/sync.h"
#include "station/core/base_record.h"
#include "station/core/link_clients.h"
#include "station/core/rtu_record.h"
#include "station/core/system_log_record.h"

constexpr uint32_t kAlarmLogMirrorRecords = 2500;

// The client station's mirrors of the server station's files, filled by the
// control-station link at login and refreshed by it. They exist for the whole
// run on every station; a server station does not use them. Readers and
// writers share the mirror records directly, without a lock.
extern BaseRecord& BaseMirror;  // in a zeroed table of its own (platform/pages.h)
extern RtuRecord (&RtuMirror)[kMaxRtus];  // index = RTU number - 1; the first RtuCount are served
extern SystemLogRecord AlarmLogMirror[kAlarmLogMirrorRecords];

// The index of the RTU record a client write last changed; "Send RTU" sends it.
extern std::atomic<uint32_t> PendingRtuIndex;

// Bits of the ClientChangeWord words (station/core/link_clients.h): which shared data file changed.
constexpr uint16_t kChangedBase = 0x0001;
constexpr uint16_t kChangedAlarms = 0x0002;
constexpr uint16_t kChangedHotKeys = 0x0004;
constexpr uint16_t kChangedZones = 0x0008;
constexpr uint16_t kChangedSystemAlarms = 0x0010;
constexpr uint16_t kChangedRtuIni = 0x0020;  // rtu.ini and rtu_config.ini
constexpr uint16_t kChangedOrvalentIni = 0x0040;
constexpr uint16_t kChangedVarnettIni = 0x0080;
constexpr uint16_t kChangedSystemAlarmStatus = 0x0100;
constexpr uint16_t kChangedLastActivation = 0x0200;
constexpr uint16_t kChangedUsers = 0x0400;
constexpr uint16_t kChangedSystemLog = 0x0800;
constexpr uint16_t kChangedTemplates = 0x1000;
constexpr uint16_t kChangedUpdate = 0x2000;
constexpr uint16_t kChangedIpServerState = 0x4000;


// RtuFileLock guards rtu.dat and rtu1.dat together (also for code that reads
// rtu.dat whole), AlarmLogLock alarmlog.dat, AlarmArchiveLock the archives.
// They exist for the whole run.
extern platform::CriticalSection RtuFileLock;
extern platform::CriticalSection AlarmLogLock;
extern platform::CriticalSection AlarmArchiveLock;

uint32_t read_base(BaseRecord** rec);
// Server: base.dat must exist (no operation here creates it); it is replaced
// whole through a temporary file, so a failed write leaves the old record.
// Sets kChangedBase in every ClientChangeWord word on success.
// Client: copies the record into the mirror (the record in use) under
// ActiveSettingsLock, then sends it ("Send Base") and varnett.ini ("Send File").
uint32_t write_base(BaseRecord** rec);

// The settings record in use (ActiveSettings) is changed whole: a writer takes
// a copy, changes it and puts it in use, so a reader on another thread that
// holds ActiveSettingsLock sees the record before or after, never a mix.
// A copy of ActiveSettings taken under the lock; null when no record is in use
// or memory is short.
std::unique_ptr<BaseRecord> CopySettingsInUse();
// Copies the record whole into ActiveSettings under the lock (a client
// station's record in use is the mirror). The lock is held for the copy only.
// UI thread.
void UseSettingsRecord(const BaseRecord& record);

// Changes one field of the settings record in use (size bytes at offset) and
// stores the record as write_base does, from a single copy of it: the server
// replaces base.dat with the changed record (its secrets protected), the
// client sends it. The field in use is changed only once the record is
// stored; false (nothing changed) when it cannot be. UI thread.
bool write_base_field(size_t offset, const void* bytes, size_t size);

// Record i (0-based) of rtu.dat / rtu1.dat. Server: "File error" goes to the
// error log when the file cannot be opened; a write beyond the end extends the
// file, a write that fails part-way leaves the file as it was. Client: the
// index must be below RtuCount; rtu1 is served from the same mirror.
uint32_t read_rtu(RtuRecord** rec, uint32_t index);
uint32_t write_rtu(RtuRecord** rec, uint32_t index);
uint32_t read_rtu1(RtuRecord** rec, uint32_t index);
uint32_t write_rtu1(RtuRecord** rec, uint32_t index);
// Records first .. first + count - 1 of rtu.dat (secondFile false) or rtu1.dat
// into out, in one read under RtuFileLock (client: copied from the mirror).
// Returns how many whole records were read from first on; -1 when the file
// cannot be opened.
int32_t read_rtu_records(bool secondFile, uint32_t first, uint32_t count, RtuRecord* out);
// The same records of rtu.dat with the results read_rtu gives one by one, from
// the one read: how many were read whole from first on (each later one was
// not); when the file cannot be opened, none, with a "File error" line for
// each record.
uint32_t read_rtu_each(uint32_t first, uint32_t count, RtuRecord* out);

// Record i of alarmlog.dat; index -1 is the end of the file (a read gives 0,
// a write appends). Client: the index must lie in 0..2499; nothing is sent.
uint32_t read_alarmlog(SystemLogRecord** rec, int32_t index);
uint32_t write_alarmlog(SystemLogRecord** rec, int32_t index);
// Server: appends the record to alarmlog.dat on its last whole-record boundary
// (a partial record at the end is overwritten, so record n stays at byte
// n x 152), the file's size taken from the same opening as the write. Returns
// the record's index, or -1 when it could not be written; *partial tells
// whether the file ended in a partial record.
int64_t append_alarmlog(const SystemLogRecord& rec, bool* partial);
// Appends the record to this month's archive AlarmLog<MM>_<YY>.DAT (local
// time), creating it when missing; both roles. 0 when it cannot be opened.
uint32_t archive_alarmlog(const SystemLogRecord* rec);

// A named file of the data folder, from offset 0, both roles, no lock. -1 when
// the file cannot be opened or the name is not a plain file name. The writer
// never creates or shortens the file.
int32_t read_data_file(const char* name, void* buf, uint32_t size);
int32_t write_data_file(const char* name, const void* buf, uint32_t size);
