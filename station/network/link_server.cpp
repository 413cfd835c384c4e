#include "station/network/link_server.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/compression.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "station/activation/activation_record.h"
#include "station/activation/zones.h"
#include "station/core/link_clients.h"
#include "station/core/main_window_controls.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/core/ui_strings.h"
#include "station/core/users.h"
#include "station/link/command_log.h"
#include "station/link/neighbour_services.h"
#include "station/link/rtu_commands.h"
#include "station/link/xml_console.h"
#include "station/logs/system_alarm_actions.h"
#include "station/logs/system_alarm_evaluation.h"
#include "station/logs/system_alarm_records.h"
#include "station/logs/system_log.h"
#include "station/ssl/blocking_socket.h"
#include "station/network/client_access.h"
#include "station/network/ip_link.h"
#include "station/network/server_list.h"
#include "station/network/link_protocol.h"
#include "station/network/station_database.h"
#include "station/rtuconfig/rtu_windows.h"

namespace {

// ---- the listener and its thread ----

CBlockingSocket g_listener;
std::thread g_thread;
std::mutex g_lifeMutex;  // StartLinkServer / StopLinkServer
std::atomic<bool> g_running{false};
std::atomic<bool> g_stopping{false};
// Guards g_threadDone and every close of g_listener. The session thread
// decides to leave and closes the listener under it in one step, so that
// StartLinkServer never takes a thread that is about to go for a running one.
std::mutex g_doneMutex;
std::condition_variable g_doneSignal;
bool g_threadDone = true;
platform::Event g_wake(true);  // set by StopLinkServer: ends an Accept back-off at once
std::optional<uint16_t> g_testPort;
std::atomic<uint16_t> g_boundPort{0};

// Per slot: the client address whose last request was a "Get Base" admitted
// by a password, the one that may fetch master.key next. Kept per slot so
// that other stations' requests in between do not take the grant away.
std::atomic<uint32_t> g_masterKeyClient[kClientSlots] = {};

constexpr const char* kMasterKeyName = kMasterKeyFileName;
constexpr uint32_t kPieceBytes = 1000;

// One connection's request.
struct Request {
  explicit Request(CHttpSocket& s) : socket(s) {}
  CHttpSocket& socket;
  uint32_t address = 0;  // host byte order
  std::string dotted;
  uint32_t slot = 0;
  int32_t command = 0;
  LinkRequestHeader head{};
  uint32_t startTick = 0;
  uint32_t keyClient = 0;  // the client that may fetch master.key in this request
  bool byPassword = false;  // the access list admitted it by a stored password, not "None"
};

bool EnableServerOn() {
  platform::CriticalSectionLock hold(ActiveSettingsLock);
  return ActiveSettings == nullptr || ActiveSettings->enableServer != 0;
}

void LogLine(const std::string& line) { LogLinkTraffic(line.data(), line.size()); }

// ---- reads and replies ----

// Reads exactly count payload bytes in pieces of at most 1,000, each within
// the 10-s limit and all within the connection's deadline, each to the place
// where(got, piece) gives. False when the peer closed or the deadline passed;
// a receive time-out throws "Receive".
template <class Where>
bool ReadPieces(Request& r, uint32_t count, Where where) {
  uint32_t got = 0;
  while (got < count) {
    const uint32_t elapsed = GetTickCount() - r.startTick;
    if (elapsed >= kLinkConnectionDeadlineMs) return false;
    const uint32_t leftSeconds = (kLinkConnectionDeadlineMs - elapsed + 999) / 1000;
    const int32_t timeout = static_cast<int32_t>(std::min<uint32_t>(kLinkTimeoutSeconds, leftSeconds));
    const uint32_t piece = std::min(kPieceBytes, count - got);
    const int32_t n = r.socket.Receive(where(got, piece), static_cast<int32_t>(piece), timeout);
    if (n <= 0) return false;
    got += static_cast<uint32_t>(n);
  }
  return true;
}

bool ReadPayload(Request& r, void* buffer, uint32_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  return ReadPieces(r, count, [out](uint32_t got, uint32_t) { return out + got; });
}

// ReadPayload into a buffer that grows with what arrives, to count bytes at
// most: the same pieces, but a head that announces more than it sends costs
// no block of the announced size (up to 100 MB for a file).
bool ReadPayloadGrowing(Request& r, std::unique_ptr<uint8_t[]>& buffer, uint32_t count) {
  constexpr uint32_t kFirstBytes = 64 * kPieceBytes;
  uint32_t room = 0;
  return ReadPieces(r, count, [&](uint32_t got, uint32_t piece) {
    if (got + piece > room) {
      room = std::min(count, std::max(kFirstBytes, room > count / 2 ? count : 2 * room));
      std::unique_ptr<uint8_t[]> larger(new uint8_t[room]);
      if (got != 0) std::memcpy(larger.get(), buffer.get(), got);
      buffer = std::move(larger);
    }
    return buffer.get() + got;
  });
}

// The connection's deadline passed while the reply was being written.
class DeadlineException : public CBlockingSocketException {
 public:
  DeadlineException() : CBlockingSocketException("Write") {}
  int32_t GetErrorMessage(char* text, size_t size, uint32_t* = nullptr) const override {
    if (text != nullptr && size != 0) std::snprintf(text, size, "Write error: connection deadline");
    return 1;
  }
};

// The reply head and its payload. The payload goes in pieces, so that a
// client that reads slowly cannot hold the server past the connection's
// deadline (each piece still has its 10-s limit).
void Reply(Request& r, int32_t code, const void* payload, uint32_t length) {
  constexpr uint32_t kWritePieceBytes = 64 * 1024;
  const LinkReplyHeader head{kLinkMagic, static_cast<uint32_t>(code) & 0xFFu, length};
  r.socket.Write(&head, sizeof head, kLinkTimeoutSeconds);
  const auto* bytes = static_cast<const uint8_t*>(payload);
  for (uint32_t sent = 0; sent < length;) {
    if (GetTickCount() - r.startTick >= kLinkConnectionDeadlineMs) throw DeadlineException();
    const uint32_t piece = std::min(kWritePieceBytes, length - sent);
    r.socket.Write(bytes + sent, static_cast<int32_t>(piece), kLinkTimeoutSeconds);
    sent += piece;
  }
}

void ReplyEmpty(Request& r) { Reply(r, LinkReplyCode(r.command), nullptr, 0); }

void Ack(Request& r) {
  static const char kAck[kLinkAckLength] = "ack";
  Reply(r, LinkReplyCode(r.command), kAck, kLinkAckLength);
}

// Compresses data into a buffer of capacity bytes and sends it; no reply
// when it does not compress.
bool ReplyCompressed(Request& r, const void* data, uint32_t size, uint32_t capacity) {
  if (size == 0) return false;
  std::unique_ptr<uint8_t[]> packed(new uint8_t[capacity]);
  const uint32_t n = platform::CompressBuffer(data, packed.get(), size, capacity);
  if (n == 0) return false;
  Reply(r, LinkReplyCode(r.command), packed.get(), n);
  return true;
}

// A whole file of the data folder, or nothing when it is missing, unreadable
// or larger than limit.
std::optional<std::string> ReadDataFile(std::string_view name, int64_t limit) {
  const std::string path = platform::ResolveDataPath(DataFolder, name);
  const int64_t size = platform::FileSize(path);
  if (size < 0 || size > limit) return std::nullopt;
  std::string data;
  if (!platform::ReadWholeFile(path, data)) return std::nullopt;
  return data;
}

// A whole file sent compressed; an empty file as length 0 (no records).
void ReplyWholeFile(Request& r, std::string_view name, int64_t limit) {
  const auto data = ReadDataFile(name, limit);
  if (!data) return;
  if (data->empty()) {
    ReplyEmpty(r);
    return;
  }
  ReplyCompressed(r, data->data(), static_cast<uint32_t>(data->size()), static_cast<uint32_t>(data->size()) + 4096);
}

// Reads a payload of exactly size bytes; false (nothing read) when the head
// announces another length.
bool ReadExact(Request& r, void* buffer, uint32_t size) {
  if (r.head.length != size) return false;
  return ReadPayload(r, buffer, size);
}

bool ReadArgument(Request& r, uint32_t& value) {
  uint8_t bytes[4];
  if (!ReadExact(r, bytes, 4)) return false;
  std::memcpy(&value, bytes, 4);
  return true;
}

// Reads a compressed payload of at most limit bytes and expands it, within
// capacity bytes, into a buffer of the expanded size; that size, 0 on any
// failure. The size is counted first, so that a short payload never costs a
// buffer of the whole capacity (over 100 MB for a file).
uint32_t ReadCompressed(Request& r, uint32_t limit, std::unique_ptr<uint8_t[]>& out, uint32_t capacity) {
  if (r.head.length == 0 || r.head.length > limit) return 0;
  std::unique_ptr<uint8_t[]> packed;
  if (!ReadPayloadGrowing(r, packed, r.head.length)) return 0;
  const uint32_t size = platform::ExpandedLength(packed.get(), r.head.length, capacity);
  if (size == 0) return 0;
  out.reset(new uint8_t[size]);
  return platform::DecompressBuffer(packed.get(), out.get(), r.head.length, size);
}

// ---- rights ----

enum class Need : uint8_t { kList, kKnownAccount, kActivation, kHotKey, kConfiguration, kAdministrator };

const char* NeedText(Need need) {
  switch (need) {
    case Need::kKnownAccount: return "a known account";
    case Need::kActivation: return "an activation right";
    case Need::kHotKey: return "the hot key's right";
    case Need::kConfiguration: return "the Configuration right";
    case Need::kAdministrator: return "Global Administrator";
    default: return "";
  }
}

// Whether the slot's account meets the need, by u2008 as it is now (before
// any write of the request). With no account in u2008 (the file missing or
// empty) the access list alone decides; a u2008 that is there but cannot be
// read, or holds no whole record, counts as having accounts and grants nothing.
bool AccountMeets(uint32_t slot, Need need, uint32_t hotKey) {
  if (need == Need::kList) return true;
  const std::string path = UserFilePath(UserFile::kUsers);
  std::string file;
  if (!platform::ReadWholeFile(path, file)) return !platform::FileExists(path) && !platform::FolderExists(path);
  if (file.empty()) return true;
  std::u16string account;
  {
    platform::CriticalSectionLock hold(LinkClientLock);
    account = platform::FieldTextU16(LinkClientAccount[slot], kLinkAccountChars);
  }
  if (account.empty()) return false;
  for (size_t at = 0; at + kUserRecordSize <= file.size(); at += kUserRecordSize) {
    UserRecord user;
    std::memcpy(&user, file.data() + at, kUserRecordSize);
    ScrambleUserRecord(&user, kUserRecordSize);
    if (UserName(user) != account) continue;
    if (user.rights[kUserLockedOut] != 0) return false;
    switch (need) {
      case Need::kKnownAccount: return true;
      case Need::kConfiguration: return UserHasRight(user, UserRight::kConfiguration);
      case Need::kAdministrator: return UserHasRight(user, UserRight::kGlobalAdministrator);
      case Need::kHotKey: return UserHasRight(user, UserRight::kGlobalAdministrator) || HotKeyRight(user, hotKey);
      case Need::kActivation: {
        if (UserHasRight(user, UserRight::kManualActivation) || UserHasRight(user, UserRight::kPublicAddress) ||
            UserHasRight(user, UserRight::kEventMenu))
          return true;
        for (uint32_t k = 1; k <= kHotKeyCount; ++k) {
          if (HotKeyRight(user, k)) return true;
        }
        return false;
      }
      default: return true;
    }
  }
  return false;
}

// Refuses with code 41 and a varnettgate.log line when the right is missing.
bool Allowed(Request& r, Need need, uint32_t hotKey = 0) {
  if (AccountMeets(r.slot, need, hotKey)) return true;
  char line[160];
  std::snprintf(line, sizeof line, "%d-Refused: %s needs %s", r.command, r.dotted.c_str(), NeedText(need));
  LogLine(line);
  Reply(r, kLinkRefused, nullptr, 0);
  return false;
}

// ---- hand-overs to the UI thread ----

void PostAction(WPARAM value, uint32_t action) { PostMessage(MainWindow, kRemoteActionMessage, value, action); }

void PostOrder(std::unique_ptr<LinkServerOrder> order) {
  platform::PostOwned(MainWindow, kLinkServerOrderMessage, 0, std::move(order));
}

void PostLogLine(LinkServerOrderKind kind, std::u16string text) {
  auto order = std::make_unique<LinkServerOrder>();
  order->kind = kind;
  order->text = std::move(text);
  PostOrder(std::move(order));
}

template <class Record>
void SetSource(Record& record, const std::string& dotted) {
  record.sourceKind = kRemoteSourceClient;
  std::memset(record.sourceName, 0, sizeof record.sourceName);
  platform::CopyA(record.sourceName, sizeof record.sourceName, dotted);
}

// ---- the commands ----

void ReadAllRtus(Request& r) {
  std::optional<std::string> data;
  {
    platform::CriticalSectionLock hold(RtuFileLock);
    data = ReadDataFile("rtu.dat", kLinkRtuFileLimit);
  }
  if (!data) return;
  data->resize(data->size() - data->size() % kLinkRtuBytes);
  if (data->empty()) {
    ReplyEmpty(r);
    return;
  }
  ReplyCompressed(r, data->data(), static_cast<uint32_t>(data->size()), static_cast<uint32_t>(data->size()) + 4096);
}

void GetBase(Request& r) {
  std::unique_ptr<BaseRecord> base(new (std::nothrow) BaseRecord);
  if (!base) return;
  BaseRecord* p = base.get();
  if (read_base(&p) != kLinkBaseBytes) return;
  if (ReplyCompressed(r, p, kLinkBaseBytes, kLinkBaseCapacity) && r.command == kLinkGetBase && r.byPassword)
    g_masterKeyClient[r.slot] = r.address;
}

// The payload is read before CommandLock is taken, so that a slow client
// never holds up the UI thread's command senders.
void SendBase(Request& r) {
  std::unique_ptr<uint8_t[]> expanded;
  // The compressed form may reach the capacity its sender compresses into.
  if (ReadCompressed(r, kLinkBaseCapacity, expanded, kLinkBaseBytes + 1) != kLinkBaseBytes) return;
  Ack(r);
  {
    platform::CriticalSectionLock hold(RemoteRequestLock);
    SetSource(SharedPollRequest, r.dotted);
  }
  // No lock is held while the UI thread runs action 2 (its senders take CommandLock).
  if (!g_stopping.load()) SendMessage(MainWindow, kRemoteActionMessage, reinterpret_cast<WPARAM>(expanded.get()), 2);
}

void SendRtu(Request& r) {
  std::unique_ptr<uint8_t[]> expanded;
  if (ReadCompressed(r, kLinkRtuWithIndexCapacity, expanded, kLinkRtuWithIndexBytes + 1) != kLinkRtuWithIndexBytes)
    return;
  uint32_t index;
  std::memcpy(&index, expanded.get(), 4);
  if (index >= kMaxRtus) return;
  bool wrote = false;
  {
    platform::CriticalSectionLock hold(CommandLock);  // then RtuFileLock inside write_rtu
    RtuRecord* record = reinterpret_cast<RtuRecord*>(expanded.get() + 4);
    wrote = write_rtu(&record, index) == kLinkRtuBytes;
  }
  if (!wrote) return;
  // The other client stations fetch the new record with "Get Updated RTU".
  QueueChangedRtu(index + 1);
  Ack(r);
  PostLogLine(LinkServerOrderKind::kRtuUpdated,
              platform::FormatW(u"%s %s", u_strings[842], platform::Cp1252ToU16(r.dotted)));
}

void GetUpdatedRtu(Request& r) {
  const uint32_t number = PopChangedRtu(r.slot);
  if (number == 0 || number > kMaxRtus) {
    ReplyEmpty(r);
    return;
  }
  std::unique_ptr<uint8_t[]> data(new uint8_t[kLinkRtuWithIndexBytes]());
  const uint32_t index = number - 1;
  std::memcpy(data.get(), &index, 4);
  RtuRecord* record = reinterpret_cast<RtuRecord*>(data.get() + 4);
  // A record that cannot be read or sent stays queued: the client asks again
  // at its next refresh rather than missing the change.
  if (read_rtu(&record, index) != kLinkRtuBytes) {
    ReturnChangedRtu(r.slot, number);
    return;
  }
  if (record != reinterpret_cast<RtuRecord*>(data.get() + 4)) std::memcpy(data.get() + 4, record, kLinkRtuBytes);
  try {
    if (!ReplyCompressed(r, data.get(), kLinkRtuWithIndexBytes, kLinkRtuWithIndexCapacity)) {
      ReturnChangedRtu(r.slot, number);
    }
  } catch (const CBlockingSocketException&) {
    ReturnChangedRtu(r.slot, number);
    throw;
  }
}

void GetMapping(Request& r) {
  uint8_t mapping[kLinkMappingBytes];
  if (read_data_file("mapping.dat", mapping, sizeof mapping) != static_cast<int32_t>(sizeof mapping)) return;
  ReplyCompressed(r, mapping, sizeof mapping, kLinkMappingCapacity);
}

template <class Record>
void StoreAndPost(Request& r, Record& shared, uint32_t action) {
  Record received;
  if (!ReadExact(r, &received, sizeof received)) return;
  if (!Allowed(r, action == 6 ? Need::kList : Need::kActivation)) return;
  {
    platform::CriticalSectionLock hold(RemoteRequestLock);
    shared = received;
    SetSource(shared, r.dotted);
  }
  PostAction(0, action);
  Ack(r);
}

// "Program", "Action Ctl" (9, 60), "Clear Counters", "Cancel Poll": the
// source goes into the activation request, the argument into wParam.
void PostArgumentAction(Request& r, uint32_t action) {
  uint32_t value = 0;
  if (action != 20 && !ReadArgument(r, value)) return;
  if (action == 60) {
    if (value >= kHotKeyCount || !Allowed(r, Need::kHotKey, value + 1)) {
      if (value >= kHotKeyCount) Ack(r);  // nothing to run; the executor ignores it too
      return;
    }
  } else if (!Allowed(r, action == 20 ? Need::kList : Need::kConfiguration)) {
    return;
  }
  {
    platform::CriticalSectionLock hold(RemoteRequestLock);
    SetSource(SharedActivationRequest, r.dotted);
  }
  PostAction(value, action);
  Ack(r);
}

void ActivateHotkey(Request& r) {
  if (r.head.length != kLinkActivationRecordBytes) return;  // what ReadExact refuses, before the record is made
  std::unique_ptr<ActivationRecord> record(new ActivationRecord);
  if (!ReadExact(r, record.get(), kLinkActivationRecordBytes)) return;
  if (!Allowed(r, Need::kActivation)) return;
  {
    platform::CriticalSectionLock hold(RemoteRequestLock);
    PreparedActivation = *record;
    SetSource(SharedActivationRequest, r.dotted);
  }
  PostAction(0, kRemoteActionActivate);
  Ack(r);
}

void PollAll(Request& r) {
  {
    platform::CriticalSectionLock hold(RemoteRequestLock);
    SetSource(SharedPollRequest, r.dotted);
  }
  PostAction(0, 54);
  ReplyEmpty(r);
}

void GetAlarm(Request& r) {
  {
    platform::CriticalSectionLock hold(LinkClientLock);
    AlarmLogPosition[r.slot] = 0;
  }
  std::optional<std::string> data;
  {
    platform::CriticalSectionLock hold(AlarmLogLock);
    data = ReadDataFile("alarmlog.dat", INT64_MAX);
  }
  if (!data) return;
  data->resize(data->size() - data->size() % kLinkSystemLogRecordBytes);
  if (data->empty()) {
    ReplyEmpty(r);
    return;
  }
  ReplyCompressed(r, data->data(), static_cast<uint32_t>(data->size()), static_cast<uint32_t>(data->size()) + 4096);
}

void GetUpdatedAlarm(Request& r) {
  const int32_t count = static_cast<int32_t>(AlarmLogCount.load());
  int32_t position;
  {
    platform::CriticalSectionLock hold(LinkClientLock);
    if (AlarmLogPosition[r.slot] > count || AlarmLogPosition[r.slot] < 0) AlarmLogPosition[r.slot] = 0;
    position = AlarmLogPosition[r.slot];
  }
  std::string records;
  if (position < count) {
    platform::CriticalSectionLock hold(AlarmLogLock);
    const std::string path = platform::ResolveDataPath(DataFolder, "alarmlog.dat");
    const int64_t offset = static_cast<int64_t>(position) * kLinkSystemLogRecordBytes;
    const int64_t size = platform::FileSize(path);
    if (size > offset) {
      records.resize(static_cast<size_t>(size - offset));
      const int64_t got = platform::ReadAt(path, offset, records.data(), records.size());
      records.resize(got > 0 ? static_cast<size_t>(got) : 0);
    }
    records.resize(records.size() - records.size() % kLinkSystemLogRecordBytes);
  }
  if (records.empty()) {
    ReplyEmpty(r);
    return;
  }
  std::string payload(4, '\0');
  std::memcpy(payload.data(), &position, 4);
  payload += records;
  if (!ReplyCompressed(r, payload.data(), static_cast<uint32_t>(payload.size()),
                       static_cast<uint32_t>(payload.size()) + 4096))
    return;
  platform::CriticalSectionLock hold(LinkClientLock);
  AlarmLogPosition[r.slot] = position + static_cast<int32_t>(records.size() / kLinkSystemLogRecordBytes);
}

void GetHistory(Request& r) {
  uint32_t argument;
  if (!ReadArgument(r, argument)) return;
  const uint32_t month = argument & 0xFFFFu;
  const uint32_t year = argument >> 16;
  if (month < 1 || month > 12 || year > 99) {
    ReplyEmpty(r);
    return;
  }
  char name[32];
  std::snprintf(name, sizeof name, "AlarmLog%02u_%02u.DAT", month, year);
  std::optional<std::string> data;
  {
    platform::CriticalSectionLock hold(AlarmArchiveLock);
    if (platform::FindFileNoCase(DataFolder, name).empty()) {
      ReplyEmpty(r);
      return;
    }
    data = ReadDataFile(name, kLinkHistoryLimit);
  }
  if (!data) return;
  if (data->empty()) {
    ReplyEmpty(r);
    return;
  }
  ReplyCompressed(r, data->data(), static_cast<uint32_t>(data->size()), static_cast<uint32_t>(data->size()) + 4096);
}

void AckSystemLog(Request& r, bool single) {
  uint32_t index = 0;
  if (single && !ReadArgument(r, index)) return;
  if (!Allowed(r, Need::kKnownAccount)) return;
  Ack(r);
  {
    platform::CriticalSectionLock hold(LinkClientLock);
    AlarmLogPosition[r.slot] = 0;
  }
  {
    platform::CriticalSectionLock hold(AlarmLogLock);
    const std::string path = platform::ResolveDataPath(DataFolder, "alarmlog.dat");
    const int64_t records = std::max<int64_t>(platform::FileSize(path), 0) / kLinkSystemLogRecordBytes;
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char date[9], time[9];
    std::snprintf(date, sizeof date, "%02u/%02u/%02u", now.wMonth % 100u, now.wDay % 100u, now.wYear % 100u);
    std::snprintf(time, sizeof time, "%02u:%02u:%02u", now.wHour % 100u, now.wMinute % 100u, now.wSecond % 100u);
    const int64_t first = single ? index : 0;
    const int64_t end = single ? std::min<int64_t>(records, static_cast<int64_t>(index) + 1) : records;
    for (int64_t i = first; i < end; ++i) {
      SystemLogRecord record;
      const int64_t offset = i * kLinkSystemLogRecordBytes;
      if (platform::ReadAt(path, offset, &record, sizeof record) != static_cast<int64_t>(sizeof record)) break;
      if (single) {
        std::memcpy(record.ackDate, date, sizeof record.ackDate);
        std::memcpy(record.ackTime, time, sizeof record.ackTime);
      } else if (record.state != 0) {
        continue;
      }
      if (record.state == 0) record.state = 1;
      platform::WriteAtExisting(path, offset, &record, sizeof record);
    }
  }
  auto order = std::make_unique<LinkServerOrder>();
  order->kind = LinkServerOrderKind::kAlarmLogAcked;
  PostOrder(std::move(order));
}

void GetVoice(Request& r) {
  const std::string path = platform::ResolveDataPath(DataFolder, "voice.txt");
  std::string data(kLinkVoiceLimit, '\0');
  const int64_t got = platform::ReadAt(path, 0, data.data(), data.size());
  if (got <= 0) return;
  ReplyCompressed(r, data.data(), static_cast<uint32_t>(got), static_cast<uint32_t>(got) + 4096);
}

bool SharedFileName(std::string_view name) {
  platform::CriticalSectionLock hold(ActiveSettingsLock);
  if (ActiveSettings != nullptr) return IsSharedLinkFile(name, *ActiveSettings);
  static const BaseRecord* const kNoMaps = new BaseRecord{};
  return IsSharedLinkFile(name, *kNoMaps);
}

void GetFile(Request& r) {
  if (r.head.length == 0 || r.head.length > kLinkFileNameMax) return;
  char bytes[kLinkFileNameMax];
  if (!ReadPayload(r, bytes, r.head.length)) return;
  const std::string name(bytes, r.head.length);
  if (name.find('\0') != std::string::npos) return;
  const bool masterKey = platform::EqualsNoCase(name, kMasterKeyName);
  if (masterKey) {
    // Only to the client that just fetched base.dat, admitted by a password.
    if (r.keyClient != r.address || !r.byPassword) return;
  } else if (!SharedFileName(name)) {
    return;
  }
  const std::string path = platform::ResolveDataPath(DataFolder, name);
  const int64_t size = platform::FileSize(path);
  if (size < 0) return;
  if (size >= kLinkFileLimit) {
    ReplyEmpty(r);
    return;
  }
  std::string data;
  if (!platform::ReadWholeFile(path, data)) return;
  ReplyCompressed(r, data.data(), static_cast<uint32_t>(data.size()), static_cast<uint32_t>(data.size()) + 1000000);
}

void LogInOrOut(Request& r, bool in) {
  char16_t name[kLinkUserNameBytes / 2];
  if (!ReadExact(r, name, sizeof name)) return;
  const std::u16string user = platform::FieldTextU16(name, kLinkAccountChars);
  {
    platform::CriticalSectionLock hold(LinkClientLock);
    std::memset(LinkClientAccount[r.slot], 0, sizeof LinkClientAccount[r.slot]);
    if (in) platform::CopyU16(LinkClientAccount[r.slot], sizeof LinkClientAccount[r.slot], user);
  }
  PostLogLine(LinkServerOrderKind::kSystemLogLine,
              platform::FormatW(u"%s: %s %s", u_strings[in ? 40 : 41], user, platform::Cp1252ToU16(r.dotted)));
  Ack(r);
}

void GetActivationTime(Request& r) {
  uint8_t data[kLinkActivationTimeBytes] = {};
  for (uint32_t n = 1; n <= kMaxRtus; ++n) {
    const SYSTEMTIME t = LastActivationTime(n);
    std::memcpy(data + (n - 1) * 16, &t, 16);
    data[kMaxRtus * 16 + n - 1] = LastActivatedCode(n);
  }
  ReplyCompressed(r, data, sizeof data, kLinkActivationTimeCapacity);
}

// The change bit of a shared file, 0 for files without one.
uint16_t ChangeBitOf(std::string_view name) {
  struct Entry {
    const char* name;
    uint16_t bit;
  };
  static constexpr Entry kBits[] = {
      {"alarms.dat", kChangedAlarms},         {"hotkey.dat", kChangedHotKeys},
      {"zone.dat", kChangedZones},            {"SystemAlarm.dat", kChangedSystemAlarms},
      {"rtu.ini", kChangedRtuIni},            {"rtu_config.ini", kChangedRtuIni},
      {"orvalent.ini", kChangedOrvalentIni},  {"varnett.ini", kChangedVarnettIni},
      {"SystemAlarmStatus.dat", kChangedSystemAlarmStatus}, {"u2008", kChangedUsers},
      {"templates.dat", kChangedTemplates},   {"update.dat", kChangedUpdate},
  };
  for (const Entry& e : kBits) {
    if (platform::EqualsNoCase(name, e.name)) return e.bit;
  }
  return 0;
}

// The right "Send File" of a shared file needs: u2008 and varnett.ini (who
// may do what, and the station's settings) a Global Administrator; the RTU
// configuration files and the tone files ("*.cvnc") an RTU's configuration
// names the Configuration right; the others a known account.
Need SendFileNeed(std::string_view name) {
  if (platform::EqualsNoCase(name, kUserFileName) || platform::EqualsNoCase(name, "varnett.ini"))
    return Need::kAdministrator;
  constexpr std::string_view kTone = ".cvnc";
  const bool tone = name.size() > kTone.size() && platform::EqualsNoCase(name.substr(name.size() - kTone.size()), kTone);
  if (tone || platform::EqualsNoCase(name, "rtu.ini") || platform::EqualsNoCase(name, "rtu_config.ini") ||
      platform::EqualsNoCase(name, "sound.ini"))
    return Need::kConfiguration;
  return Need::kKnownAccount;
}

void SendFile(Request& r) {
  std::unique_ptr<uint8_t[]> expanded;
  const uint32_t size = ReadCompressed(r, kLinkFileLimit, expanded, kLinkFileLimit + 1);
  if (size < kLinkSendFileNameBytes || size > kLinkFileLimit) return;
  const char* field = reinterpret_cast<const char*>(expanded.get());
  const std::string name(field, strnlen(field, kLinkSendFileNameBytes));
  if (name.size() >= kLinkSendFileNameBytes || !SharedFileName(name)) {
    ReplyEmpty(r);  // refused: nothing written
    return;
  }
  if (!Allowed(r, SendFileNeed(name))) return;
  const std::string_view contents(field + kLinkSendFileNameBytes, size - kLinkSendFileNameBytes);
  // A users file of no record or of a cut record is not taken: it would
  // leave the station without its accounts. No reply, as for a wrong size.
  if (platform::EqualsNoCase(name, kUserFileName) && (contents.empty() || contents.size() % kUserRecordSize != 0))
    return;
  const std::string path = platform::ResolveDataPath(DataFolder, name);
  if (platform::EqualsNoCase(name, "varnett.ini")) {
    // The client's copy keeps this station's protected settings and never
    // brings an old master value.
    const std::string staged = path + ".link";
    std::string merged;
    const bool ok = platform::WriteFileAtomic(staged, contents) && KeepProtectedSettings(staged, path) &&
                    platform::ReadWholeFile(staged, merged) && platform::WriteFileAtomic(path, merged);
    platform::DeleteFile(staged);
    if (!ok) {
      return;
    }
  } else if (!platform::WriteFileAtomic(path, contents)) {
    return;
  }
  // The change bits are set before the reply, so that no client hears "done"
  // and then refreshes without seeing the change.
  if (const uint16_t bit = ChangeBitOf(name)) MarkFileChanged(bit);
  ReplyEmpty(r);
  auto order = std::make_unique<LinkServerOrder>();
  order->kind = LinkServerOrderKind::kFileReceived;
  order->name = name;
  PostOrder(std::move(order));
}

void GetDelta(Request& r) {
  const uint16_t word = ClientChangeWord[r.slot].exchange(0);
  Reply(r, LinkReplyCode(r.command), &word, kLinkDeltaBytes);
}

void GetStatusbar(Request& r) {
  uint8_t data[kLinkStatusbarBytes] = {};
  for (int part = 0; part < 7; ++part) {
    const std::u16string text = StatusBarTextCopy(part);
    std::memcpy(data + part * 256, text.data(), std::min<size_t>(text.size(), 128) * 2);
  }
  const uint32_t flags = SystemAlarmRaisedForClients.exchange(false) ? 1u : 0u;
  std::memcpy(data + 7 * 256, &flags, 4);
  Reply(r, LinkReplyCode(r.command), data, sizeof data);
}

void GetNq(Request& r) {
  uint8_t data[kLinkNqBytes];
  CopyXmlConsoleStates(data);
  ReplyCompressed(r, data, sizeof data, kLinkNqCapacity);
}

static_assert(sizeof(IpServerRowRequest) == kLinkIpServerRowBytes);

void IpServerRow(Request& r) {
  IpServerRowRequest row;
  if (!ReadExact(r, &row, sizeof row)) return;
  const bool read = row.operation == static_cast<uint32_t>(kIpServerRowRead) || row.operation == 7;
  if (!Allowed(r, read ? Need::kList : Need::kConfiguration)) return;
  row.text1[sizeof row.text1 - 1] = '\0';
  row.text2[sizeof row.text2 - 1] = '\0';
  AccessIpServerRow(nullptr, static_cast<int32_t>(row.operation), static_cast<int32_t>(row.serverIndex), row.text1,
                    row.text2, &row.online, &row.time, sizeof row.text1);
  Reply(r, LinkReplyCode(r.command), &row, sizeof row);
}

void IpConnections(Request& r) {
  LinkIpConnectionRecord records[2] = {};
  for (uint32_t i = 0; i < 2; ++i) {
    records[i].index = i;
    records[i].state = static_cast<uint32_t>(IpLinkState[i].load());
    platform::CopyA(records[i].address, sizeof records[i].address, IpLinkServerAddress(i));
  }
  Reply(r, LinkReplyCode(r.command), records, sizeof records);
}

void IpClientRows(Request& r) {
  if (r.head.length != kLinkIpClientRowBytes) return;  // what ReadExact refuses, before the 276 KB are made
  std::unique_ptr<uint8_t[]> rows(new uint8_t[kLinkIpClientRowsMax * kLinkIpClientRowBytes]());
  if (!ReadExact(r, rows.get(), kLinkIpClientRowBytes)) return;
  const int32_t n = ReadIpClientRows(rows.get(), static_cast<int32_t>(kLinkIpClientRowsMax));
  if (n <= 0) {
    ReplyEmpty(r);
    return;
  }
  const uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(n), kLinkIpClientRowsMax);
  Reply(r, LinkReplyCode(r.command), rows.get(), count * kLinkIpClientRowBytes);
}

