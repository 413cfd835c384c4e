#include "station/core/record_files.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/pages.h"
#include "station/core/error_log.h"
#include "station/core/link_command.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"

BaseRecord& BaseMirror = platform::ZeroedTable<BaseRecord>();
RtuRecord (&RtuMirror)[kMaxRtus] = platform::ZeroedTable<RtuRecord[kMaxRtus]>();
SystemLogRecord AlarmLogMirror[kAlarmLogMirrorRecords];

std::atomic<uint32_t> PendingRtuIndex{0};

platform::CriticalSection RtuFileLock;
platform::CriticalSection AlarmLogLock;
platform::CriticalSection AlarmArchiveLock;

namespace {

constexpr const char* kBaseFile = "base.dat";
constexpr const char* kRtuFile = "rtu.dat";
constexpr const char* kRtu1File = "rtu1.dat";
constexpr const char* kAlarmLogFile = "alarmlog.dat";
constexpr const char* kMainIniFile = "varnett.ini";

// A data-file name that stays inside the data folder.
bool IsPlainDataName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("/\\") == std::string_view::npos;
}

std::string DataPath(std::string_view name) { return platform::ResolveDataPath(DataFolder, name); }

uint32_t Count(int64_t transferred) { return transferred > 0 ? static_cast<uint32_t>(transferred) : 0; }

// A client write hands over the caller's record: when the caller's pointer is
// not the mirror place yet, the record is copied there first, so it is not lost.
template <typename Record>
void PointIntoMirror(Record** rec, Record* place) {
  if (*rec != place && *rec != nullptr) std::memcpy(place, *rec, sizeof(Record));
  *rec = place;
}

// The path of rtu.dat or rtu1.dat, the name found without regard to case and
// remembered with the folder's stamp: a station without rtu1.dat would
// otherwise list the folder at every read of a unit's second record.
std::string RtuFilePath(const char* file) {
  static platform::NoCaseNameCache rtu(kRtuFile), rtu1(kRtu1File);
  return (std::string_view(file) == kRtu1File ? rtu1 : rtu).Path(DataFolder);
}

// A record of rtu.dat or rtu1.dat that could not be read: its file could not be opened.
void LogRtuReadError() { LOG_ERROR("File error"); }

uint32_t ReadRtuFile(const char* file, RtuRecord** rec, uint32_t index) {
  if (IsClientStation) {
    if (index >= RtuCount || index >= kMaxRtus) return 0;
    *rec = &RtuMirror[index];
    return kRtuRecordSize;
  }
  const std::string path = RtuFilePath(file);  // found before the lock: finding it may list the folder
  platform::CriticalSectionLock hold(RtuFileLock);
  const int64_t got = platform::ReadAt(path, static_cast<int64_t>(index) * kRtuRecordSize, *rec, kRtuRecordSize);
  if (got < 0) {
    LogRtuReadError();
    return 0;
  }
  return Count(got);
}

uint32_t WriteRtuFile(const char* file, RtuRecord** rec, uint32_t index) {
  if (IsClientStation) {
    if (index >= RtuCount || index >= kMaxRtus) return 0;
    PointIntoMirror(rec, &RtuMirror[index]);
    PendingRtuIndex.store(index);
    LinkCommand(kLinkSendRtu, nullptr);
    return kRtuRecordSize;
  }
  platform::CriticalSectionLock hold(RtuFileLock);
  const int64_t put = platform::WriteAtExisting(RtuFilePath(file), static_cast<int64_t>(index) * kRtuRecordSize, *rec,
                                                kRtuRecordSize);
  if (put < 0) {
    LOG_ERROR("File error");
    return 0;
  }
  return Count(put);
}

bool IsAlarmMirrorIndex(int32_t index) { return index >= 0 && static_cast<uint32_t>(index) < kAlarmLogMirrorRecords; }

