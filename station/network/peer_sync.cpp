#include "station/network/peer_sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/compression.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "station/activation/activation_record.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/error_log.h"
#include "station/core/missing_service.h"
#include "station/core/record_files.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/core/ui_strings.h"
#include "station/core/zone_record.h"
#include "station/link/link_frame.h"
#include "station/logs/system_log.h"
#include "station/network/ip_link.h"
#include "station/network/remote_requests.h"
#include "station/rtuconfig/rtu_file_sync.h"
#include "station/rtuconfig/rtu_windows.h"

namespace {

constexpr int kTextRemoteVrntSync = 3;
constexpr uint32_t kHeadSize = sizeof(SyncFileHeader);
constexpr uint32_t kBufferSlack = 4133;
constexpr uint32_t kFirstPeer = 900;
constexpr uint32_t kLastPeer = 998;  // 999 is not a destination
constexpr uint32_t kHotKeyFileSize = kHotKeyCount * kActivationRecordSize;
constexpr uint32_t kZoneFileSize = kZoneCount * sizeof(ZoneRecord);
static_assert(kHotKeyFileSize == 3718400);
static_assert(kZoneFileSize == 126819);

// The proposed client URL of the REST settings, written when the local file
// has no [rest] uri_client.
constexpr const char* kDefaultClientUri = "http://127.0.0.1:41288/api/varnettapi/genericpost";

const PeerSyncHooks* g_hooks = nullptr;

void LogCode(const char* format, unsigned code) {
  char text[64];
  std::snprintf(text, sizeof text, format, code);
  LOG_ERROR(text);
}
void LogFileError(int error) { LogCode("file error 0x%x\n", static_cast<unsigned>(error)); }
void LogMallocError() { LogCode("malloc error 0x%x\n", static_cast<unsigned>(ENOMEM)); }

// The shell's tone output; a station without the shell's hooks sounds none.
void Beep() {
  if (g_hooks != nullptr && g_hooks->beep != nullptr) g_hooks->beep();
}
void ReloadIniSettings() {
  if (g_hooks != nullptr && g_hooks->reloadIniSettings != nullptr) {
    g_hooks->reloadIniSettings();
  } else {
    LogMissingService("LoadIniSettings");
  }
}

std::u16string Wide(std::string_view text) { return platform::Cp1252ToU16(text); }
std::u16string SyncText() { return std::u16string(u_strings[kTextRemoteVrntSync]); }

std::string DataFile(std::string_view name) { return platform::ResolveDataPath(DataFolder, name); }

uint32_t OwnNumber(const BaseRecord& settings) {
  return static_cast<uint32_t>(
      platform::ParseInt(platform::FieldText(settings.ownStationNumberText, sizeof settings.ownStationNumberText)));
}

// A name the head can carry: no folder, no drive, not "." or "..".
bool IsPlainName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("/\\:") == std::string_view::npos;
}

// The names this station takes, as the head carries them (cut to 20).
std::string HeadName(std::string_view name) { return std::string(name.substr(0, sizeof(SyncFileHeader::fileName))); }

// The canonical spelling of a received name, or "" when this station does
// not take it: the two file groups, and its own maps' bitmaps.
std::string AcceptedName(std::string_view received) {
  for (const auto* group : {&SystemConfigurationFiles(), &RtuConfigurationFiles()}) {
    for (const std::string& name : *group) {
      if (platform::EqualsNoCase(HeadName(name), received)) return HeadName(name);
    }
  }
  for (const std::string& name : MapFiles()) {
    if (platform::EqualsNoCase(HeadName(name), received)) return HeadName(name);
  }
  return {};
}

// The bytes of a file as one string; false when it cannot be read.
bool ReadFileBytes(const std::string& path, std::string& out, int& error) {
  errno = 0;
  if (platform::ReadWholeFile(path, out)) return true;
  error = errno != 0 ? errno : ENOENT;
  return false;
}

// Replaces the file whole; logs and returns false when it cannot be written
// (the old file stays).
bool ReplaceFile(const std::string& name, std::string_view data) {
  errno = 0;
  if (platform::WriteFileAtomic(DataFile(name), data)) return true;
  LogFileError(errno != 0 ? errno : EIO);
  return false;
}