void ServerList(Request& r) {
  std::string data(kLinkServerListBytes, '\0');
  if (!ReadExact(r, data.data(), kLinkServerListBytes)) return;
  if (!Allowed(r, Need::kConfiguration)) return;
  auto order = std::make_unique<LinkServerOrder>();
  order->kind = LinkServerOrderKind::kServerList;
  order->data = std::move(data);
  PostOrder(std::move(order));
  ReplyEmpty(r);
}

void Reconnect(Request& r) {
  uint8_t data[kLinkReconnectBytes];
  if (!ReadExact(r, data, sizeof data)) return;
  if (!Allowed(r, Need::kConfiguration)) return;
  auto order = std::make_unique<LinkServerOrder>();
  order->kind = LinkServerOrderKind::kReconnect;
  order->linkBits = data[0];
  std::memcpy(&order->reloadFlag, data + 4, 4);
  PostOrder(std::move(order));
  ReplyEmpty(r);
}

void AckServerList(Request& r) {
  const uint32_t mask = PendingServerListMask.load();
  Reply(r, LinkReplyCode(r.command), &mask, kLinkAckServerListBytes);
}

void Serve(Request& r) {
  // master.key follows that client's "Get Base" directly, or not at all.
  r.keyClient = g_masterKeyClient[r.slot].exchange(0);
  switch (r.command) {
    case 0: ReadAllRtus(r); break;
    case 1:
    case 11: GetBase(r); break;
    case 2:
      if (Allowed(r, Need::kAdministrator)) SendBase(r);
      break;
    case 3:
      if (Allowed(r, Need::kConfiguration)) SendRtu(r);
      break;
    case 4: GetUpdatedRtu(r); break;
    case 5: GetMapping(r); break;
    case 6: StoreAndPost(r, SharedPollRequest, 6); break;
    case 7: StoreAndPost(r, SharedActivationRequest, 7); break;
    case 8:
    case 9:
    case 10:
    case 20:
    case 60: PostArgumentAction(r, static_cast<uint32_t>(r.command)); break;
    case 13: GetAlarm(r); break;
    case 14: GetUpdatedAlarm(r); break;
    case 15: GetHistory(r); break;
    case 16: AckSystemLog(r, true); break;
    case 17: AckSystemLog(r, false); break;
    case 18: ReplyWholeFile(r, kUserFileName, kLinkUsersLimit); break;
    case 19: ActivateHotkey(r); break;
    case 44: GetVoice(r); break;
    case 46: GetFile(r); break;
    case 48: LogInOrOut(r, true); break;
    case 50: LogInOrOut(r, false); break;
    case 52: GetActivationTime(r); break;
    case 54: PollAll(r); break;
    case 56: SendFile(r); break;
    case 58: StoreAndPost(r, SharedDataRequest, 58); break;
    case 62: GetDelta(r); break;
    case 67: GetStatusbar(r); break;
    case 69: GetNq(r); break;
    case 71: IpServerRow(r); break;
    case 73: IpConnections(r); break;
    case 75: IpClientRows(r); break;
    case 77: ServerList(r); break;
    case 79: Reconnect(r); break;
    case 81: AckServerList(r); break;
    default: break;  // not served: the connection is closed without a reply
  }
}