// Replaces base.dat with the record, its secrets protected in place (the
// record is the caller's own copy); false when base.dat is missing, read-only
// or cannot be written. Sets kChangedBase.
bool StoreBaseFileOnce(BaseRecord& saved) {
  const std::string path = DataPath(kBaseFile);
  if (!platform::FileExists(path) || ::access(path.c_str(), W_OK) != 0) return false;
  ProtectSettingsSecrets(saved);
  const std::string_view record(reinterpret_cast<const char*>(&saved), kBaseRecordSize);
  // Bytes past the record (a file the migration has not cut yet) stay.
  const int64_t size = platform::FileSize(path);
  bool written = false;
  if (size > static_cast<int64_t>(kBaseRecordSize)) {
    std::string content(record);
    content.resize(static_cast<size_t>(size));
    const size_t tail = content.size() - kBaseRecordSize;
    if (platform::ReadAt(path, kBaseRecordSize, content.data() + kBaseRecordSize, tail) != static_cast<int64_t>(tail)) {
      return false;
    }
    written = platform::WriteFileAtomic(path, content);
  } else {
    written = platform::WriteFileAtomic(path, record);
  }
  if (!written) return false;
  MarkFileChanged(kChangedBase);
  return true;
}

// Both callers keep their copy between writes; a failed store may leave the
// secrets unprotected in it, so the copy is wiped.
bool StoreBaseFile(BaseRecord& saved) {
  if (StoreBaseFileOnce(saved)) return true;
  explicit_bzero(&saved, sizeof(BaseRecord));
  return false;
}

// The record last read whole from base.dat, kept with the file's stamp, so
// that a read of a file that has not changed (at every activation) copies it
// from memory instead of reading 2.4 MB again. It serves while the stamp
// stays the same and was taken once the file's time had settled (a change
// within the file system's time step could keep the stamp); a replaced file
// has another inode.
struct HeldBase {
  std::mutex lock;
  bool valid = false;
  std::string path;
  platform::FileStamp stamp{};
  std::unique_ptr<BaseRecord> record;
};

HeldBase& Held() {
  static HeldBase held;
  return held;
}

}  // namespace

uint32_t read_base(BaseRecord** rec) {
  if (IsClientStation) {
    *rec = &BaseMirror;
    return kBaseRecordSize;
  }
  const std::string path = DataPath(kBaseFile);
  HeldBase& held = Held();
  const std::optional<platform::FileStamp> before = platform::FileStampOf(path);
  if (before) {
    std::lock_guard hold(held.lock);
    if (held.valid && held.path == path && held.stamp == *before) {
      std::memcpy(*rec, held.record.get(), kBaseRecordSize);
      return kBaseRecordSize;
    }
  }
  const uint32_t got = Count(platform::ReadAt(path, 0, *rec, kBaseRecordSize));
  if (got != kBaseRecordSize || !before || !platform::ModifiedTimeSettled(before->modifiedNs)) return got;
  // Kept only when the file was the same before and after the read.
  const std::optional<platform::FileStamp> after = platform::FileStampOf(path);
  if (!after || !(*after == *before)) return got;
  std::lock_guard hold(held.lock);
  if (held.record == nullptr) held.record.reset(new (std::nothrow) BaseRecord);
  held.valid = held.record != nullptr;
  if (!held.valid) return got;
  std::memcpy(held.record.get(), *rec, kBaseRecordSize);
  held.path = path;
  held.stamp = *after;
  return got;
}

uint32_t write_base(BaseRecord** rec) {
  if (IsClientStation) {
    {
      // The mirror is the record in use, which other threads read under the lock.
      platform::CriticalSectionLock hold(ActiveSettingsLock);
      PointIntoMirror(rec, &BaseMirror);
    }
    LinkCommand(kLinkSendBase, nullptr);
    LinkCommand(kLinkSendFile, kMainIniFile);
    return kBaseRecordSize;
  }
  // The secrets go to the file protected; the caller's copy stays as it is.
  // The copy is a buffer the thread keeps (it then holds what the file holds):
  // a 2.4 MB block made anew at every write costs its mapping and page faults.
  thread_local std::unique_ptr<BaseRecord> saved;
  if (saved == nullptr) saved.reset(new (std::nothrow) BaseRecord);
  if (saved == nullptr) return 0;
  std::memcpy(saved.get(), *rec, kBaseRecordSize);
  return StoreBaseFile(*saved) ? kBaseRecordSize : 0;
}

