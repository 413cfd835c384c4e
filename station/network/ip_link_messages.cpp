// The IpLinkMessage format, the dispatch of received messages and the hot
// keys exchanged with the peer station.
#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "platform/clock.h"
#include "platform/compression.h"
#include "platform/text.h"
#include "station/activation/activate_record.h"
#include "station/activation/activation_record.h"
#include "station/activation/hotkey_forwarding.h"
#include "station/core/error_log.h"
#include "station/core/event_sounds.h"
#include "station/core/station_globals.h"
#include "station/link/neighbour_services.h"
#include "station/link/receive_rings.h"
#include "station/logs/log_helpers.h"
#include "station/network/ip_link.h"
#include "station/network/station_database.h"
#include "station/network/server_list.h"
#include "station/network/peer_sync.h"
#include "station/network/station_database.h"

// PutIpAudioSample fills this ring with unsigned 8-bit samples centred on 128. The count tells a
// full ring from an empty one, since the two indexes are equal in both cases.
IpAudioRingBuffer IpAudioRing;

namespace {

constexpr const char* kModule = "ferralin";

// Writes in the machine's byte order and moves the caller's pointer on by 4. Nothing here checks
// the room left, so the caller must size the buffer first.
void PutU32(uint8_t*& p, uint32_t v) {
  std::memcpy(p, &v, 4);
  p += 4;
}

// An element is a 4-byte length followed by its bytes. With length 0 only the prefix is written
// and the pointer is not read, so it may then be null.
void PutElement(uint8_t*& p, const void* bytes, uint32_t length) {
  PutU32(p, length);
  if (length != 0) std::memcpy(p, bytes, length);
  p += length;
}

// Copied rather than read through a cast, because elements of odd length leave the following
// length fields unaligned.
uint32_t U32At(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Entries of the list before the first 0 or all-call number.
uint32_t DestinationCount(const uint16_t* list, uint32_t capacity) {
  // A null list counts as no destinations, and the message then carries no "I" pair.
  if (list == nullptr) return 0;
  uint32_t n = 0;
  while (n < capacity && list[n] != 0 && list[n] != GroupAddressBase) ++n;
  return n;
}

// Decodes one mu-law byte to a 16-bit sample and scales it to unsigned 8 bits. For 0x00 the
// inverted byte is 0xFF: exponent 7 and mantissa 15 give (252 << 7) - 132 = 32124, the sign bit
// makes it negative, and rounding gives -125 + 128 = 3.
constexpr uint8_t Expand(uint8_t b) {
  const uint8_t u = static_cast<uint8_t>(~b);
  const int exponent = (u >> 4) & 7;
  const int mantissa = u & 0x0F;
  int sample = (((mantissa << 3) + 0x84) << exponent) - 0x84;
  if ((u & 0x80) != 0) sample = -sample;
  // Rounds the magnitude, so positive and negative samples stay symmetric around 128. The extremes
  // are -125 and +125, so the result stays within 3 to 253 and fits the byte.
  const int rounded = sample >= 0 ? (sample + 128) / 256 : -((-sample + 128) / 256);
  return static_cast<uint8_t>(rounded + 128);
}

constexpr std::array<uint8_t, 256> MakeExpansion() {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) t[static_cast<size_t>(b)] = Expand(static_cast<uint8_t>(b));
  return t;
}
constexpr std::array<uint8_t, 256> kExpansion = MakeExpansion();
static_assert(kExpansion[0x00] == 3 && kExpansion[0x7F] == 128 && kExpansion[0x80] == 253 && kExpansion[0xFF] == 128);

bool Is(const uint8_t* value, uint32_t length, std::string_view text) {
  return length == text.size() && std::memcmp(value, text.data(), length) == 0;
}

// While this window is open, 'F' and 'L' messages are noted in the traffic lines but not acted on.
bool FirmwareUpdateOpen() { return LinkWindowHandle(LinkWindow::kFirmwareUpdate) != nullptr; }

// The buffer starts zeroed, so a read that writes nothing gives an empty string.
std::string ReadConfigured(int32_t server) {
  char text[256] = {};
  AccessIpServerRow(nullptr, kIpServerRowRead, server, text, nullptr, nullptr, nullptr, sizeof text);
  return text;
}

void SetConfigured(int32_t server, const char* host) {
  char text[256] = {};
  platform::CopyA(text, sizeof text, host);
  AccessIpServerRow(nullptr, kIpServerRowSetConfig, server, text, nullptr, nullptr, nullptr, sizeof text);
}

uint32_t OnlineOrMismatch(uint32_t link) {
  return CheckServerListAgreement(nullptr, static_cast<int32_t>(link)) != 0 ? kIpLinkOnline : kIpLinkMismatch;
}

// Stores the list a server sent, brings the configured addresses into line with it and then judges
// the link again. The rows must be updated before the state is set, because the agreement check
// depends on them.
void OnServerList(IpLinkRecord& record, const uint8_t* message, uint32_t length) {
  AddIpLinkTrafficLine(record, "'SL' Received: %d Bytes", length);
  const uint8_t* value = nullptr;
  uint32_t valueLength = 0;
  if (!FindMessageValue(message, length, "S", &value, &valueLength) || valueLength == 0) return;
  // The const_cast is needed because the function also reads into its buffer. In write mode it
  // only takes bytes from it.
  AccessServerListFile(reinterpret_cast<char*>(const_cast<uint8_t*>(value)), valueLength, 1);
  const uint8_t kind = ActiveSettings != nullptr ? ActiveSettings->ipServerKind : 0;
  // The file gets a list of any length, but the steps below need one of at most 255 bytes, which
  // leaves the zeroed buffer its terminator. Kind 1 takes no addresses from the list.
  if (valueLength >= 256 || kind == 1) return;
  char text[256] = {};
  std::memcpy(text, value, valueLength);
  ParseServerList(text);
  const char* host1 = ServerListEntry[0].host;
  const char* host2 = ServerListEntry[1].host;
  // An empty first host leaves row 0 as it is, and an unchanged one causes no write.
  if (host1[0] != '\0' && ReadConfigured(0) != host1) SetConfigured(0, host1);
  if (ReadConfigured(1) != host2) {
    // Unlike the first server, the second may be withdrawn: a list without a second host deletes
    // row 1.
    if (host2[0] == '\0') {
      AccessIpServerRow(nullptr, kIpServerRowDelete, 1, nullptr, nullptr, nullptr, nullptr, 0);
    } else {
      SetConfigured(1, host2);
    }
  }
  // Links 2 and 3 have no part in the agreement between the two servers, so their state is left
  // alone here.
  if (record.index < 2) {
    char sl1[256] = {};
    char sl2[256] = {};
    platform::CopyA(sl1, sizeof sl1, host1);
    platform::CopyA(sl2, sizeof sl2, host2);
    AccessIpServerRow(nullptr, kIpServerRowSetServerLists, static_cast<int32_t>(record.index), sl1, sl2, nullptr,
                      nullptr, sizeof sl1);
    SetIpLinkRecordState(record, OnlineOrMismatch(record.index));
  }
  UpdateIpLinkStatus(&record);
  if (HWND dialog = IpServerListDialog.load()) PostMessage(dialog, WM_USER + 16, record.index, 0);
  // Clears only this link's bit, for example 0x4 for link 2, in one atomic step that leaves the
  // other links' bits intact.
  PendingServerListMask.fetch_and(~(1u << record.index));
}

// The registration succeeded: no "E", or an "E" of 1 to 4 bytes that reads 0.
bool RegistrationAccepted(const uint8_t* message, uint32_t length) {
  const uint8_t* value = nullptr;
  uint32_t valueLength = 0;
  if (!FindMessageValue(message, length, "E", &value, &valueLength)) return true;
  if (valueLength == 0 || valueLength > 4) return false;
  for (uint32_t i = 0; i < valueLength; ++i) {
    if (value[i] != 0) return false;
  }
  return true;
}

// Completes the registration. A refused one returns before the countdown is cleared, so
// SuperviseIpLinks still closes the window when it runs out.
void OnRegistrationAnswer(IpLinkRecord& record, const uint8_t* message, uint32_t length) {
  AddIpLinkTrafficLine(record, "'~RSP' Received: %d Bytes", length);
  if (!RegistrationAccepted(message, length)) return;
  record.registrationCountdown = 0;
  char address[256] = {};
  platform::CopyA(address, sizeof address, record.serverAddress);
  // SuperviseIpLinks flips the toggle after opening the window, so a non-zero value here belongs
  // to an attempt begun with 0, which prefers the configured address. That case is stored as 1,
  // the other as 2.
  uint32_t online = record.lastKnownToggle != 0 ? 1 : 2;
  uint32_t now = static_cast<uint32_t>(UnixTimeNow());
  AccessIpServerRow(nullptr, kIpServerRowSetLastKnown, static_cast<int32_t>(record.index), nullptr, address, &online,
                    &now, sizeof address);
  const uint8_t kind = ActiveSettings != nullptr ? ActiveSettings->ipServerKind : 0;
  // Kind 1 goes straight to online. For the other kinds an accepted registration can still end in
  // a mismatch.
  SetIpLinkRecordState(record, kind == 1 ? kIpLinkOnline : OnlineOrMismatch(record.index));
  if (record.index < 2) {
    UpdateIpLinkStatus(&record);
  } else if (record.window != nullptr) {
    // The message is posted with a bare pointer, so the text must still be in place when the
    // window handles it. The length includes the terminating zero.
    PostMessage(record.window, kIpLinkSendServerList, reinterpret_cast<WPARAM>(PendingServerListText),
                static_cast<LPARAM>(std::strlen(PendingServerListText) + 1));
  }
}

void OnData(IpLinkRecord& record, const uint8_t* message, uint32_t length) {
  AddIpLinkTrafficLine(record, "'D' Received: %d Bytes", length);
  const uint8_t* value = nullptr;
  uint32_t valueLength = 0;
  if (!FindMessageValue(message, length, "P", &value, &valueLength) || valueLength == 0) return;
  // The tag separates hotkeys from ordinary channel data. A tagged payload is consumed here and
  // does not reach the receive path below.
  if (valueLength >= sizeof kHotkeyTag && std::memcmp(value, kHotkeyTag, sizeof kHotkeyTag) == 0) {
    const uint8_t* data = value + sizeof kHotkeyTag;
    uint32_t dataLength = valueLength - static_cast<uint32_t>(sizeof kHotkeyTag);
    uint32_t sender = 0;
    // Without a trailer the sender stays 0, which IsKnownPeerStation rejects because it lies
    // outside 900 to 999.
    if (dataLength >= kHotkeySenderTrailer &&
        std::memcmp(data + dataLength - kHotkeySenderTrailer, kHotkeySenderTag, sizeof kHotkeySenderTag) == 0) {
      // The number is stored low byte first: 0x89 0x03 gives 0x0389 = 905. The trailer is then cut
      // off so that only compressed data goes to the decompressor.
      sender = static_cast<uint32_t>(data[dataLength - 2] | (data[dataLength - 1] << 8));
      dataLength -= kHotkeySenderTrailer;
    }
    ActivateReceivedHotkey(data, dataLength, sender);
    return;
  }
  InjectIpLinkBytes(value, valueLength);
}

void OnAudio(IpLinkRecord& record, const uint8_t* message, uint32_t length) {
  AddIpLinkTrafficLine(record, "'A' Received: %d Bytes", length);
  const uint8_t* value = nullptr;
  uint32_t valueLength = 0;
  if (!FindMessageValue(message, length, "P", &value, &valueLength) || valueLength == 0) return;
  if (record.index != 1) return;  // only the second server carries audio
  // Each mu-law byte becomes exactly one ring sample through the table.
  for (uint32_t i = 0; i < valueLength; ++i) PutIpAudioSample(kExpansion[value[i]]);
}

void OnFile(IpLinkRecord& record, const uint8_t* message, uint32_t length) {
  AddIpLinkTrafficLine(record, "'F' Received: %d Bytes", length);
  if (FirmwareUpdateOpen()) return;
  const uint8_t* value = nullptr;
  uint32_t valueLength = 0;
  if (!FindMessageValue(message, length, "P", &value, &valueLength) || valueLength == 0) return;
  // The same bytes go two ways: into the receive path like 'D' data, and to the file
  // synchronisation.
  InjectIpLinkBytes(value, valueLength);
  ReceiveSyncFile(value, valueLength);
}

void OnClientList(IpLinkRecord& record, const uint8_t* message, uint32_t length) {
  AddIpLinkTrafficLine(record, "'L' Received: %d Bytes", length);
  if (FirmwareUpdateOpen()) return;
  const uint8_t* value = nullptr;
  uint32_t valueLength = 0;
  if (!FindMessageValue(message, length, "P", &value, &valueLength) || valueLength == 0) return;
  UpdateIpClientList(reinterpret_cast<const char*>(value), valueLength, record.index);
}

// Sends the link back to its configured address: with the toggle at 0, SuperviseIpLinks picks that
// one whenever it exists.
void OnFallBack(IpLinkRecord& record, uint32_t length) {
  AddIpLinkTrafficLine(record, "'FB' Received: %d Bytes", length);
  record.lastKnownToggle = 0;
  ServerRotationIndex = 0;
  // Posted rather than sent, so the window does not close while its message is still being
  // handled.
  if (record.window != nullptr) PostMessage(record.window, WM_CLOSE, 0, 0);
  record.reconnectCountdown = 5;
}

}  // namespace

