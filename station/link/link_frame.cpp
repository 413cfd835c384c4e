/*
 * Builds link frames and places them in the outgoing queue. QueueLinkFrameFor makes the address
 * field from an RTU record and checks the size, WriteLinkFrame lays out the bytes in a work entry,
 * and the finished entry is copied into the queue under its lock. The frames are built in the
 * clear; in AES mode they are only padded, so that the part between "BEG" and "END" is whole
 * cipher blocks. The own station number must be loaded, and for QueueLinkFrame the current RTU
 * chosen, before a frame is queued.
 */
#include "station/link/link_frame.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/ini.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/link/link_encryption.h"
#include "station/link/outgoing_queue.h"

char OwnStationNumber[4] = "";

namespace {

// The one buffer behind CurrentRtu. Reading or making another RTU overwrites it, so a reference
// kept from before then shows the new record.
RtuRecord g_currentRtuBuffer{};

constexpr uint8_t kKindKeyBroadcast = 14;

// The remainder of one byte, high bit first, for polynomial 0x1021. Index 1 starts as 0x0100,
// reaches 0x8000 after seven shifts, and the eighth drops that bit and leaves 0x1021.
uint16_t TableEntry(uint8_t index) {
  uint16_t crc = static_cast<uint16_t>(index << 8);
  for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  return crc;
}

struct CrcTable {
  uint16_t values[256];
  CrcTable() {
    for (int i = 0; i < 256; ++i) values[i] = TableEntry(static_cast<uint8_t>(i));
  }
};
// Filled during static initialisation, so Crc16 must not be called from another file's static
// initialisers, which may run earlier.
const CrcTable kCrcTable;

// The security code of a frame: the site code, or for a key broadcast the
// previous one from varnett.ini (decimal text, modulo 65,536; "65535" while no
// key change has stored one, the code of the default previous key set).
uint16_t FrameSecurityCode(uint8_t kind) {
  if (kind == kKindKeyBroadcast) {
    const std::string text =
        platform::IniString(kEncryptionSection, kSecurityPreviousKey, "65535", MainIniPath());
    return static_cast<uint16_t>(static_cast<uint64_t>(platform::ParseInt(text)) & 0xFFFF);
  }
  return ActiveSettings != nullptr ? ActiveSettings->securityCode : 0;
}

}  // namespace

RtuRecord* CurrentRtu = &g_currentRtuBuffer;

// Writes seven bytes and reads exactly three digits, so the digits need no terminator. "042" with
// 0x80 gives 20 20 20 30 34 32 80 in hex.
void PutLinkCallsign(uint8_t* out, const char* digits, uint8_t ssid) {
  out[0] = out[1] = out[2] = ' ';
  for (int i = 0; i < 3; ++i) out[3 + i] = static_cast<uint8_t>(digits[i]);
  out[6] = ssid;
}

// Takes the address field unshifted. On false the entry is untouched, since the checks come before
// the first write.
bool WriteLinkFrame(const uint8_t* address, uint32_t addressLength, const uint8_t* info, uint32_t infoLength,
                    OutgoingQueueEntry& entry) {
  if (info == nullptr || infoLength == 0 || addressLength == 0) return false;
  // The 4 stands for the two security and two CRC bytes, which are enciphered too. 14 address and
  // 5 information bytes make 23, so 9 are added to reach 32.
  const uint32_t padding = AesModeFlag != 0 ? (16 - (addressLength + 4 + infoLength) % 16) % 16 : 0;
  // Summed in 64 bits so that a huge infoLength cannot wrap round and pass the capacity check. The
  // 10 is the 4 bytes above plus "BEG" and "END".
  const uint64_t frameLength = uint64_t{addressLength} + infoLength + padding + 10;
  if (frameLength > LinkFrame::kCapacity) return false;
  uint8_t* frame = entry.frame;
  std::memset(frame, 0, sizeof entry.frame);
  std::memcpy(frame, "BEG", 3);
  const uint32_t copied = addressLength < sizeof entry.address ? addressLength : sizeof entry.address;
  std::memset(entry.address, 0, sizeof entry.address);
  std::memcpy(entry.address, address, copied);
  // The entry's unshifted copy gets its end mark only when the whole field fitted; in a cut copy
  // the last byte is not the field's end.
  if (copied == addressLength) entry.address[addressLength - 1] = 1;
  // The shift frees the low bit of each address byte, and the next step sets it on the last one to
  // mark the end of the field. An SSID of 0x80 loses its top bit here and goes out as 0x00, so
  // only entry.address still shows it.
  for (uint32_t i = 0; i < addressLength; ++i) frame[3 + i] = static_cast<uint8_t>(address[i] << 1);
  frame[3 + addressLength - 1] |= 1;
  const uint16_t security = FrameSecurityCode(info[0]);
  uint32_t at = 3 + addressLength;
  frame[at++] = static_cast<uint8_t>(security >> 8);
  frame[at++] = static_cast<uint8_t>(security & 0xFF);
  entry.securityCode[0] = static_cast<uint8_t>(security >> 8);
  entry.securityCode[1] = static_cast<uint8_t>(security & 0xFF);
  entry.infoOffset = at;
  std::memcpy(frame + at, info, infoLength);
  at += infoLength + padding;  // the padding is already zero
  // Covers everything after "BEG": address, security code, information and padding. It must follow
  // those writes, as a later change to them would no longer match.
  const uint16_t crc = Crc16(frame + 3, at - 3);
  frame[at++] = static_cast<uint8_t>(crc >> 8);
  frame[at++] = static_cast<uint8_t>(crc & 0xFF);
  std::memcpy(frame + at, "END", 3);
  entry.frameLength = at + 3;
  return true;
}