bool write_base_field(size_t offset, const void* bytes, size_t size) {
  if (bytes == nullptr || offset > kBaseRecordSize || size > kBaseRecordSize - offset) return false;
  if (IsClientStation) {
    {
      platform::CriticalSectionLock hold(ActiveSettingsLock);
      if (ActiveSettings == nullptr) return false;
      ActiveSettings = &BaseMirror;
      std::memcpy(reinterpret_cast<char*>(&BaseMirror) + offset, bytes, size);
    }
    LinkCommand(kLinkSendBase, nullptr);
    LinkCommand(kLinkSendFile, kMainIniFile);
    return true;
  }
  // The copy written as base.dat is kept from one field write to the next
  // (2.4 MB): a new block at every write costs its fresh pages each time and
  // leaves the allocator a hole of that size.
  static platform::CriticalSection copyLock;
  static std::unique_ptr<BaseRecord> copy;
  platform::CriticalSectionLock holdCopy(copyLock);
  if (copy == nullptr) copy.reset(new (std::nothrow) BaseRecord);
  if (copy == nullptr) return false;
  {
    platform::CriticalSectionLock hold(ActiveSettingsLock);
    if (ActiveSettings == nullptr) return false;
    std::memcpy(copy.get(), ActiveSettings, sizeof(BaseRecord));
  }
  std::memcpy(reinterpret_cast<char*>(copy.get()) + offset, bytes, size);
  if (!StoreBaseFile(*copy)) return false;
  platform::CriticalSectionLock hold(ActiveSettingsLock);
  if (ActiveSettings != nullptr) std::memcpy(reinterpret_cast<char*>(ActiveSettings) + offset, bytes, size);
  return true;
}

std::unique_ptr<BaseRecord> CopySettingsInUse() {
  std::unique_ptr<BaseRecord> copy(new (std::nothrow) BaseRecord);
  if (!copy) return nullptr;
  platform::CriticalSectionLock hold(ActiveSettingsLock);
  if (ActiveSettings == nullptr) return nullptr;
  std::memcpy(copy.get(), ActiveSettings, sizeof(BaseRecord));
  return copy;
}

void UseSettingsRecord(const BaseRecord& record) {
  platform::CriticalSectionLock hold(ActiveSettingsLock);
  if (IsClientStation) ActiveSettings = &BaseMirror;
  if (ActiveSettings != nullptr && ActiveSettings != &record) std::memcpy(ActiveSettings, &record, sizeof(BaseRecord));
}

uint32_t read_rtu(RtuRecord** rec, uint32_t index) { return ReadRtuFile(kRtuFile, rec, index); }
uint32_t write_rtu(RtuRecord** rec, uint32_t index) { return WriteRtuFile(kRtuFile, rec, index); }
uint32_t read_rtu1(RtuRecord** rec, uint32_t index) { return ReadRtuFile(kRtu1File, rec, index); }
uint32_t write_rtu1(RtuRecord** rec, uint32_t index) { return WriteRtuFile(kRtu1File, rec, index); }

int32_t read_rtu_records(bool secondFile, uint32_t first, uint32_t count, RtuRecord* out) {
  if (IsClientStation) {
    const uint32_t served = RtuCount < kMaxRtus ? RtuCount : kMaxRtus;
    uint32_t n = 0;
    for (; n < count && first + n < served; ++n) std::memcpy(&out[n], &RtuMirror[first + n], sizeof(RtuRecord));
    return static_cast<int32_t>(n);
  }
  const std::string path = RtuFilePath(secondFile ? kRtu1File : kRtuFile);
  platform::CriticalSectionLock hold(RtuFileLock);
  const int64_t got = platform::ReadAt(path, static_cast<int64_t>(first) * kRtuRecordSize, out,
                                       static_cast<size_t>(count) * kRtuRecordSize);
  if (got < 0) return -1;
  return static_cast<int32_t>(got / static_cast<int64_t>(kRtuRecordSize));
}