// Each ROW supplies four entries, so the 64 starts from 0 to 252 in steps of 4 cover the whole
// table.
const uint8_t MuLawExpansion[256] = {
#define ROW(i) kExpansion[i], kExpansion[i + 1], kExpansion[i + 2], kExpansion[i + 3]
    ROW(0),   ROW(4),   ROW(8),   ROW(12),  ROW(16),  ROW(20),  ROW(24),  ROW(28),  ROW(32),  ROW(36),  ROW(40),
    ROW(44),  ROW(48),  ROW(52),  ROW(56),  ROW(60),  ROW(64),  ROW(68),  ROW(72),  ROW(76),  ROW(80),  ROW(84),
    ROW(88),  ROW(92),  ROW(96),  ROW(100), ROW(104), ROW(108), ROW(112), ROW(116), ROW(120), ROW(124), ROW(128),
    ROW(132), ROW(136), ROW(140), ROW(144), ROW(148), ROW(152), ROW(156), ROW(160), ROW(164), ROW(168), ROW(172),
    ROW(176), ROW(180), ROW(184), ROW(188), ROW(192), ROW(196), ROW(200), ROW(204), ROW(208), ROW(212), ROW(216),
    ROW(220), ROW(224), ROW(228), ROW(232), ROW(236), ROW(240), ROW(244), ROW(248), ROW(252)
#undef ROW
};