// Where the expansion starts in its buffer: the file after the head lies
// at a 16-byte boundary, as a record of its own would.
constexpr uint32_t kExpansionStart = (16 - kHeadSize % 16) % 16;
// Messages up to this size (with the start) expand into a buffer each
// receiving thread keeps: the settings record and the hot keys arrive again
// and again, and a fresh buffer of their size costs its page faults each time.
constexpr uint32_t kKeptExpansion = 4u << 20;
static_assert(kHeadSize + kBaseRecordSize + kExpansionStart <= kKeptExpansion);
static_assert(kHeadSize + kHotKeyFileSize + kExpansionStart <= kKeptExpansion);

// The thread's kept buffer; whether it holds the message being handled (a
// message handled within another's handling expands into one of its own),
// and how much of it that message may have written.
thread_local std::unique_ptr<uint8_t[]> kept;
thread_local bool keptInUse = false;
thread_local uint32_t keptWritten = 0;

// Gives the kept buffer back once its message is handled, wiped: the files
// received (the settings record, varnett.ini) do not outlive their handling in it.
struct KeptExpansionRelease {
  bool inUseBefore;
  ~KeptExpansionRelease() {
    if (!inUseBefore && keptInUse) std::memset(kept.get(), 0, keptWritten);
    keptInUse = inUseBefore;
  }
};

// Expands a message, its length counted first (without writing) and at most
// the cap, into the thread's kept buffer or, when larger, one of its own
// (owned); the expansion starts at kExpansionStart of the buffer returned.
// Null when the message does not expand or no buffer can be had (allocFailed).
uint8_t* Expand(const uint8_t* message, uint32_t length, std::unique_ptr<uint8_t[]>& owned, uint32_t& expanded,
                bool& allocFailed) {
  expanded = 0;
  allocFailed = false;
  const uint32_t needed = platform::ExpandedLength(message, length, kSyncExpandLimit);
  if (needed == 0) return nullptr;
  uint8_t* buffer = nullptr;
  if (kExpansionStart + needed <= kKeptExpansion && !keptInUse) {
    if (kept == nullptr) kept.reset(new (std::nothrow) uint8_t[kKeptExpansion]);
    buffer = kept.get();
    keptInUse = buffer != nullptr;
    keptWritten = kExpansionStart + needed;
  } else {
    owned.reset(new (std::nothrow) uint8_t[kExpansionStart + needed]);
    buffer = owned.get();
  }
  if (buffer == nullptr) {
    allocFailed = true;
    return nullptr;
  }
  expanded = platform::DecompressBuffer(message, buffer + kExpansionStart, length, needed);
  return expanded == 0 ? nullptr : buffer;
}

// ---- base.dat ----

template <typename T>
void KeepField(T& merged, const T& local) {
  std::memcpy(&merged, &local, sizeof(T));
}