void LogException(int32_t command, const CBlockingSocketException& e) {
  e.GetErrorMessage(LinkErrorText, sizeof LinkErrorText);
  char line[140];
  std::snprintf(line, sizeof line, "%d-%s", command, LinkErrorText);
  LogLine(line);
}

void CloseQuietly(CBlockingSocket& socket) {
  try {
    socket.Close();
  } catch (const CBlockingSocketException&) {
  }
}

// Asks a running session thread to end: it wakes from Accept or its back-off.
void WakeToStop() {
  g_stopping.store(true);
  g_wake.Set();
  std::lock_guard<std::mutex> hold(g_doneMutex);
  if (!g_threadDone) CloseQuietly(g_listener);
}

// A server still running when the program's statics go (a test that never
// stopped it) is stopped here rather than ending the process with a live thread.
struct StopAtExit {
  ~StopAtExit() {
    if (!g_thread.joinable()) return;
    WakeToStop();
    g_thread.join();
  }
} g_stopAtExit;

// One Accept and the request of its connection; false when the thread is to
// end (the listener was closed by the stop).
bool AcceptAndServe(AcceptBackoff& backoff) {
  CHttpSocket connection;
  CSocketAddress peer;
  try {
    if (g_listener.Accept(connection, &peer) == 0) return false;
  } catch (const CBlockingSocketException& e) {
    if (g_stopping.load()) return false;
    bool log = false;
    const uint32_t waitMs = backoff.Failed(&log);
    if (log) LogException(0, e);
    g_wake.Wait(waitMs);  // StopLinkServer sets it
    return true;
  }
  backoff.Succeeded();
  ServeLinkConnection(connection, peer.IPAddr());
  CloseQuietly(connection);
  return true;
}