// Must stay in step with WriteIpLinkMessage, which relies on this size for its buffer.
uint32_t IpLinkMessageSize(const uint16_t* destinations, uint32_t capacity, uint32_t payloadLength) {
  const uint32_t n = DestinationCount(destinations, capacity);
  // The fixed part is 24 bytes: the pair count, "~C" with its one-byte type, and "P" with its
  // length. Five payload bytes make 29, and two destinations add 9 + 4 for a total of 42.
  uint32_t size = 4 + (4 + 2 + 4 + 1) + (4 + 1 + 4 + payloadLength);
  if (n != 0) size += 4 + 1 + 4 + 2 * n;
  return size;
}

// Takes no buffer size: the caller must provide at least IpLinkMessageSize bytes for the same
// list, capacity and payload length. Returns the bytes written.
uint32_t WriteIpLinkMessage(uint8_t* out, char type, const uint16_t* destinations, uint32_t capacity,
                            const uint8_t* payload, uint32_t payloadLength) {
  const uint32_t n = DestinationCount(destinations, capacity);
  uint8_t* p = out;
  PutU32(p, n != 0 ? 3 : 2);
  if (n != 0) {
    PutElement(p, "I", 1);
    // The element length is in bytes, two per destination, and each number goes out low byte
    // first: 12 becomes 0x0C 0x00.
    PutU32(p, 2 * n);
    for (uint32_t i = 0; i < n; ++i) {
      *p++ = static_cast<uint8_t>(destinations[i] & 0xFF);
      *p++ = static_cast<uint8_t>(destinations[i] >> 8);
    }
  }
  PutElement(p, "~C", 2);
  PutElement(p, &type, 1);
  PutElement(p, "P", 1);
  PutElement(p, payload, payloadLength);
  return static_cast<uint32_t>(p - out);
}