// The received record with this station's own fields kept.
void KeepLocalFields(BaseRecord& m, const BaseRecord& l, bool fromKeyPeer) {
  KeepField(m.voiceRepeater, l.voiceRepeater);
  KeepField(m.forwardVoice, l.forwardVoice);
  KeepField(m.continuousPolling, l.continuousPolling);
  KeepField(m.quietTestPolling, l.quietTestPolling);
  KeepField(m.ownStationNumberText, l.ownStationNumberText);
  KeepField(m.enableServer, l.enableServer);  // whether this station serves client stations
  KeepField(m.rtuPollIntervalText, l.rtuPollIntervalText);
  KeepField(m.repeaterPollIntervalText, l.repeaterPollIntervalText);
  KeepField(m.serverAddressText, l.serverAddressText);
  KeepField(m.typeOfService, l.typeOfService);
  // The mass-notification server block, 2125432 .. 2126200.
  std::memcpy(&m.massNotificationMode, &l.massNotificationMode,
              offsetof(BaseRecord, smtpUser) - offsetof(BaseRecord, massNotificationMode));
  // The station name up to and including its NUL.
  const size_t nameLength = strnlen(l.stationName, sizeof l.stationName);
  std::memcpy(m.stationName, l.stationName, nameLength < sizeof l.stationName ? nameLength + 1 : nameLength);
  KeepField(m.reserved2254980, l.reserved2254980);
  KeepField(m.reserved2255008, l.reserved2255008);
  // Each daily poll whole, its time and its enabled word.
  KeepField(m.autoPollTimes, l.autoPollTimes);
  KeepField(m.syncAllowed, l.syncAllowed);
  KeepField(m.reserved2260004, l.reserved2260004);
  KeepField(m.reserved2260008, l.reserved2260008);
  KeepField(m.ipServerKind, l.ipServerKind);
  KeepField(m.forwardAllCallZone, l.forwardAllCallZone);
  KeepField(m.forwardIndividual, l.forwardIndividual);
  KeepField(m.holdOffMs, l.holdOffMs);
  // The older client texts belong to this station's access list.
  KeepField(m.legacyClientPasswords, l.legacyClientPasswords);
  KeepField(m.legacyClientAddresses, l.legacyClientAddresses);
  // Key material only from a configured peer.
  if (!fromKeyPeer) {
    KeepField(m.securityCode, l.securityCode);
    KeepField(m.legacyLinkKey, l.legacyLinkKey);
  }
  // A password the sender sealed under its own key cannot be read here: the
  // station keeps its own.
  for (SettingsSecret which : {SettingsSecret::kPagerPassword, SettingsSecret::kMassNotificationPassword,
                               SettingsSecret::kSmtpPassword, SettingsSecret::kSdsPassword}) {
    std::string plain;
    const bool readable = ReadSettingsSecret(m, which, plain);
    std::fill(plain.begin(), plain.end(), '\0');
    if (readable) continue;
    switch (which) {
      case SettingsSecret::kPagerPassword: KeepField(m.pagerPassword, l.pagerPassword); break;
      case SettingsSecret::kMassNotificationPassword:
        KeepField(m.massNotificationPassword, l.massNotificationPassword);
        break;
      case SettingsSecret::kSmtpPassword: KeepField(m.smtpPassword, l.smtpPassword); break;
      case SettingsSecret::kSdsPassword: KeepField(m.sdsPassword, l.sdsPassword); break;
    }
  }
}

// The received record is merged where it was expanded (the expansion is this
// message's own until it is handled, and the record lies at a 16-byte
// boundary in it).
void MergeBase(uint8_t* data, uint32_t size, uint32_t sender) {
  if (size != kBaseRecordSize || ActiveSettings == nullptr) return;
  // The station's own record, read into a buffer the thread keeps: a 2.4 MB
  // block made anew at every merge costs its mapping and page faults.
  thread_local std::unique_ptr<BaseRecord> local;
  if (local == nullptr) local.reset(new (std::nothrow) BaseRecord);
  if (local == nullptr) {
    LogMallocError();
    return;
  }
  BaseRecord* localPtr = local.get();
  errno = 0;
  if (read_base(&localPtr) != kBaseRecordSize) {
    LogFileError(errno != 0 ? errno : EIO);
    return;
  }
  BaseRecord* merged = reinterpret_cast<BaseRecord*>(data);
  KeepLocalFields(*merged, *localPtr, IsSyncKeyPeer(sender));
  // base.dat is replaced whole; when it cannot be, nothing of the record is taken.
  BaseRecord* toWrite = merged;
  errno = 0;
  if (write_base(&toWrite) != kBaseRecordSize) {
    LogFileError(errno != 0 ? errno : EIO);
    return;
  }
  {
    platform::CriticalSectionLock hold(ActiveSettingsLock);
    std::memcpy(ActiveSettings, merged, kBaseRecordSize);
  }
  Beep();
  BaseRecord& s = *ActiveSettings;
  const SettingsUpdateHooks* hooks = SettingsUpdateHooksInUse();
  if (hooks != nullptr && hooks->takePollingValues != nullptr) hooks->takePollingValues(s);
  RtuCount = DeriveRtuCount(s);
  GroupAddressBase = DeriveGroupAddressBase(s);
  LoadOwnStationNumber();
  // The older daily times already passed today are marked done; the daily
  // polls the scheduler runs stay this station's own.
  MarkPassedLegacyPollTimes(s);
  SyncRtuFile();
  if (hooks != nullptr && hooks->refreshSettingsWindows != nullptr) hooks->refreshSettingsWindows();
}

// ---- varnett.ini ----