// Serves while "Enable Server" is set and no stop was asked. On leaving, for
// whatever reason, the thread closes the listener (no connection waits
// unserved) and marks the server stopped, so that it can be started again.
void SessionThread() {
  AcceptBackoff backoff;
  std::unique_lock<std::mutex> state(g_doneMutex);
  while (!g_stopping.load() && EnableServerOn()) {
    state.unlock();
    const bool goOn = AcceptAndServe(backoff);
    state.lock();
    if (!goOn) break;
  }
  CloseQuietly(g_listener);
  g_boundPort.store(0);
  g_running.store(false);
  g_threadDone = true;
  g_doneSignal.notify_all();
}

}  // namespace

void ServeLinkConnection(CHttpSocket& socket, uint32_t peerAddress) {
  Request r(socket);
  r.address = peerAddress;
  r.startTick = GetTickCount();
  char dotted[16];
  std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", peerAddress >> 24, (peerAddress >> 16) & 0xFF,
                (peerAddress >> 8) & 0xFF, peerAddress & 0xFF);
  r.dotted = dotted;
  try {
    const bool read = socket.ReadLinkRequestHeader(&r.head, kLinkTimeoutSeconds);
    r.command = static_cast<int8_t>(r.head.command & 0xFF);
    if (!read) return;
    // The access list runs before a slot, a payload read or an allocation.
    bool listed = false;
    const int32_t admitted = FindClientAccessKind(r.dotted.c_str(), r.head.credential, &listed);
    r.byPassword = admitted == kClientAdmittedByPassword;
    if (admitted == 0) {
      char line[100];
      std::snprintf(line, sizeof line,
                    listed ? "%d-Refused: %s gave a wrong password" : "%d-Refused: %s is not on the access list",
                    r.command, r.dotted.c_str());
      LogLine(line);
      Reply(r, kLinkRefused, nullptr, 0);
      return;
    }
    // No slot moves while this request holds its index.
    struct SlotInUse {
      SlotInUse() { ++LinkSlotsInUse; }
      ~SlotInUse() { --LinkSlotsInUse; }
    } inUse;
    r.slot = FindLinkClientSlot(htonl(peerAddress), UnixTimeNow());
    Serve(r);
  } catch (const CBlockingSocketException& e) {
    if (r.command == 0) r.command = static_cast<int8_t>(r.head.command & 0xFF);
    LogException(r.command, e);
  } catch (const std::bad_alloc&) {
    // Memory shortage ends the request without a reply.
  }
}