uint32_t read_rtu_each(uint32_t first, uint32_t count, RtuRecord* out) {
  const int32_t got = read_rtu_records(false, first, count, out);
  if (got >= 0) return static_cast<uint32_t>(got);
  for (uint32_t i = 0; i < count; ++i) LogRtuReadError();  // one line for each record, as read_rtu gives
  return 0;
}

uint32_t read_alarmlog(SystemLogRecord** rec, int32_t index) {
  if (IsClientStation) {
    if (!IsAlarmMirrorIndex(index)) return 0;
    *rec = &AlarmLogMirror[index];
    return kSystemLogRecordSize;
  }
  // Index -1 is the end of the file, where nothing is read.
  if (index < 0) return 0;
  platform::CriticalSectionLock hold(AlarmLogLock);
  return Count(platform::ReadAt(DataPath(kAlarmLogFile), static_cast<int64_t>(index) * kSystemLogRecordSize, *rec,
                                kSystemLogRecordSize));
}

uint32_t write_alarmlog(SystemLogRecord** rec, int32_t index) {
  if (IsClientStation) {
    if (!IsAlarmMirrorIndex(index)) return 0;
    PointIntoMirror(rec, &AlarmLogMirror[index]);
    return kSystemLogRecordSize;
  }
  platform::CriticalSectionLock hold(AlarmLogLock);
  const std::string path = DataPath(kAlarmLogFile);
  if (index == -1) return Count(platform::AppendExisting(path, *rec, kSystemLogRecordSize));
  if (index < 0) return 0;
  return Count(platform::WriteAtExisting(path, static_cast<int64_t>(index) * kSystemLogRecordSize, *rec,
                                         kSystemLogRecordSize));
}

int64_t append_alarmlog(const SystemLogRecord& rec, bool* partial) {
  platform::CriticalSectionLock hold(AlarmLogLock);
  int64_t sizeBefore = -1;
  // The name as spelled first: an entry of that name is the one the lookup
  // without regard to case picks, and the folder is looked through only when
  // there is none (a system call less at every record).
  const std::string exact = platform::JoinPath(DataFolder, kAlarmLogFile);
  int64_t put = platform::AppendRecord(exact, &rec, kSystemLogRecordSize, &sizeBefore);
  if (put == -1) {
    const std::string path = DataPath(kAlarmLogFile);
    if (path != exact) put = platform::AppendRecord(path, &rec, kSystemLogRecordSize, &sizeBefore);
  }
  *partial = sizeBefore > 0 && sizeBefore % kSystemLogRecordSize != 0;
  return put == kSystemLogRecordSize ? sizeBefore / kSystemLogRecordSize : -1;
}

uint32_t archive_alarmlog(const SystemLogRecord* rec) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  char name[32];
  std::snprintf(name, sizeof name, "AlarmLog%02u_%02u.DAT", static_cast<unsigned>(now.wMonth),
                static_cast<unsigned>(now.wYear % 100));
  platform::CriticalSectionLock hold(AlarmArchiveLock);
  // The month's file as spelled first (as append_alarmlog); only a missing one
  // is looked for in the folder and made.
  const int64_t put = platform::AppendExisting(platform::JoinPath(DataFolder, name), rec, kSystemLogRecordSize);
  if (put != -1) return Count(put);
  return Count(platform::AppendOrCreate(DataPath(name), rec, kSystemLogRecordSize));
}

int32_t read_data_file(const char* name, void* buf, uint32_t size) {
  if (name == nullptr || !IsPlainDataName(name)) return -1;
  if (size > INT32_MAX) size = INT32_MAX;
  const int64_t got = platform::ReadAt(DataPath(name), 0, buf, size);
  return got < 0 ? -1 : static_cast<int32_t>(got);
}

int32_t write_data_file(const char* name, const void* buf, uint32_t size) {
  if (name == nullptr || !IsPlainDataName(name) || size > INT32_MAX) return -1;
  const int64_t put = platform::WriteAtExisting(DataPath(name), 0, buf, size);
  return put < 0 ? -1 : static_cast<int32_t>(put);
}
