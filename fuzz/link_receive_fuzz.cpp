// The receive path of the RTU link on outside input: bytes of any length and
// content go through the receive ring, the frame scanner, the decoder and the
// reply handling of a small server station. Nothing may crash or write past a
// buffer, and a frame that fails its CRC or its security code changes no RTU
// record.
//
// The first input byte chooses the road: even, the bytes are appended to the
// ring of a serial channel (enciphered with the legacy key, as received) and
// the receive ticks scan them; odd, they are handed whole to the frame
// handling of a satellite channel, which does not decipher, so that inputs
// with a valid CRC reach the decoder and the handlers. With bit 1 set, a poll
// of the RTU that bits 2..5 name is sent first and waits for its reply, so
// that acknowledgements and status replies meet a waiting command. With bits
// 0 and 6 set, the body (often another station's frame) arrives instead on an
// IP server channel, enciphered, where station commands are forwarded to the
// station's own channels. With bits 4 to 7 all set (one input in 16), the
// next 44 bytes are a key broadcast of key peer 905 (bit 0 of the 45th byte
// stamps the guard and the time, so that it may be taken); the station's key
// set is put back after every input. A taken broadcast writes the 2.4 MB
// settings record, and the road's few checks need no larger share of the
// inputs. The system log is emptied every few inputs (fuzz_station::EmptyLog),
// so that its pairing reads stay short.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_station.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/link/link_encryption.h"
#include "station/link/link_keys.h"
#include "station/link/link_service_hooks.h"
#include "station/link/link_frame.h"
#include "station/link/outgoing_queue.h"
#include "station/link/receive_rings.h"
#include "station/link/receive_tick.h"
#include "station/link/rtu_commands.h"
#include "station/rtuconfig/level_test_frames.h"
#include "station/link/station_frames.h"
#include "station/link/transmit_dispatcher.h"
#include "station/core/record_files.h"

namespace {

constexpr uint32_t kRtus = fuzz_station::kReceiveRtus;  // each record is 28 KB, compared whole after every frame
std::string g_folder, g_rtuFile;

fuzz_station::SteppingClock g_clock{0};
std::unique_ptr<BaseRecord> g_settings;

// rtu.dat, read into a buffer kept across inputs: its length, or -1. One
// byte more than the records is asked for, so that a grown file shows.
struct RecordBytes {
  std::vector<char> bytes = std::vector<char>(kRtus * sizeof(RtuRecord) + 1);
  int64_t length = -1;
};
RecordBytes g_before, g_after;

void ReadRecords(RecordBytes& out) {
  out.length = platform::ReadAt(g_rtuFile, 0, out.bytes.data(), out.bytes.size());
}

bool SameRecords(const RecordBytes& a, const RecordBytes& b) {
  return a.length == b.length && (a.length <= 0 || std::memcmp(a.bytes.data(), b.bytes.data(), a.length) == 0);
}

constexpr uint8_t kKeyBroadcastRoad = 0xF0;  // the road byte's bits of the key broadcast road
constexpr uint16_t kGuard = 0x5AA5;
constexpr uint32_t kKeyPeer = 905;
std::string g_keyText;

// Every service the station frames call is present; 905 is the key peer.
const LinkServiceHooks kHooks = [] {
  LinkServiceHooks h{};
  h.handleSwitchInput = [](uint32_t, uint32_t) {};
  h.updateStagingStates = [](const uint8_t*, uint32_t) {};
  h.reloadWatchdog = [] {};
  h.showCommandLogWindow = [] {};
  h.isKeyPeer = [](uint32_t station) { return station == kKeyPeer; };
  return h;
}();

// Puts back the key set a taken key broadcast changed. varnett.ini is
// written again (both keys in one rewrite) only when its stamp tells that
// something wrote it since the last restore (every write replaces it). A key
// of each of its sections is read then, so that the parse's key indexes,
// built at a section's first lookup, are built within this input: built by
// the next one, they were blocks it did not free, which libFuzzer takes for a
// leak (it runs such an input again and scans the heap).
std::optional<platform::FileStamp> g_restoredIni;
void RestoreKeys() {
  const std::string ini = MainIniPath();
  if (!g_restoredIni || platform::FileStampOf(ini) != g_restoredIni) {
    platform::IniEdit edit;  // both keys in one rewrite of the file
    edit.Set(u"encryption", u"mode", u"legacy");
    edit.Set(u"encryption", u"key", platform::Cp1252ToU16(g_keyText));
    platform::WriteIniEdit(edit, ini);
    g_restoredIni = platform::FileStampOf(ini);
    platform::IniString(kEncryptionSection, kModeKey, "", ini);
    platform::IniString("system", kForwardIncomingKey, "", ini);
  }
  g_settings->securityCode = fuzz_station::kReceiveSecurityCode;
  AesModeFlag = 0;
}

void KeyBroadcastRoad(const uint8_t* bytes, size_t length) {
  uint8_t message[sizeof(KeyBroadcast)] = {};
  std::memcpy(message, bytes, std::min(length, sizeof message));
  if (length > sizeof message && (bytes[sizeof message] & 1) != 0) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    message[1] = kGuard & 0xFF;
    message[2] = kGuard >> 8;
    message[3] = ToBcd(now.wMinute);
    message[4] = ToBcd(now.wHour);
    message[5] = ToBcd(now.wDay);
    message[6] = ToBcd(now.wMonth);
  }
  AcceptLinkKeyUpdate(message, sizeof message, kKeyPeer);
  RestoreKeys();
}