// Starts from 0 and takes one byte per step, so no bytes give 0 and the single byte 0x01 gives
// 0x1021.
uint16_t Crc16(const uint8_t* bytes, uint32_t count) {
  uint16_t crc = 0;
  for (uint32_t i = 0; i < count; ++i) {
    crc = static_cast<uint16_t>((crc << 8) ^ kCrcTable.values[((crc >> 8) ^ bytes[i]) & 0xFF]);
  }
  return crc;
}

// RTU numbers count from 1 and the highest bit of a byte comes first: RTU 10 is mask 0x40 of byte
// 1. Numbers outside 1 to 512 are never in the map.
bool RtuBitMapHas(const RtuBitMap& map, uint32_t rtu) {
  if (rtu < 1 || rtu > 512) return false;
  return (map.bytes[(rtu - 1) / 8] & (0x80 >> ((rtu - 1) % 8))) != 0;
}

void RtuBitMapSet(RtuBitMap& map, uint32_t rtu) {
  if (rtu < 1 || rtu > 512) return;
  map.bytes[(rtu - 1) / 8] = static_cast<uint8_t>(map.bytes[(rtu - 1) / 8] | (0x80 >> ((rtu - 1) % 8)));
}

// Needs exactly three decimal digits: "007" gives 7, while "12" followed by a space gives -1.
int32_t DigitsNumber(const uint8_t* digits) {
  int32_t n = 0;
  for (int i = 0; i < 3; ++i) {
    if (digits[i] < '0' || digits[i] > '9') return -1;
    n = n * 10 + (digits[i] - '0');
  }
  return n;
}

void LoadOwnStationNumber() {
  // Without settings the number loaded earlier stays in force.
  if (ActiveSettings == nullptr) return;
  const std::string text = platform::FieldText(ActiveSettings->ownStationNumberText, 4);
  platform::CopyA(OwnStationNumber, sizeof OwnStationNumber, text);
}

uint32_t OwnStationNumberValue() { return static_cast<uint32_t>(platform::ParseInt(OwnStationNumber)); }

uint32_t RtuRecordNumber(const RtuRecord& rtu) {
  return static_cast<uint32_t>(platform::ParseInt(platform::FieldText(rtu.numberText, sizeof rtu.numberText)));
}

bool UnitTypeContains(const RtuRecord& rtu, const char* part) {
  return platform::FieldText(rtu.unitType, sizeof rtu.unitType).find(part) != std::string::npos;
}

bool UnitTypeIs(const RtuRecord& rtu, const char* type) {
  return platform::FieldText(rtu.unitType, sizeof rtu.unitType) == type;
}

// Sets only the number, type and relay routes; the other fields keep what the buffer held. The
// routes are cleared so that no relay of an earlier RTU is used.
void MakeSyntheticRtu(uint32_t number) {
  CurrentRtu = &g_currentRtuBuffer;
  RtuRecord& rec = *CurrentRtu;
  char text[16];
  std::snprintf(text, sizeof text, "%03u", number);
  platform::CopyToField(rec.numberText, sizeof rec.numberText, text);
  rec.unitType[0] = '\0';
  for (int hop = 0; hop < 4; ++hop) {
    std::memset(rec.relayRoute1[hop], 0, sizeof rec.relayRoute1[hop]);
    std::memset(rec.relayRoute2[hop], 0, sizeof rec.relayRoute2[hop]);
  }
}

bool ReadCurrentRtu(uint32_t number) {
  if (number < 1) return false;
  CurrentRtu = &g_currentRtuBuffer;
  // Records count from 0, RTUs from 1. Anything but a full record counts as failure. read_rtu
  // receives the pointer's address, hence the reset to the own buffer before the call.
  return read_rtu(&CurrentRtu, number - 1) == kRtuRecordSize;
}

int32_t QueueLinkFrame(const uint8_t* info, uint32_t infoLength, uint8_t route, uint8_t oneWay, uint32_t destination,
                       uint8_t repeatIndex, uint8_t forwarded, const RtuBitMap* rtuMap) {
  return QueueLinkFrameFor(*CurrentRtu, info, infoLength, route, oneWay, destination, repeatIndex, forwarded, rtuMap);
}