struct KeptSetting {
  const char* section;
  const char* key;
  const char* def;
};
// The settings of this station's own that a received varnett.ini does not
// change, in the order they are written back.
constexpr KeptSetting kKeptSettings[] = {
    {"rest", "securitycode", ""},    {"rest", "ossaryid", ""},        {"rest", "server", "disabled"},
    {"rest", "ssl", "disabled"},     {"rest", "port", ""},            {"rest", "uri", ""},
    {"rest", "username", ""},        {"rest", "password", ""},        {"rest", "client", "disabled"},
    {"rest", "client_mode", "jwt"},  {"rest", "rtu_status", "disabled"}, {"rest", "uri_client", kDefaultClientUri},
    {"rest", "username_client", ""}, {"rest", "password_client", ""}, {"rest", "loggingMode", "0"},
    {"system", "latitude", ""},      {"system", "longitude", ""},     {"system", "forward_incoming", "0"},
    {"skywave", "accessID", ""},     {"skywave", "password", ""},     {"system", "DisablePolling", "false"},
};
// The link keys: taken only from a configured peer.
constexpr KeptSetting kKeySettings[] = {
    {"encryption", "key", nullptr}, {"encryption", "key_previous", nullptr}, {"encryption", "mode", nullptr}};

std::u16string U16(const char* text) { return platform::Cp1252ToU16(text != nullptr ? text : ""); }

// One temporary name per thread (a thread merges one file at a time): a name
// that never came again left its parse and its lock behind in the ini layer's
// tables, which keep them by path, at every received varnett.ini.
std::string TempBeside(const std::string& name) {
  return platform::JoinPath(DataFolder, "." + name + "." + std::to_string(getpid()) + "." +
                                            std::to_string(gettid()) + ".tmp");
}

void MergeIni(const uint8_t* data, uint32_t size, uint32_t sender) {
  const std::string ini = DataFile("varnett.ini");
  const std::string backup = DataFile("varnett.bak");
  std::string current;
  int error = 0;
  if (!ReadFileBytes(ini, current, error)) {
    LogFileError(error);
    return;
  }
  if (!ReplaceFile("varnett.bak", current)) return;
  // The received file is fixed in a temporary file, which then replaces
  // varnett.ini in one rename: a failure on the way keeps the old file.
  const std::string temp = TempBeside("varnett.ini");
  errno = 0;
  bool ok = platform::WriteFileAtomic(temp, std::string_view(reinterpret_cast<const char*>(data), size));
  if (!ok) LogFileError(errno != 0 ? errno : EIO);
  if (ok) {
    // The protected settings sealed and the kept ones put back in one rewrite
    // of the received file. Neither it nor the backup changes before that
    // write, so both are looked at once for all their reads.
    platform::IniEdit edit;
    auto keep = [&](const KeptSetting& k) {
      char value[256] = {};
      const bool present = platform::GetIniString(k.section, k.key, "\x01", value, sizeof value, backup) != 1 ||
                           value[0] != '\x01';
      if (present) {
        edit.Set(U16(k.section), U16(k.key), U16(value));
      } else if (k.def != nullptr) {
        edit.Set(U16(k.section), U16(k.key), U16(k.def));
      } else {
        edit.DeleteKey(U16(k.section), U16(k.key));
      }
      std::memset(value, 0, sizeof value);
    };
    {
      platform::IniReadScope once;
      AddReceivedSettingsSealing(temp, backup, edit);
      for (const KeptSetting& k : kKeptSettings) keep(k);
      if (!IsSyncKeyPeer(sender)) {
        for (const KeptSetting& k : kKeySettings) keep(k);
      }
    }
    ok = platform::WriteIniEdit(edit, temp);
    if (!ok) LogFileError(EIO);
  }
  if (ok && std::rename(temp.c_str(), ini.c_str()) != 0) {
    LogFileError(errno);
    ok = false;
  }
  if (!ok) {
    platform::DeleteFile(temp);
    platform::DeleteFile(backup);
    return;
  }
  errno = 0;
  if (!platform::DeleteFile(backup)) LogFileError(errno != 0 ? errno : EIO);
  Beep();
  ReloadIniSettings();
}

// ---- the other files ----