void Remove() {
  std::error_code ec;
  std::filesystem::remove_all(g_folder, ec);
}

// Whether the bytes between the markers would pass the CRC and the site code.
bool Acceptable(const uint8_t* bytes, size_t length) {
  if (length < 2) return false;
  const uint16_t crc = static_cast<uint16_t>((bytes[length - 2] << 8) | bytes[length - 1]);
  if (Crc16(bytes, static_cast<uint32_t>(length - 2)) != crc) return false;
  DecodedLinkFrame d;
  uint8_t relays;
  uint32_t finalLeg;
  int32_t info;
  return DecodeLinkFrame(&relays, &finalLeg, bytes, &d, &info, static_cast<int32_t>(length)) == 1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_folder = fuzz_station::ScratchFolder("link_receive_fuzz");
  platform::InstallClock(&g_clock);
  std::atexit(Remove);
  DataFolder = g_folder;
  SetErrorLogFolder(g_folder);
  g_settings = std::make_unique<BaseRecord>();
  std::memset(g_settings.get(), 0, sizeof(BaseRecord));
  std::snprintf(g_settings->ownStationNumberText, sizeof g_settings->ownStationNumberText, "%03u",
                fuzz_station::kReceiveStation);
  g_settings->securityCode = fuzz_station::kReceiveSecurityCode;
  std::memcpy(g_settings->sendTriesText, "3", 2);
  std::strcpy(g_settings->retryDelayText, "5");
  g_settings->channels[0].mode = 7;   // carries nothing: the ring is fed by hand
  g_settings->channels[1].mode = 12;  // satellite: frames arrive deciphered
  g_settings->channels[2].mode = 4;  // an IP server channel: frames arrive enciphered
  g_settings->channels[3].mode = 6;  // a radio channel the forwarded commands go to
  g_settings->forwardAllCallZone = 1;
  g_settings->forwardIndividual = 1;
  ActiveSettings = g_settings.get();
  RtuCount = kRtus;
  LoadOwnStationNumber();
  RegisterRtuConfigLinkHandlers();  // kind 21 reaches the level test's handler
  uint8_t key[32];
  fuzz_station::ReceiveKey(key);
  g_keyText = FormatKeyText(key, sizeof key);
  platform::WriteIniString(kEncryptionSection, kKeyKey, g_keyText.c_str(), MainIniPath());
  platform::WriteIniString("system", kForwardIncomingKey, "1", MainIniPath());
  // The key broadcasts' guard, and what taking one writes: base.dat and sealed keys.
  setenv("OSSARY_PROGRAM_DIR", g_folder.c_str(), 1);
  platform::WriteIniString(kEncryptionSection, kKeyBroadcastGuardKey, std::to_string(kGuard).c_str(),
                           platform::JoinPath(g_folder, kInstallSettingsFile));
  if (!platform::WriteFileAtomic(platform::JoinPath(g_folder, "base.dat"),
                                 std::string(reinterpret_cast<const char*>(g_settings.get()), sizeof(BaseRecord)))) {
    std::abort();
  }
  ProtectStoredSecrets();
  SetLinkServiceHooks(&kHooks);
  RegisterCommandTimeCheck();
  std::string rtus;
  for (uint32_t n = 1; n <= kRtus; ++n) {
    RtuRecord rec;
    std::memset(&rec, 0, sizeof rec);
    std::snprintf(rec.numberText, sizeof rec.numberText, "%03u", n);
    std::strcpy(rec.overallStatusText, "Normal");
    if (n == fuzz_station::kReceiveBaseRtu)
      std::snprintf(rec.unitType, sizeof rec.unitType, "BASE-%03u", fuzz_station::kReceiveBaseStation);
    rtus.append(reinterpret_cast<const char*>(&rec), sizeof rec);
  }
  g_rtuFile = platform::JoinPath(g_folder, "rtu.dat");
  if (!platform::WriteFileAtomic(g_rtuFile, rtus)) std::abort();
  return 0;
}