// Finds the value of a key by walking the pairs. The result points into the message and lives no
// longer than it does. On failure the outputs keep their former values.
bool FindMessageValue(const uint8_t* message, uint32_t length, std::string_view key, const uint8_t** value,
                      uint32_t* valueLength) {
  // The length check also keeps the subtraction below from wrapping around.
  if (message == nullptr || length < 4) return false;
  const uint32_t pairs = U32At(message);
  // Each pair takes at least 8 bytes: a larger count overruns the message.
  if (pairs > (length - 4) / 8) return false;
  const uint8_t* found = nullptr;
  uint32_t foundLength = 0;
  uint32_t offset = 4;
  for (uint32_t i = 0; i < pairs; ++i) {
    const uint8_t* element[2];
    uint32_t elementLength[2];
    for (int e = 0; e < 2; ++e) {
      // The offset never passes the length, because each step is checked before it is taken, so
      // this difference cannot wrap.
      if (length - offset < 4) return false;
      const uint32_t l = U32At(message + offset);
      offset += 4;
      // Compares with the bytes left instead of adding to the offset, so a huge length cannot
      // overflow the sum.
      if (l > length - offset) return false;
      element[e] = message + offset;
      elementLength[e] = l;
      offset += l;
    }
    // The first of duplicate keys wins. The walk goes on after a match, so a broken later pair
    // still rejects the whole message. An empty value also counts as found, since its pointer is
    // not null.
    if (found == nullptr && Is(element[0], elementLength[0], key)) {
      found = element[1];
      foundLength = elementLength[1];
    }
  }
  if (found == nullptr) return false;
  *value = found;
  *valueLength = foundLength;
  return true;
}

