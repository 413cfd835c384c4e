/*
 * Runs the client station's side of the link, where one connection carries one command and its
 * reply. LinkClientRequest connects through RequestOnce, RunLinkClientExchange chooses the payload
 * and places the answer, and an Exchange does the framing, compression and checks. Answers land in
 * shared mirrors such as BaseMirror, RtuMirror and UsersMirror, and some commands then post a
 * reload to the open windows. Failures travel as exceptions up to LinkClientRequest, which turns
 * them into LinkErrorFlag, an error text and a log line.
 */
#include "station/network/link_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "platform/compression.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "station/activation/activation_record.h"
#include "station/activation/zones.h"
#include "station/core/main_window_controls.h"
#include "station/core/record_files.h"
#include "station/core/site_mapping.h"
#include "station/core/station_globals.h"
#include "station/core/users.h"
#include "station/core/window_helpers.h"
#include "station/core/zone_record.h"
#include "station/link/command_log.h"
#include "station/link/neighbour_services.h"
#include "station/link/rtu_replies.h"
#include "station/link/xml_console.h"
#include "station/logs/status_log_report.h"
#include "station/logs/system_alarm_records.h"
#include "station/logs/system_log.h"
#include "station/network/ip_link.h"
#include "station/network/peer_stations.h"
#include "station/network/remote_requests.h"
#include "station/rtuconfig/rtu_windows.h"
#include "station/ssl/blocking_socket.h"

char ClientServerName[100] = {};
char ClientPassword[20] = {};
// Set to 1 when a request fails and not cleared here. A failed request returns 0, as many
// successful ones do, so this flag is what tells them apart.
std::atomic<uint8_t> LinkErrorFlag{0};
// Change bits gathered from the server. Each delta reply is ORed in, so a bit stays set over later
// replies until code elsewhere clears it.
uint16_t ClientChangeBits = 0;
// Set when an updated settings record yields more RTUs than RtuCount held before; a smaller or
// equal count leaves it alone.
std::atomic<uint8_t> RtuCountGrew{0};
uint8_t UsersMirror[kUsersMirrorBytes] = {};
// Bytes of UsersMirror filled by the last users reply, a whole number of user records; the rest of
// the mirror is zero.
uint32_t UsersMirrorBytes = 0;
uint8_t VoiceListMirror[kLinkVoiceLimit] = {};
LinkIpConnectionRecord ClientIpConnections[2] = {};

namespace {

// Port that replaces kLinkPort when it is not 0; read anew for each connection.
std::atomic<uint16_t> g_testPort{0};

constexpr UINT kReloadMessage = WM_USER + 1;
constexpr WPARAM kSoftwareUpdateCommand = 36158;
constexpr WPARAM kOpenSystemAlarmCommand = 162;
constexpr uint32_t kUserRecordCount = kLinkUsersLimit / kLinkUserRecordBytes;
// What a compressed reply may announce beyond the expanded size (the
// sender's buffer).
constexpr uint32_t kCompressionSlack = 4096;
constexpr char kMasterKeyName[] = "master.key";

// A failure the client itself finds in a reply: its text alone, without the
// socket error code a previous operation of this thread left behind.
class LinkReplyException : public CBlockingSocketException {
 public:
  // The text is copied, cut to 99 characters, so GetErrorMessage does not depend on the caller's
  // pointer.
  explicit LinkReplyException(const char* text, bool refused = false)
      : CBlockingSocketException(text), refused_(refused) {
    std::snprintf(text_, sizeof text_, "%s", text);
  }
  // The server refused the request (reply code 41).
  bool Refused() const { return refused_; }
  // Gives the text followed by " error", so a failure named "Get Base" reads "Get Base error". The
  // optional third argument is ignored, and a null or empty buffer is left alone.
  int32_t GetErrorMessage(char* text, size_t size, uint32_t* = nullptr) const override {
    if (text != nullptr && size != 0) std::snprintf(text, size, "%s error", text_);
    return 1;
  }

 private:
  char text_[100];
  bool refused_;
};

// Being noreturn, it lets a function that must return a value end a branch here without a return
// of its own.
[[noreturn]] void Fail(const char* text) { throw LinkReplyException(text); }

// Assembles a little-endian value byte by byte, so p needs no alignment: 05 01 00 00 gives 261.
uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// A buffer that may be large: allocated without zeroing, null when memory runs out.
std::unique_ptr<uint8_t[]> Allocate(uint32_t bytes) {
  // A request for 0 bytes still takes one, so an empty payload also gets a real buffer and null is
  // left to mean that memory ran out.
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[bytes == 0 ? 1 : bytes]);
}