namespace {

void RunInput(const uint8_t* data, size_t size) {
  static const std::string alarmLog = platform::JoinPath(g_folder, "alarmlog.dat");
  static int logged = 0;
  fuzz_station::EmptyLog(logged, alarmLog);
  ClearOutgoingQueue();
  ResetReceiveRings();
  if ((data[0] & 2) != 0) {
    PollRtu(1 + (data[0] >> 2) % kRtus, nullptr, 0);
    OutgoingTick();  // sent on the satellite channel: now it waits for its reply
  }
  const uint8_t* bytes = data + 1;
  const size_t length = size - 1;
  if ((data[0] & kKeyBroadcastRoad) == kKeyBroadcastRoad) {
    KeyBroadcastRoad(bytes, length);
    return;
  }
  if ((data[0] & 0x41) == 0x41) {
    if (length < 2 || length + 16 > kFrameBufferSize) return;
    std::vector<uint8_t> frame(length + 16, 0);
    std::memcpy(frame.data(), bytes, length);
    const int32_t enciphered = EncryptLinkFrame(frame.data(), static_cast<int32_t>(length), 0, 0);
    if (enciphered > 0) HandleReceivedFrame(nullptr, 2, frame.data(), static_cast<uint32_t>(enciphered));
    RestoreKeys();
    return;
  }
  if ((data[0] & 1) == 0) {
    AppendToReceiveRing(0, bytes, static_cast<uint32_t>(length));
    for (int i = 0; i < 64 && ReceiveRingUsed(0) > 0; ++i) {
      for (int t = 0; t < 4; ++t) ReceiveTick(nullptr);
    }
    return;
  }
  if (length > kFrameBufferSize) return;
  std::vector<uint8_t> frame(bytes, bytes + length);
  const bool acceptable = Acceptable(frame.data(), frame.size());
  if (!acceptable) ReadRecords(g_before);
  HandleReceivedFrame(nullptr, 1, frame.data(), static_cast<uint32_t>(frame.size()));
  if (!acceptable) {
    ReadRecords(g_after);
    if (!SameRecords(g_before, g_after)) std::abort();  // a rejected frame changed a record
  }
  RestoreKeys();
}

}  // namespace

// The transmit threads of the input's frames are joined before it ends: a
// thread's own blocks, freed after the input by the thread or by the next
// frame's start, made libFuzzer take the input for a leak, run it again and
// scan the heap.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  RunInput(data, size);
  JoinSerialTransmitThreads();
  return 0;
}