void TakeRtuFile(const uint8_t* data, uint32_t size) {
  if (static_cast<uint64_t>(size) != static_cast<uint64_t>(RtuCount) * kRtuRecordSize) return;
  {
    platform::CriticalSectionLock hold(RtuFileLock);
    if (!ReplaceFile("rtu.dat", std::string_view(reinterpret_cast<const char*>(data), size))) return;
  }
  PostRtuConfigReload();
  Beep();
}

void TakeHotKeyFile(const uint8_t* data, uint32_t size) {
  if (size != kHotKeyFileSize) return;
  platform::CriticalSectionLock hold(HotKeyTableLock);
  if (!ReplaceFile("hotkey.dat", std::string_view(reinterpret_cast<const char*>(data), size))) return;
  std::memcpy(HotKeyTable, data, size);
  Beep();
}

void TakeZoneFile(const uint8_t* data, uint32_t size) {
  if (size != kZoneFileSize) return;
  platform::CriticalSectionLock hold(ZoneTableLock);
  if (!ReplaceFile("zone.dat", std::string_view(reinterpret_cast<const char*>(data), size))) return;
  std::memcpy(ZoneTable, data, size);
  Beep();
}

}  // namespace

const std::vector<std::string>& SystemConfigurationFiles() {
  static const std::vector<std::string> files{"base.dat",           "tts.txt",         "voice.txt",   "hotkey.dat",
                                              "zone.dat",           "mapping.dat",     "ActivationMenu.ini",
                                              "alertassist.ini",    "varnett.ini",     "templates.dat"};
  return files;
}

const std::vector<std::string>& RtuConfigurationFiles() {
  static const std::vector<std::string> files{"rtu.dat", "rtu.ini", "rtu_config.ini", "orvalent.ini"};
  return files;
}

std::vector<std::string> MapFiles() {
  std::vector<std::string> files;
  if (ActiveSettings == nullptr) return files;
  for (const auto& field : ActiveSettings->mapNames) {
    const std::string name = platform::FieldText(field, sizeof field);
    if (name.empty()) break;
    files.push_back(name + ".bmp");
  }
  return files;
}

bool IsSyncKeyPeer(uint32_t station) {
  if (ActiveSettings == nullptr) return false;
  const BaseRecord& s = *ActiveSettings;
  bool listInUse = false;
  for (uint32_t c = 0; c < kChannelCount; ++c) {
    if (s.channels[c].mode == kChannelNq4100Ip && s.nqPeer[c] + kFirstPeer == station) return true;
    if (s.channels[c].mode == kChannelNq4100IpRouted) listInUse = true;
  }
  if (!listInUse) return false;
  for (const RemoteStation& peer : s.remoteStations) {
    if (peer.stationNumber == 0) break;
    if (peer.stationNumber == station) return true;
  }
  return false;
}

void SetPeerSyncHooks(const PeerSyncHooks* hooks) { g_hooks = hooks; }