// Routes a message by its "~C" value, which must match in length and case. A malformed message, or
// one of another type, is ignored without a traffic line.
void DispatchIpLinkMessage(IpLinkRecord& record, const uint8_t* message, uint32_t length) {
  const uint8_t* type = nullptr;
  uint32_t typeLength = 0;
  if (!FindMessageValue(message, length, "~C", &type, &typeLength) || typeLength == 0) return;
  if (Is(type, typeLength, "D")) {
    OnData(record, message, length);
  } else if (Is(type, typeLength, "A")) {
    OnAudio(record, message, length);
  } else if (Is(type, typeLength, "F")) {
    OnFile(record, message, length);
  } else if (Is(type, typeLength, "L")) {
    OnClientList(record, message, length);
  } else if (Is(type, typeLength, "SL")) {
    OnServerList(record, message, length);
  } else if (Is(type, typeLength, "FB")) {
    OnFallBack(record, length);
  } else if (Is(type, typeLength, "~RSP")) {
    OnRegistrationAnswer(record, message, length);
  }
}

// Stores one sample and never waits for the reader. Once the ring is full the count stays at its
// maximum and the newest bytes replace the oldest.
void PutIpAudioSample(uint8_t sample) {
  IpAudioRing.samples[IpAudioRing.writeIndex] = sample;
  IpAudioRing.writeIndex = IpAudioRing.writeIndex + 1 >= kIpAudioRingBytes ? 0 : IpAudioRing.writeIndex + 1;
  if (IpAudioRing.count < kIpAudioRingBytes) {
    ++IpAudioRing.count;
  } else {
    // Full: the oldest unread byte was overwritten, the reader skips it.
    IpAudioRing.readIndex = IpAudioRing.writeIndex;
  }
}

// Decides whose hotkeys are obeyed: a number from 900 to 999, not this station's own, that the
// settings name.
bool IsKnownPeerStation(uint32_t station) {
  if (ActiveSettings == nullptr || station < 900 || station > 999) return false;
  if (station == OwnStationNumberOfSettings()) return false;
  // The setting holds an offset: 6 stands for station 905. A setting of 0 gives 899, which the
  // range check has already excluded.
  if (station == static_cast<uint32_t>(ActiveSettings->voiceRepeater + 899)) return true;
  for (const RemoteStation& s : ActiveSettings->remoteStations) {
    if (s.stationNumber == station) return true;
  }
  return false;
}

// Checks the sender before any data is unpacked, so a hotkey from an unknown station costs only a
// log entry.
void ActivateReceivedHotkey(const uint8_t* data, uint32_t length, uint32_t sender) {
  if (!IsKnownPeerStation(sender)) {
    const std::string line = "Hotkey from unknown station " + std::to_string(sender) + " dropped";
    LogError(line.c_str(), __LINE__, kModule);
    return;
  }
  // The nothrow form turns a failed allocation into a null pointer, which is logged instead of
  // raising an exception.
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kHotkeyCopyBytes]());
  if (!buffer) {
    LogError("Memory Allocation Error", __LINE__, kModule);
    return;
  }
  // Only data that unpacks to exactly one ActivationRecord is accepted. A shorter or longer result
  // is dropped without a log entry.
  if (length == 0 || platform::DecompressBuffer(data, buffer.get(), length, kHotkeyCopyBytes) != sizeof(ActivationRecord)) {
    return;
  }
  // The bytes are copied into a real record, which gives them the alignment its fields need.
  auto record = std::make_unique<ActivationRecord>();
  std::memcpy(record.get(), buffer.get(), sizeof(ActivationRecord));
  ActivateRecord(nullptr, *record, 0);
}
