// The RTU link frame: an addressed, checksummed byte frame between "BEG" and
// "END" that carries every command to an RTU and every reply back.
//
//   0            "BEG"
//   3            destination callsign (7 bytes)
//   10           source callsign (7 bytes)
//   17           relay callsigns, 7 bytes each, in route order
//   17 + 7R      security code, high byte first
//   19 + 7R      information field (byte 0 the kind)
//   ...          zero padding in AES mode, so that everything from offset 3
//                through the CRC is a multiple of 16 bytes
//   ...          CRC-16/XMODEM of offsets 3 .. before the CRC, high byte first
//   ...          "END"
//
// Every byte of the address field is shifted left by one bit on the wire and
// bit 0 of its last byte is set, so the end of the address is the first byte
// with bit 0 set. The builder QueueLinkFrame turns an information field into
// a frame for the record in CurrentRtu and appends it to the outgoing queue.
#pragma once

#include <cstddef>
#include <cstdint>

#include "station/core/rtu_record.h"

#pragma pack(push, 1)

// One callsign of the address field, as built (before shifting).
struct LinkCallsign {
  uint8_t blanks[3];  // 0x20 0x20 0x20
  uint8_t digits[3];  // the RTU, station or relay number in ASCII
  uint8_t ssid;       // 0x80 in the destination, 0x00 in all others
};
static_assert(sizeof(LinkCallsign) == 7);

// The RTUs of a destination: RTU n is bit 0x80 >> ((n - 1) % 8) of byte (n - 1) / 8.
struct RtuBitMap {
  uint8_t bytes[64];
};
static_assert(sizeof(RtuBitMap) == 64);

// A received frame, decoded: the address field (shifted back, its last byte
// as received), the security code, the information field (zero beyond its
// length), the received CRC and the information length. Compared whole by
// the duplicate filter, so it has no padding.
struct DecodedLinkFrame {
  uint8_t address[77];
  uint8_t securityCode[2];
  uint8_t info[1600];
  uint16_t crc;
  int32_t infoLength;
};
static_assert(offsetof(DecodedLinkFrame, securityCode) == 77);
static_assert(offsetof(DecodedLinkFrame, info) == 79);
static_assert(offsetof(DecodedLinkFrame, crc) == 1679);
static_assert(offsetof(DecodedLinkFrame, infoLength) == 1681);
static_assert(sizeof(DecodedLinkFrame) == 1685);

#pragma pack(pop)

// The layout of a link frame.
struct LinkFrame {
  static constexpr uint32_t kMarkerLength = 3;
  static constexpr uint32_t kDestinationOffset = 3;
  static constexpr uint32_t kSourceOffset = 10;
  static constexpr uint32_t kRelayOffset = 17;
  static constexpr uint32_t kCallsignLength = 7;
  static constexpr uint32_t kMaxSendRelays = 4;
  static constexpr uint32_t kMaxReceiveAddressBytes = 77;  // 11 callsigns
  static constexpr uint32_t kMaxReceiveInfo = 1599;
  static constexpr uint32_t kCapacity = 1024;  // a queue entry's frame buffer

  // Offset of the information field for R relays.
  static constexpr uint32_t InfoOffset(uint32_t relays) { return 19 + kCallsignLength * relays; }
  // AES padding for R relays and N information bytes (0 in legacy mode).
  static constexpr uint32_t Padding(uint32_t relays, uint32_t infoLength, bool aes) {
    return aes ? (16 - (18 + kCallsignLength * relays + infoLength) % 16) % 16 : 0;
  }
  // Whole frame length, markers included.
  static constexpr uint32_t Length(uint32_t relays, uint32_t infoLength, uint32_t padding) {
    return 24 + kCallsignLength * relays + infoLength + padding;
  }
};

// CRC-16/XMODEM (polynomial 0x1021, initial 0, no reflection, no final XOR).
uint16_t Crc16(const uint8_t* bytes, uint32_t count);

// One callsign as built: three blanks, the three digits, the SSID byte.
void PutLinkCallsign(uint8_t* out, const char* digits, uint8_t ssid);

struct OutgoingQueueEntry;
// Writes the frame of an unshifted address field (callsigns back to back,
// destination first) and an information field into entry: "BEG", the address
// shifted left by one bit with bit 0 of its last byte set, the security code
// of the information's kind, the information, the AES padding, the CRC and
// "END". Also sets the entry's frameLength, securityCode, infoOffset and its
// address copy (as many bytes as it holds; the last byte 1 when the whole
// address fits). False, with the entry untouched, when the frame would not
// fit its 1,024 bytes or the information field is empty.
bool WriteLinkFrame(const uint8_t* address, uint32_t addressLength, const uint8_t* info, uint32_t infoLength,
                    OutgoingQueueEntry& entry);

// RTU numbers 1..512 of a bit map.
bool RtuBitMapHas(const RtuBitMap& map, uint32_t rtu);
void RtuBitMapSet(RtuBitMap& map, uint32_t rtu);

// The value of three ASCII digits; -1 when they are not all digits.
int32_t DigitsNumber(const uint8_t* digits);

// The station's own number, three digits (900..999), copied from the settings
// record at start-up and whenever the settings are saved.
extern char OwnStationNumber[4];
// Copies it from ActiveSettings (nothing without settings).
void LoadOwnStationNumber();
uint32_t OwnStationNumberValue();

// The working RTU record of the command layer: the commands fill it (from
// rtu.dat, or synthetic for a group destination) and the builder reads it.
// Guarded by CommandLock. On a client station the record layer may point it
// into the server's mirror; MakeSyntheticRtu points it back at its own buffer.
extern RtuRecord* CurrentRtu;
// Makes CurrentRtu the synthetic record of a group (or any) number: number
// text "%03u", empty unit type, the first four hops of both routes empty.
void MakeSyntheticRtu(uint32_t number);
// Reads RTU number (1..) into CurrentRtu; false when the read does not give a
// whole record.
bool ReadCurrentRtu(uint32_t number);

// Builds the frame of the information field for CurrentRtu and appends it to
// the outgoing queue (route 2: rebuilds the queue head in place). Returns 1
// when queued; 0, with nothing queued or overwritten, when the queue is full,
// the information field is empty or the frame would not fit its 1,024 bytes
// (each logged). See the queue for the entry's fields.
int32_t QueueLinkFrame(const uint8_t* info, uint32_t infoLength, uint8_t route, uint8_t oneWay, uint32_t destination,
                       uint8_t repeatIndex, uint8_t forwarded, const RtuBitMap* rtuMap);

// The same for a given record (the sequencer's route-2 rebuild uses its own
// copy of the record, so that it never touches CurrentRtu).
int32_t QueueLinkFrameFor(const RtuRecord& rtu, const uint8_t* info, uint32_t infoLength, uint8_t route, uint8_t oneWay,
                          uint32_t destination, uint8_t repeatIndex, uint8_t forwarded, const RtuBitMap* rtuMap);

// The number of the record (the decimal value of its number text).
uint32_t RtuRecordNumber(const RtuRecord& rtu);
// Whether the record's unit type text contains / equals a text.
bool UnitTypeContains(const RtuRecord& rtu, const char* part);
bool UnitTypeIs(const RtuRecord& rtu, const char* type);