void StartLinkServer(HWND) {
  std::lock_guard<std::mutex> life(g_lifeMutex);
  {
    // A thread still serving reads "Enable Server" again before its next Accept.
    std::lock_guard<std::mutex> hold(g_doneMutex);
    if (!g_threadDone) return;
  }
  if (g_thread.joinable()) g_thread.join();  // one that ended on its own
  try {
    g_listener.Create(SOCK_STREAM);
    const int on = 1;
    g_listener.SetSockOpt(SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    g_listener.Bind(CSocketAddress(0, g_testPort.value_or(kLinkPort)));
    g_listener.Listen(5);
    CSocketAddress bound;
    g_listener.GetSockName(&bound);
    g_boundPort.store(bound.Port());
  } catch (const CBlockingSocketException&) {
    CloseQuietly(g_listener);
    g_listener.Reset();
    return;  // silent: the server does not run
  }
  g_stopping.store(false);
  g_wake.Reset();
  {
    std::lock_guard<std::mutex> hold(g_doneMutex);
    g_threadDone = false;
    g_running.store(true);
  }
  g_thread = std::thread(SessionThread);
}

void StopLinkServer() {
  std::lock_guard<std::mutex> life(g_lifeMutex);
  if (!g_thread.joinable()) return;
  WakeToStop();
  // A "Send Base" may be waiting for this (the UI) thread: keep handling
  // messages until the session thread has ended.
  for (;;) {
    std::unique_lock<std::mutex> hold(g_doneMutex);
    if (g_doneSignal.wait_for(hold, std::chrono::milliseconds(20), [] { return g_threadDone; })) break;
    hold.unlock();
    platform::PumpMessages();
  }
  g_thread.join();
}

bool LinkServerRunning() { return g_running.load(); }

void SetLinkServerPortForTest(uint16_t port) { g_testPort = port; }

uint16_t LinkServerBoundPort() { return g_boundPort.load(); }

uint32_t AcceptBackoff::Failed(bool* log) {
  if (log != nullptr) *log = !logged_;
  logged_ = true;
  delayMs_ = delayMs_ == 0 ? kFirstMs : std::min(delayMs_ * 2, kMostMs);
  return delayMs_;
}

void RunLinkServerOrder(std::unique_ptr<LinkServerOrder> order, const std::function<void()>& reloadSettings) {
  if (!order) return;
  switch (order->kind) {
    case LinkServerOrderKind::kSystemLogLine:
      WriteSystemLog(1, 0, order->text.c_str());
      break;
    case LinkServerOrderKind::kRtuUpdated:
      PostRtuConfigReload();
      if (HWND w = LinkWindowHandle(LinkWindow::kRtuList)) SendMessage(w, WM_USER + 1, 0, 0);
      WriteSystemLog(1, 0, order->text.c_str());
      break;
    case LinkServerOrderKind::kAlarmLogAcked:
      LoadAlarmLogState();
      if (HWND w = SystemLogWindow.load(); w != nullptr && IsWindow(w)) SendMessage(w, WM_USER + 1, 0, 0);
      break;
    case LinkServerOrderKind::kFileReceived: {
      const std::string& name = order->name;
      if (platform::EqualsNoCase(name, "zone.dat")) {
        LoadZoneTable();
      } else if (platform::EqualsNoCase(name, "hotkey.dat")) {
        LoadHotKeyTable();
      } else if (platform::EqualsNoCase(name, "varnett.ini")) {
        if (reloadSettings) reloadSettings();
      } else if (platform::EqualsNoCase(name, "SystemAlarmStatus.dat")) {
        RefreshSystemAlarmIndicators();
        if (HWND w = SystemAlarmWindow.load(); w != nullptr && IsWindow(w)) SendMessage(w, WM_USER + 1, 0, 0);
      }
      break;
    }
    case LinkServerOrderKind::kServerList: {
      ServerListRequest request{};
      std::memcpy(&request, order->data.data(), std::min(order->data.size(), sizeof request));
      request.server1[sizeof request.server1 - 1] = '\0';
      request.server2[sizeof request.server2 - 1] = '\0';
      DistributeServerList(request);
      break;
    }
    case LinkServerOrderKind::kReconnect:
      ReloadIpClientLibrary(order->linkBits, static_cast<uint8_t>(order->reloadFlag != 0));
      break;
  }
}