// One command on a connected socket. Send must come before the read methods, and ReadHead before
// the payload readers that take a length; ReadAck and ReadFixed read the head themselves. It keeps
// a reference to the socket, so the socket must outlive it.
class Exchange {
 public:
  Exchange(CHttpSocket& socket, int32_t command) : socket_(socket), command_(command) {
    const char* name = LinkCommandName(command);
    // The name doubles as the failure text, so a command without one still needs a text that is
    // not null.
    name_ = name != nullptr ? name : "Link";
  }

  const char* Name() const { return name_; }

  // Header and payload go out as two writes, and every request carries the credential made from
  // ClientPassword. With length 0 the payload may be null.
  void Send(const void* payload, uint32_t length) {
    LinkRequestHeader head{};
    head.magic = kLinkMagic;
    head.command = command_;
    head.length = length;
    EncodeLinkCredential(ClientPassword, head.credential);
    socket_.Write(&head, sizeof head, kLinkTimeoutSeconds);
    if (length != 0) socket_.Write(payload, static_cast<int32_t>(length), kLinkTimeoutSeconds);
  }

  // The reply head; a reply code other than the command's fails with the command's name.
  uint32_t ReadHead(int32_t timeoutSeconds = kLinkTimeoutSeconds) {
    LinkReplyHeader head{};
    socket_.ReadLinkReplyHeader(&head, timeoutSeconds);
    const int32_t expected = LinkReplyCode(command_);
    // Refusal is tested before the expected code so that it keeps its own mark: LinkClientRequest
    // logs in and retries on a refusal, but not on other failures.
    if ((head.code & 0xFF) == static_cast<uint32_t>(kLinkRefused)) throw LinkReplyException(name_, true);
    // Only the low byte of the code counts. A negative expected code means the command has no
    // reply code, so whatever arrives fails.
    if (expected < 0 || (head.code & 0xFF) != static_cast<uint32_t>(expected)) Fail(name_);
    return head.length;
  }

  // The announced payload in full, refused before allocating when it is longer than limit.
  std::unique_ptr<uint8_t[]> ReadPayload(uint32_t length, uint32_t limit, const char* shortText,
                                         const char* memoryText = nullptr) {
    // The length comes from the peer and is checked before it sizes the buffer or is cast to a
    // signed count.
    if (length > limit) Fail(shortText);
    auto buffer = Allocate(length);
    if (!buffer) Fail(memoryText != nullptr ? memoryText : name_);
    if (length != 0 && socket_.ReadBytes(buffer.get(), static_cast<int32_t>(length), kLinkTimeoutSeconds) !=
                           static_cast<int32_t>(length)) {
      Fail(shortText);
    }
    return buffer;
  }

  // Reads the announced payload and expands it, within capacity bytes, into
  // a buffer of the expanded size, which *size gets. A failed expansion fails
  // with badText. The expanded size is counted first, so that a short reply
  // never costs a buffer of the whole capacity (up to 100 MB for a file).
  std::unique_ptr<uint8_t[]> ReadCompressed(uint32_t length, uint32_t capacity, uint32_t* size,
                                            const char* badText, const char* memoryText = nullptr,
                                            const char* shortText = nullptr) {
    const auto packed =
        ReadPayload(length, capacity + kCompressionSlack, shortText != nullptr ? shortText : badText, memoryText);
    *size = length == 0 ? 0 : platform::ExpandedLength(packed.get(), length, capacity);
    // An empty reply, a failed expansion and one larger than capacity all end here. Commands for
    // which length 0 is a valid answer must therefore test the length before calling.
    if (*size == 0) Fail(badText);
    auto expanded = Allocate(*size);
    if (!expanded) Fail(memoryText != nullptr ? memoryText : name_);
    platform::DecompressBuffer(packed.get(), expanded.get(), length, *size);
    return expanded;
  }

  // The same for a reply of exactly size bytes, expanded straight into out
  // (left as it was on any failure); a short read fails with shortText (the
  // command's name when null), a wrong size with the name.
  void ReadExactCompressed(uint32_t length, uint32_t size, uint8_t* out, const char* shortText = nullptr,
                           const char* memoryText = nullptr) {
    const auto packed =
        ReadPayload(length, size + kCompressionSlack, shortText != nullptr ? shortText : name_, memoryText);
    const uint32_t got = length == 0 ? 0 : platform::ExpandedLength(packed.get(), length, size);
    // The size is compared before anything is written to out, which is why callers can pass a live
    // mirror such as BaseMirror directly.
    if (got != size) Fail(name_);
    platform::DecompressBuffer(packed.get(), out, length, size);
  }