int32_t SendSyncFile(const char* fileName, int32_t flag) {
  if (fileName == nullptr || ActiveSettings == nullptr) return 0;
  const BaseRecord& s = *ActiveSettings;
  // 1: the head.
  SyncFileHeader head{};
  std::memcpy(head.mark, "FILE_HEADER", 12);
  // The head is zeroed: a shorter name stays NUL-padded, a longer one is cut to the field without a NUL.
  std::memcpy(head.fileName, fileName, strnlen(fileName, sizeof head.fileName));
  std::memcpy(head.senderNumber, s.ownStationNumberText, sizeof head.senderNumber);
  head.flag = static_cast<uint8_t>(flag);
  // 2: the file, opened for reading only.
  const std::string path = DataFile(fileName);
  const int fd = IsPlainName(fileName) ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    LogFileError(fd < 0 ? (IsPlainName(fileName) ? errno : ENOENT) : EISDIR);
    if (fd >= 0) ::close(fd);
    return 0;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // 3: the buffers.
  if (st.st_size > static_cast<off_t>((UINT32_MAX - 2 * kBufferSlack) / 2)) return 0;
  const auto size = static_cast<uint32_t>(st.st_size);
  const uint32_t plainCapacity = size + kBufferSlack;
  const uint32_t packedCapacity = 2 * size + kBufferSlack;
  std::unique_ptr<uint8_t[]> plain(new (std::nothrow) uint8_t[plainCapacity]);
  std::unique_ptr<uint8_t[]> packed(new (std::nothrow) uint8_t[packedCapacity]);
  if (plain == nullptr || packed == nullptr) return 0;
  // 4: every peer number but this station's and the controller peers over IP.
  std::memset(IpFileDestinations, 0, sizeof IpFileDestinations);
  const uint32_t own = OwnNumber(s);
  uint32_t count = 0;
  for (uint32_t station = kFirstPeer; station <= kLastPeer; ++station) {
    if (station == own) continue;
    bool controllerPeer = false;
    for (uint32_t c = 0; c < kChannelCount; ++c) {
      if (s.channels[c].mode == kChannelNq4100Ip && s.nqPeer[c] + kFirstPeer == station) controllerPeer = true;
    }
    if (!controllerPeer) IpFileDestinations[count++] = static_cast<uint16_t>(station);
  }
  // 5: head and file, compressed, to each link window that exists.
  std::memcpy(plain.get(), &head, kHeadSize);
  uint32_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, plain.get() + kHeadSize + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<uint32_t>(n);
  }
  if (got == size) {
    const uint32_t packedLength = platform::CompressBuffer(plain.get(), packed.get(), kHeadSize + size, packedCapacity);
    if (packedLength > 0) {
      for (uint32_t link = 0; link < 2; ++link) {
        if (HWND w = IpLinks[link].window) {
          SendMessage(w, kIpLinkSendFile, reinterpret_cast<WPARAM>(packed.get()), static_cast<LPARAM>(packedLength));
        }
      }
    }
  }
  // 6.
  WriteSystemLog(1, 0, platform::FormatW(u"Tx %s %s", SyncText(), Wide(fileName)).c_str());
  return 1;
}

void ReceiveSyncFile(const uint8_t* message, uint32_t length) {
  // 1.
  if (ActiveSettings == nullptr || ActiveSettings->syncAllowed == 0 || message == nullptr || length == 0) return;
  // 2-3.
  uint32_t expanded = 0;
  bool allocFailed = false;
  std::unique_ptr<uint8_t[]> owned;
  const KeptExpansionRelease release{keptInUse};
  uint8_t* const buffer = Expand(message, length, owned, expanded, allocFailed);
  if (allocFailed) {
    LogMallocError();
    return;
  }
  if (buffer == nullptr || expanded < kHeadSize) return;
  SyncFileHeader head;
  std::memcpy(&head, buffer + kExpansionStart, kHeadSize);
  uint8_t* data = buffer + kExpansionStart + kHeadSize;
  const uint32_t size = expanded - kHeadSize;
  // 4: this station's own message coming back.
  const std::string sender = platform::FieldText(head.senderNumber, sizeof head.senderNumber);
  if (sender == platform::FieldText(ActiveSettings->ownStationNumberText, sizeof ActiveSettings->ownStationNumberText))
    return;
  // 5. The sender's number is what the head says: nothing checks it, so it
  // only decides what is never trusted from others (the key material).
  const uint32_t senderNumber = static_cast<uint32_t>(platform::ParseInt(sender));
  const std::string received = platform::FieldText(head.fileName, sizeof head.fileName);
  WriteSystemLog(1, 0,
                 platform::FormatW(u"Rx %s %03d %s", SyncText(), static_cast<int>(senderNumber), Wide(received)).c_str());
  // 6.
  const std::string name = IsPlainName(received) ? AcceptedName(received) : std::string();
  if (name.empty()) {
    std::string shown = received;
    for (char& c : shown) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    LOG_ERROR(("received file ignored: not a file this station takes: " + shown).c_str());
    return;
  }
  if (platform::EqualsNoCase(name, "base.dat")) {
    MergeBase(data, size, senderNumber);
  } else if (platform::EqualsNoCase(name, "rtu.dat")) {
    TakeRtuFile(data, size);
  } else if (platform::EqualsNoCase(name, "hotkey.dat")) {
    TakeHotKeyFile(data, size);
  } else if (platform::EqualsNoCase(name, "zone.dat")) {
    TakeZoneFile(data, size);
  } else if (platform::EqualsNoCase(name, "varnett.ini")) {
    MergeIni(data, size, senderNumber);
  } else if (ReplaceFile(name, std::string_view(reinterpret_cast<const char*>(data), size))) {
    Beep();
  }
}