// Returns 1 when the frame is in the queue and 0 when it was refused, in which case the queue is
// unchanged.
int32_t QueueLinkFrameFor(const RtuRecord& rtu, const uint8_t* info, uint32_t infoLength, uint8_t route, uint8_t oneWay,
                          uint32_t destination, uint8_t repeatIndex, uint8_t forwarded, const RtuBitMap* rtuMap) {
  if (info == nullptr || infoLength == 0) {
    LOG_ERROR("link frame refused: empty information field");
    return 0;
  }
  const uint32_t rtuNumber = RtuRecordNumber(rtu);

  // Address field, unshifted: destination, source, relays.
  uint8_t address[LinkFrame::kCallsignLength * (2 + LinkFrame::kMaxSendRelays)];
  char digits[4];
  if (UnitTypeContains(rtu, "BASE")) {
    // Counted from the start of the field: a type of "BASE-012" gives "012".
    std::memcpy(digits, rtu.unitType + 5, 3);  // the base unit's own code
  } else {
    std::memcpy(digits, rtu.numberText, 3);
  }
  PutLinkCallsign(address, digits, 0x80);
  char own[3] = {OwnStationNumber[0], OwnStationNumber[1], OwnStationNumber[2]};
  PutLinkCallsign(address + 7, own, 0x00);
  uint32_t relays = 0;
  const char (*hops)[4] = route == 2 ? rtu.relayRoute2 : rtu.relayRoute1;
  const auto hopNumber = [&](int hop) {
    return platform::ParseInt(platform::FieldText(hops[hop], sizeof hops[hop]));
  };
  // A first hop equal to the RTU itself means a direct link. Otherwise the hops are taken up to
  // the first one below 1: 12, 7, 0 gives two relays and 28 address bytes.
  if (hopNumber(0) != static_cast<int64_t>(rtuNumber)) {
    for (uint32_t hop = 0; hop < LinkFrame::kMaxSendRelays && hopNumber(static_cast<int>(hop)) >= 1; ++hop) {
      PutLinkCallsign(address + 14 + 7 * relays, hops[hop], 0x00);
      ++relays;
    }
  }
  const uint32_t addressLength = 14 + 7 * relays;

  const bool aes = AesModeFlag != 0;
  // WriteLinkFrame works out its own padding from AesModeFlag, so the two calculations must agree.
  // Checking here first lets the refusal be logged with the RTU's number.
  const uint32_t padding = LinkFrame::Padding(relays, infoLength, aes);
  const uint32_t frameLength = LinkFrame::Length(relays, infoLength, padding);
  if (frameLength > LinkFrame::kCapacity) {
    char line[96];
    std::snprintf(line, sizeof line, "link frame refused: %u information bytes do not fit a frame to %03u", infoLength,
                  rtuNumber);
    LOG_ERROR(line);
    return 0;
  }

  // The whole frame in a work buffer, then into the queue slot under the lock.
  auto entry = std::make_unique<OutgoingQueueEntry>();
  // Leaves the fields not set below at zero, among them the RTU map when none is given.
  std::memset(entry.get(), 0, sizeof *entry);
  WriteLinkFrame(address, addressLength, info, infoLength, *entry);
  entry->transmissions = 1;
  entry->state = QueueEntryState::kReady;
  entry->kind = info[0];
  entry->function = infoLength > 1 ? info[1] : 0;
  if (destination == 0) {
    entry->destination = rtuNumber;
    entry->destinationMode = 0;
  } else {
    entry->destination = destination;
    entry->destinationMode = rtuMap != nullptr ? 2 : 1;
  }
  if (rtuMap != nullptr) entry->rtuMap = *rtuMap;
  entry->rtuNumber = rtuNumber;
  entry->route = route;
  entry->oneWay = oneWay;
  entry->forwarded = forwarded;
  entry->repeatIndex = repeatIndex;
  entry->infoLength = infoLength;

  {
    // Held only for the copy; the frame was built before, so other users of the queue wait
    // briefly.
    platform::CriticalSectionLock lock(QueueLock);
    if (route == 2) {
      if (OutgoingQueue.count == 0) return 0;  // nothing to rebuild
      // Route 2 rebuilds the frame at the head of the queue in place, so the count stays the same
      // and a full queue does not matter.
      OutgoingQueue.entries[0] = *entry;
    } else {
      if (OutgoingQueue.count >= kQueueCapacity) {
        char line[96];
        std::snprintf(line, sizeof line, "outgoing queue full: frame of kind %u to %03u refused", info[0],
                      entry->destination);
        LOG_ERROR(line);
        return 0;
      }
      OutgoingQueue.entries[OutgoingQueue.count] = *entry;
      ++OutgoingQueue.count;
    }
  }
  // Reached only when a frame was stored; a refused one leaves the pause running.
  SendPauseTicks = 0;  // a new frame ends any pause
  return 1;
}