  // The reply head of an "ack" command, then the first 4 bytes of its payload.
  void ReadAck(const char* missingText = nullptr) {
    const uint32_t length = ReadHead();
    const char* text = missingText != nullptr ? missingText : name_;
    char ack[kLinkAckReadLength] = {};
    // Three letters are compared although kLinkAckReadLength bytes are read, so the byte after
    // "ack" may hold any value. Payload beyond those bytes stays unread, which does no harm as the
    // connection closes after the command.
    if (length < kLinkAckReadLength ||
        socket_.ReadBytes(ack, kLinkAckReadLength, kLinkTimeoutSeconds) != static_cast<int32_t>(kLinkAckReadLength) ||
        std::memcmp(ack, "ack", 3) != 0) {
      Fail(text);
    }
  }

  // A reply of exactly length bytes, not compressed, into out.
  void ReadFixed(void* out, uint32_t size) {
    const uint32_t length = ReadHead();
    if (length != size) Fail(name_);
    if (socket_.ReadBytes(out, static_cast<int32_t>(size), kLinkTimeoutSeconds) != static_cast<int32_t>(size)) {
      Fail(name_);
    }
  }

  CHttpSocket& Socket() { return socket_; }

 private:
  CHttpSocket& socket_;
  int32_t command_;
  const char* name_;
};

// Sends a compressed payload of size bytes into a buffer of capacity bytes.
void SendCompressed(Exchange& x, const void* data, uint32_t size, uint32_t capacity) {
  auto packed = Allocate(capacity);
  if (!packed) Fail(x.Name());
  const uint32_t length = platform::CompressBuffer(data, packed.get(), size, capacity);
  // A compressed length of 0 counts as failure and is caught before Send, so the server receives
  // no header for it.
  if (length == 0) Fail(x.Name());
  x.Send(packed.get(), length);
}

// Sends the current LinkArgument as the whole payload; the caller must have set it before making
// the request.
void SendArgument(Exchange& x) {
  const uint32_t argument = LinkArgument;
  x.Send(&argument, sizeof argument);
}

// A file of the data folder the server may hand this client.
bool MayWriteLinkFile(std::string_view name) {
  // master.key is matched by its exact spelling, the same comparison GetFile uses to choose
  // owner-only writing. Other names depend on the settings now in BaseMirror.
  return name == kMasterKeyName || IsSharedLinkFile(name, BaseMirror);
}

