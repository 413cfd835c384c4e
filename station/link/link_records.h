// RTU records and settings as the link reads and writes them: whole-record
// reads and writes by RTU number, the fields of the record that the layout
// keeps only by offset, the per-RTU communication mode, zone members, the
// group range, and a cache of the unit types so that no 25 ms tick reads the
// whole rtu.dat.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/win_types.h"
#include "station/core/rtu_record.h"

// Reads RTU number (1..) into rec; false unless a whole record was read.
bool ReadRtu(uint32_t number, RtuRecord& rec);
// Reads the records of RTU numbers first..last (1-based, first <= last) into
// records (last - first + 1 places) with one read of rtu.dat: a pass over many
// RTUs opens the file once. Returns how many whole records were read, from
// first on; the places after them are left as they were.
uint32_t ReadRtuSpan(uint32_t first, uint32_t last, RtuRecord* records);
// Writes rec as RTU number when its number text is "%03u" of the number and
// the number lies in 1..RtuCount; false (logged as "File error" for module)
// when the write fails. Refreshes the unit-type cache.
bool WriteRtuChecked(uint32_t number, RtuRecord& rec, const char* module);

// The records of a pass over a list of RTUs, read in blocks of consecutive
// numbers: a pass in number order reads rtu.dat once per block instead of once
// per RTU. The list belongs to the caller and outlives the reader.
class RtuPassReader {
 public:
  RtuPassReader(const uint32_t* numbers, uint32_t count);
  // The record of numbers[position] (a copy the caller may change), or null
  // when no whole record of it can be read.
  RtuRecord* Get(uint32_t position);

 private:
  static constexpr uint32_t kBlock = 64;
  const uint32_t* numbers_;
  uint32_t count_;
  std::unique_ptr<RtuRecord[]> block_;
  uint32_t capacity_ = 0;  // records block_ can hold
  uint32_t first_ = 0;  // RTU number of block_[0]
  uint32_t held_ = 0;   // whole records in block_
};

// rtu_config.ini "CommunicationMode": 1 out of service, 2 one way, 0 normal.
int32_t RtuCommunicationMode(uint32_t number);
inline bool IsOutOfServiceOrOneWay(uint32_t number) {
  const int32_t mode = RtuCommunicationMode(number);
  return mode == 1 || mode == 2;
}

// The group range GroupAddressBase .. GroupAddressBase + 16.
bool IsGroupAddress(uint32_t number);
// Member slot (0..255) of zone (1..99): its RTU number, or 0 at the end of the
// list (an empty slot) or for a zone outside 1..99.
uint32_t ZoneMember(uint32_t zone, uint32_t slot);

// Fields of the record known by offset only.
// The last reception (and communication-failure) time, byte 27002.
void SetRtuLastCommTime(RtuRecord& rec, const SYSTEMTIME& time);
SYSTEMTIME RtuLastCommTime(const RtuRecord& rec);
// The per-channel time table, 26844 + 16 c.
void SetRtuChannelTime(RtuRecord& rec, uint32_t channel, const SYSTEMTIME& time);
SYSTEMTIME RtuChannelTime(const RtuRecord& rec, uint32_t channel);
// The activation-check reason flags (bit 0 clock lags, bit 1 another function
// than the last sent), byte 24857, and the time they were first set, 27146.
uint8_t& RtuReasonFlags(RtuRecord& rec);
void SetRtuReasonTime(RtuRecord& rec, const SYSTEMTIME& time);

// Bits of a channel block's flags (RtuRecord::channelStates[c].flags).
constexpr uint8_t kChannelCommGood = 0x01;
constexpr uint8_t kChannelUsed = 0x04;

// The number (index + 1) of the first record whose unit type is exactly the
// text, reading records from index 0 while they are whole; 0 when none. Served
// from a cache of the unit types that any change of rtu.dat refreshes.
uint32_t FindRtuByUnitType(const char* unitType);
// Drops the cache (tests, and writers that replace rtu.dat whole).
void InvalidateRtuTypeCache();