// Writes the file whole in one step (a temporary file renamed over it);
// master.key is owner-only.
bool WriteReceivedFile(const std::string& path, const uint8_t* data, uint32_t size, bool secret) {
  if (!secret) return platform::WriteFileAtomic(path, std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string temp = path + ".tmp";
  // O_TRUNC reuses a temporary file left by an earlier run, and the mode given here applies only
  // when the file is created. The fchmod below brings a leftover file to 0600 before any byte of
  // the key is written.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0;
  for (uint32_t done = 0; ok && done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    // An interrupted write is repeated from the same offset. A short write advances done and goes
    // round again, while a result of 0 counts as failure so the loop cannot spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<uint32_t>(n);
  }
  // The data is flushed before the rename, so the final name does not come to point at a file
  // whose contents have not reached the disk.
  ok = ok && ::fsync(fd) == 0;
  // close stands first in the expression so that it runs even after an earlier failure; its own
  // error also fails the write.
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  // After a failure the old file under path is still in place and only the temporary one is
  // removed.
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

// Compares without regard to case for A to Z only; other bytes must match exactly, whatever the
// locale.
bool NameIs(std::string_view name, std::string_view wanted) {
  if (name.size() != wanted.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(name[i]) != lower(wanted[i])) return false;
  }
  return true;
}

// What a received file changes beside itself.
void ReloadReceivedFile(std::string_view name, uint32_t size) {
  if (NameIs(name, kZoneFileName)) {
    // size is the expanded size just written. A zone file of another length stays on disk, but the
    // table in memory is not reloaded from it.
    if (size == kZoneFileSize) LoadZoneTable();
  } else if (NameIs(name, kHotKeyFileName)) {
    LoadHotKeyTable();
  } else if (NameIs(name, "SystemAlarm.dat") || NameIs(name, "SystemAlarmStatus.dat")) {
    // Posted rather than sent, so the link does not wait for the window to reload.
    if (HWND window = SystemAlarmWindow.load()) PostMessage(window, kReloadMessage, 0, 0);
  } else if (NameIs(name, "update.dat")) {
    if (MainWindow != nullptr) PostMessage(MainWindow, WM_COMMAND, kSoftwareUpdateCommand, 0);
  }
}

// Returns 1 when the file was written and 0 when the server sent none. The name is checked before
// the request goes out, so a file this client may not write is not even asked for.
int32_t GetFile(Exchange& x, const char* name) {
  const std::string_view fileName = name != nullptr ? std::string_view(name) : std::string_view();
  if (!MayWriteLinkFile(fileName)) Fail(x.Name());
  x.Send(fileName.data(), static_cast<uint32_t>(fileName.size()));
  const uint32_t length = x.ReadHead();
  if (length == 0) return 0;  // too large to send: the local file stays
  uint32_t size = 0;
  const auto data = x.ReadCompressed(length, kLinkFileLimit, &size, x.Name());
  const std::string path = platform::ResolveDataPath(DataFolder, fileName);
  if (!WriteReceivedFile(path, data.get(), size, fileName == kMasterKeyName)) {
    ShowLastError();  // the operator sees why, then the command fails as any other
    Fail(x.Name());
  }
  // Runs only after the file is in place, because the reloads read it from disk.
  ReloadReceivedFile(fileName, size);
  return 1;
}

// Sends a name field of fixed size followed by the file's contents, compressed together. A missing
// or unreadable file ends the command quietly with nothing sent.
void SendFile(Exchange& x, const char* name) {
  const std::string_view fileName = name != nullptr ? std::string_view(name) : std::string_view();
  // The name must be shorter than its field, so at least one zero byte always ends it.
  if (!IsPlainLinkFileName(fileName) || fileName.size() >= kLinkSendFileNameBytes) Fail(x.Name());
  std::string contents;
  const std::string found = platform::FindFileNoCase(DataFolder, fileName);
  if (found.empty() || !platform::ReadWholeFile(platform::ResolveDataPath(DataFolder, found), contents)) {
    return;  // nothing to send
  }
  if (contents.size() >= kLinkFileLimit) Fail(x.Name());
  const uint32_t size = kLinkSendFileNameBytes + static_cast<uint32_t>(contents.size());
  auto whole = Allocate(size);
  if (!whole) Fail(x.Name());
  std::memset(whole.get(), 0, kLinkSendFileNameBytes);
  std::memcpy(whole.get(), fileName.data(), fileName.size());
  std::memcpy(whole.get() + kLinkSendFileNameBytes, contents.data(), contents.size());
  // The output buffer leaves room for data that does not shrink: 80,000 bytes get 80,000 + 10,000
  // + 4,096 = 94,096.
  SendCompressed(x, whole.get(), size, size + size / 8 + kCompressionSlack);
  x.ReadHead();
}

// Sends the current user's name as little-endian UTF-16 in a field of fixed size. A longer name is
// cut one unit short of the field, which keeps a closing zero.
void SendUserName(Exchange& x) {
  uint8_t payload[kLinkUserNameBytes] = {};
  const std::u16string name = UserName(CurrentUser);
  const size_t units = std::min<size_t>(name.size(), kLinkUserNameBytes / 2 - 1);
  for (size_t i = 0; i < units; ++i) {
    payload[2 * i] = static_cast<uint8_t>(name[i] & 0xFF);
    payload[2 * i + 1] = static_cast<uint8_t>(name[i] >> 8);
  }
  x.Send(payload, sizeof payload);
  x.ReadAck();
}

// "Get Base" and "Get Upated Base": the whole settings record into the mirror.
uint32_t ReadBaseReply(Exchange& x, uint32_t length, const char* memoryText) {
  static_assert(sizeof BaseMirror == kLinkBaseBytes);
  x.ReadExactCompressed(length, kLinkBaseBytes, reinterpret_cast<uint8_t*>(&BaseMirror), nullptr, memoryText);
  // The count is returned, not stored, so that an update can still compare it with the old
  // RtuCount.
  return DeriveRtuCount(BaseMirror);
}

// The payload is a row of 256-byte texts indexed by part, then a flag word. Part 2 starts at byte
// 512 and the flags at 7 * 256 = 1792; the first two texts are not used.
void ApplyStatusbar(const uint8_t* payload) {
  constexpr size_t kTextBytes = 256;
  for (int part = 2; part <= 6; ++part) {
    const uint8_t* p = payload + static_cast<size_t>(part) * kTextBytes;
    std::u16string text;
    for (size_t i = 0; i + 1 < kTextBytes; i += 2) {
      const char16_t c = static_cast<char16_t>(p[i] | (p[i + 1] << 8));
      // A zero unit ends the text. One that fills its block has no zero and stops at 128 units.
      if (c == 0) break;
      text.push_back(c);
    }
    SetStatusBarText(part, text);
    SetStatusBarIcon(part, StatusIconForServerText(part, text));
  }
  const uint32_t flags = GetU32(payload + 7 * kTextBytes);
  if ((flags & 1) != 0 && MainWindow != nullptr) PostMessage(MainWindow, WM_COMMAND, kOpenSystemAlarmCommand, 0);
}

}  // namespace

// Carries out one command on a connected socket and throws on failure. The result depends on the
// command: a row count, a server mask, 1 for several that took in data, otherwise 0. record, where
// used, must be as large as the command's request and, for the IP rows, its reply.
int32_t RunLinkClientExchange(CHttpSocket& socket, int32_t command, const char* name, void* record) {
  Exchange x(socket, command);
  switch (command) {
    case kLinkReadAllRtus: {
      x.Send(nullptr, 0);
      // Length 0: the server's rtu.dat holds no whole record; nothing to copy.
      const uint32_t length = x.ReadHead();
      if (length == 0) return 0;
      uint32_t size = 0;
      const auto data = x.ReadCompressed(length, kLinkRtuFileLimit, &size, x.Name());
      // Whole records only, checked before the copy. Records past the received size keep what the
      // mirror held.
      if (size % kLinkRtuBytes != 0) Fail(x.Name());
      std::memcpy(&RtuMirror[0], data.get(), size);
      return 0;
    }
    case kLinkGetBase:
      x.Send(nullptr, 0);
      RtuCount = ReadBaseReply(x, x.ReadHead(), "Memory Allocation Error");
      return 0;
    case kLinkSendBase:
      SendCompressed(x, &BaseMirror, kLinkBaseBytes, kLinkBaseCapacity);
      x.ReadAck();
      return 0;
    case kLinkSendRtu: {
      // The index is read once, so the range check, the index sent and the record copied all agree
      // even if PendingRtuIndex changes meanwhile.
      const uint32_t index = PendingRtuIndex.load();
      if (index >= kMaxRtus) Fail(x.Name());
      uint8_t whole[kLinkRtuWithIndexBytes];
      std::memcpy(whole, &index, 4);
      std::memcpy(whole + 4, &RtuMirror[index], kLinkRtuBytes);
      SendCompressed(x, whole, sizeof whole, kLinkRtuWithIndexCapacity);
      x.ReadAck();
      return 0;
    }
    case kLinkGetUpdatedRtu: {
      x.Send(nullptr, 0);
      const uint32_t length = x.ReadHead();
      if (length == 0) return 0;
      auto whole = Allocate(kLinkRtuWithIndexBytes);
      if (!whole) Fail(x.Name());
      x.ReadExactCompressed(length, kLinkRtuWithIndexBytes, whole.get());
      const uint32_t index = GetU32(whole.get());
      // The index comes from the reply and addresses the mirror, so it is checked before the copy.
      if (index >= kMaxRtus) Fail(x.Name());
      std::memcpy(&RtuMirror[index], whole.get() + 4, kLinkRtuBytes);
      // The mirror counts from 0 and this call from 1: index 4 is noted as 5.
      NoteRtuActivity(MainWindow, index + 1, &RtuMirror[index]);
      // The open RTU configuration windows and the RTU list reload from the mirror.
      PostRtuConfigReload();
      PostToLinkWindow(LinkWindow::kRtuList, kReloadMessage, 0, 0);
      return 1;
    }
    case kLinkGetMapping: {
      x.Send(nullptr, 0);
      uint8_t mapping[kLinkMappingBytes];
      x.ReadExactCompressed(x.ReadHead(), kLinkMappingBytes, mapping, "Reading Mapping File");
      std::memcpy(SiteMappingMirror.data(), mapping, kLinkMappingBytes);
      return 0;
    }
    case kLinkPoll: {
      // A caller's own record takes precedence over the shared request; the next two commands
      // choose in the same way, and Send Activation falls back to PreparedActivation.
      const void* request = record != nullptr ? record : &SharedPollRequest;
      x.Send(request, sizeof(RemotePollRequest));
      x.ReadAck();
      return 0;
    }
    case kLinkActivate: {
      const void* request = record != nullptr ? record : &SharedActivationRequest;
      x.Send(request, sizeof(RemoteActivationRequest));
      x.ReadAck();
      return 0;
    }
    case kLinkSend: {
      const void* request = record != nullptr ? record : &SharedDataRequest;
      x.Send(request, sizeof(RemoteDataRequest));
      x.ReadAck();
      return 0;
    }
    case kLinkSendActivation: {
      const void* request = record != nullptr ? record : &PreparedActivation;
      x.Send(request, kLinkActivationRecordBytes);
      x.ReadAck();
      return 0;
    }
    case kLinkProgram:
      SendArgument(x);
      x.ReadAck("Sending Program");
      return 0;
    case kLinkGeneralParameters:
    case kLinkClearCounters:
    case kLinkAckSingle:
    case kLinkHotKey:
      SendArgument(x);
      x.ReadAck();
      return 0;
    case kLinkAckAll:
    case kLinkCancelPoll:
      x.Send(nullptr, 0);
      x.ReadAck();
      return 0;
    case kLinkGetUpdatedBase: {
      x.Send(nullptr, 0);
      const uint32_t length = x.ReadHead();
      if (length == 0) return 0;
      const uint32_t count = ReadBaseReply(x, length, x.Name());
      // Must come before RtuCount is overwritten, or growth could no longer be seen: 10 held and
      // 12 received sets the flag, 12 and 10 does not.
      if (count > RtuCount) RtuCountGrew = 1;
      RtuCount = count;
      // An open System Setup shows the new record; the map repaints.
      if (!RefreshSettingsWindows()) PostToLinkWindow(LinkWindow::kSiteMap, WM_COMMAND, kMapRedrawCommand, 0);
      return 1;
    }
    case kLinkGetAlarm: {
      x.Send(nullptr, 0);
      // Length 0: the server's system log is empty, and so is the mirror.
      const uint32_t length = x.ReadHead();
      uint32_t size = 0;
      std::unique_ptr<uint8_t[]> data;
      if (length != 0) data = x.ReadCompressed(length, kLinkSystemLogLimit, &size, "Get Alarm Data");
      if (size % kLinkSystemLogRecordBytes != 0) Fail("Get Alarm Data");
      if (size != 0) std::memcpy(AlarmLogMirror, data.get(), size);
      // Clears the rest of the mirror, so records of an earlier, longer log do not remain behind
      // the new ones. With an empty reply this clears all of it.
      std::memset(reinterpret_cast<uint8_t*>(AlarmLogMirror) + size, 0, sizeof AlarmLogMirror - size);
      return 0;
    }
    case kLinkGetUpdatedAlarm: {
      x.Send(nullptr, 0);
      const uint32_t length = x.ReadHead();
      if (length == 0) return 0;
      uint32_t size = 0;
      const auto data = x.ReadCompressed(length, 4 + kLinkSystemLogLimit, &size, "Get Alarm Data");
      // The payload is a 4-byte start position and then whole records; 4 bytes alone are valid and
      // carry no record.
      if (size < 4 || (size - 4) % kLinkSystemLogRecordBytes != 0) Fail("Get Alarm Data");
      const uint32_t position = GetU32(data.get());
      // A position past the mirror copies nothing.
      if (position < kAlarmLogMirrorRecords) {
        // Cut to the room left in the mirror: at 2 records before the end, a reply of 5 copies 2.
        const uint32_t records = std::min((size - 4) / kLinkSystemLogRecordBytes, kAlarmLogMirrorRecords - position);
        uint8_t* mirror = reinterpret_cast<uint8_t*>(AlarmLogMirror);
        std::memcpy(mirror + static_cast<size_t>(position) * kLinkSystemLogRecordBytes, data.get() + 4,
                    static_cast<size_t>(records) * kLinkSystemLogRecordBytes);
        const uint32_t end = position + records;
        // Zeroes the first byte of the record after the last one copied, unless the copy reached
        // the end of the mirror.
        if (end < kAlarmLogMirrorRecords) mirror[static_cast<size_t>(end) * kLinkSystemLogRecordBytes] = 0;
      }
      if (HWND window = SystemLogWindow.load()) PostMessage(window, kReloadMessage, 0, 0);
      return 0;
    }
    case kLinkGetHistory: {
      SendArgument(x);
      const uint32_t length = x.ReadHead(kLinkHistoryTimeoutSeconds);
      if (length == 0) return 0;
      uint32_t size = 0;
      const auto data = x.ReadCompressed(length, kLinkHistoryLimit, &size, "Get Alarm Data");
      // The reply must fit the buffer the caller provided before asking; a missing buffer fails
      // only here, once the reply has been read.
      if (HistoryBuffer == nullptr || size > HistoryBufferBytes) Fail("Get Alarm Data");
      std::memcpy(HistoryBuffer, data.get(), size);
      // A size that is not a whole number of records gives a count of 0, though the bytes have
      // been copied.
      HistoryRecordCount = size % kLinkSystemLogRecordBytes == 0 ? size / kLinkSystemLogRecordBytes : 0;
      return 0;
    }
    case kLinkGetUsers: {
      x.Send(nullptr, 0);
      // Length 0: the server's users file holds no account.
      const uint32_t length = x.ReadHead();
      uint32_t size = 0;
      std::unique_ptr<uint8_t[]> data;
      if (length != 0) data = x.ReadCompressed(length, kLinkUsersLimit, &size, x.Name(), "Reading Users");
      // Checked before the mirror is cleared, so a malformed reply leaves the earlier accounts in
      // place.
      if (size % kLinkUserRecordBytes != 0 || size / kLinkUserRecordBytes > kUserRecordCount) Fail(x.Name());
      std::memset(UsersMirror, 0, sizeof UsersMirror);
      if (size != 0) std::memcpy(UsersMirror, data.get(), size);
      UsersMirrorBytes = size;
      return 0;
    }
    case kLinkGetVoice: {
      x.Send(nullptr, 0);
      uint32_t size = 0;
      const auto data = x.ReadCompressed(x.ReadHead(), kLinkVoiceLimit, &size, x.Name());
      // A list that fills the whole limit is not taken over, and the mirror keeps its earlier
      // contents. An empty reply already failed in ReadCompressed.
      if (size < kLinkVoiceLimit) {
        std::memset(VoiceListMirror, 0, sizeof VoiceListMirror);
        std::memcpy(VoiceListMirror, data.get(), size);
      }
      return 0;
    }
    case kLinkGetFile:
      return GetFile(x, name);
    case kLinkLogIn:
    case kLinkLogOut:
      SendUserName(x);
      return 0;
    case kLinkGetActivationTime: {
      x.Send(nullptr, 0);
      uint8_t times[kLinkActivationTimeBytes];
      x.ReadExactCompressed(x.ReadHead(), kLinkActivationTimeBytes, times);
      constexpr size_t kTimesBytes = 512 * sizeof(SYSTEMTIME);
      // Taken only after the reply is complete, so other users of the image do not wait on the
      // network. Both copies stay under it, so times and codes change together.
      platform::CriticalSectionLock lock(LastActivationLock);
      std::memcpy(LastActivationImage + kLastActivationRtuTimes, times, kTimesBytes);
      std::memcpy(LastActivationImage + kLastActivationCodes, times + kTimesBytes, 512);
      return 0;
    }
    case kLinkPollAll:
      x.Send(nullptr, 0);
      x.ReadHead();
      return 0;
    case kLinkSendFile:
      SendFile(x, name);
      return 0;
    case kLinkGetDelta: {
      x.Send(nullptr, 0);
      uint8_t word[kLinkDeltaBytes];
      x.ReadFixed(word, sizeof word);
      // The low byte comes first: bytes 02 01 are 0x0102, and with 0x0001 already held the result
      // is 0x0103.
      ClientChangeBits = static_cast<uint16_t>(ClientChangeBits | word[0] | (word[1] << 8));
      return 1;
    }
    case kLinkGetStatusbar: {
      x.Send(nullptr, 0);
      uint8_t payload[kLinkStatusbarBytes];
      x.ReadFixed(payload, sizeof payload);
      ApplyStatusbar(payload);
      return 0;
    }
    case kLinkGetNq: {
      x.Send(nullptr, 0);
      uint8_t table[kLinkNqBytes];
      x.ReadExactCompressed(x.ReadHead(), kLinkNqBytes, table, "get nq");
      uint8_t held[kLinkNqBytes];
      CopyXmlConsoleStates(held);
      // The table is taken over and the list told to reload only when something differs, so
      // unchanged replies cause no repaint.
      if (std::memcmp(table, held, kLinkNqBytes) != 0) {
        // The peer states the list and pane 4 show follow the server's.
        static_assert(kLinkNqBytes == kPeerStateTableBytes);
        TakePeerStationTable(table, kLinkNqBytes);
        PostToLinkWindow(LinkWindow::kRemoteStationList, kReloadMessage, 0, 0);
      }
      return 0;
    }
    case kLinkIpServerRow: {
      if (record == nullptr) Fail(x.Name());
      x.Send(record, kLinkIpServerRowBytes);
      uint8_t reply[kLinkIpServerRowBytes];
      x.ReadFixed(reply, sizeof reply);
      // record is both request and answer. The reply is read into a local first, so a failed read
      // leaves the caller's row as it was.
      std::memcpy(record, reply, sizeof reply);
      return 1;
    }
    case kLinkGetIpConnection: {
      x.Send(nullptr, 0);
      LinkIpConnectionRecord links[2];
      x.ReadFixed(links, sizeof links);
      for (int i = 0; i < 2; ++i) {
        ClientIpConnections[i] = links[i];
        // The state is also copied to IpLinkState, so code that looks there sees the server
        // station's links.
        IpLinkState[i] = static_cast<int32_t>(links[i].state);
      }
      return 1;
    }
    case kLinkIpClientRows: {
      if (record == nullptr) Fail(x.Name());
      x.Send(record, kLinkIpClientRowBytes);
      const uint32_t length = x.ReadHead();
      const uint32_t rows = length / kLinkIpClientRowBytes;
      // The server sends up to the 1,000 rows the caller's buffer holds.
      if (length % kLinkIpClientRowBytes != 0 || rows > kLinkIpClientRowsMax) Fail(x.Name());
      if (length != 0 &&
          socket.ReadBytes(record, static_cast<int32_t>(length), kLinkTimeoutSeconds) != static_cast<int32_t>(length)) {
        Fail(x.Name());
      }
      return static_cast<int32_t>(rows);
    }
    case kLinkSendServerList:
      if (record == nullptr) Fail(x.Name());
      x.Send(record, kLinkServerListBytes);
      // Reading the head is the whole confirmation: a wrong code throws, and no payload is read.
      x.ReadHead();
      return 0;
    case kLinkReconnect:
      if (record == nullptr) Fail(x.Name());
      x.Send(record, kLinkReconnectBytes);
      x.ReadHead();
      return 0;
    case kLinkAckServerList: {
      x.Send(nullptr, 0);
      uint8_t mask[kLinkAckServerListBytes];
      x.ReadFixed(mask, sizeof mask);
      // The server bits are returned as the result, so 0 can mean an empty mask as well as a
      // failed request; LinkErrorFlag tells which.
      return static_cast<int32_t>(GetU32(mask));
    }
    default:
      return 0;  // not a command of the link: nothing is sent
  }
}

namespace {

// One connection, one command; throws.
int32_t RequestOnce(int32_t command, const char* name, void* record) {
  CHttpSocket socket;
  try {
    CSocketAddress address;
    const uint16_t testPort = g_testPort.load();
    // The name is resolved for every request, so a changed ClientServerName takes effect with the
    // next one.
    CBlockingSocket::GetHostByName(&address, ClientServerName, testPort != 0 ? testPort : kLinkPort);
    socket.Create(SOCK_STREAM);
    socket.Connect(address, kLinkConnectTimeoutSeconds);
    const int32_t result = RunLinkClientExchange(socket, command, name, record);
    socket.Close();
    return result;
  } catch (const CBlockingSocketException&) {
    try {
      // Closing may throw too. That second error is swallowed so that the rethrow below passes on
      // the first one with its type, which LinkClientRequest needs to recognise a refusal.
      socket.Close();
    } catch (const CBlockingSocketException&) {
    }
    throw;
  }
}

}  // namespace

// The entry point for link commands. Socket and reply failures do not leave it: they become result
// 0, LinkErrorFlag, LinkErrorText and a log line.
int32_t LinkClientRequest(int32_t command, const char* name, void* record) {
  int32_t result = 0;
  try {
    try {
      result = RequestOnce(command, name, record);
    } catch (const LinkReplyException& e) {
      // A restarted server knows no user for this station: log in once and
      // ask again.
      if (!e.Refused() || command == kLinkLogIn || command == kLinkLogOut) throw;
      RequestOnce(kLinkLogIn, nullptr, nullptr);
      // Each step opens its own connection. A failed log in or a second refusal goes to the outer
      // handler, so there is no third attempt.
      result = RequestOnce(command, name, record);
    }
  } catch (const CBlockingSocketException& e) {
    result = 0;
    LinkErrorFlag = 1;
    char message[100] = {};
    e.GetErrorMessage(message, sizeof message);
    std::memcpy(LinkErrorText, message, sizeof LinkErrorText);
    char line[160];
    const int n = std::snprintf(line, sizeof line, "%d-%s", command, message);
    // snprintf returns the length it wanted, which may exceed the buffer or be negative, so the
    // length passed on is held between 0 and 159.
    LogLinkTraffic(line, static_cast<size_t>(std::clamp(n, 0, static_cast<int>(sizeof line) - 1)));
  }
  return result;
}

// Commands issued through the link command handler reach this client only after this call.
void InstallLinkClient() { SetLinkCommandHandler(&LinkClientRequest); }

void SetLinkClientPortForTest(uint16_t port) { g_testPort = port; }
