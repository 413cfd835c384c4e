// Intel HEX images for the firmware update's tests, fuzz seeds and benchmark:
// records with their checksums, and whole files of 16-byte data records that
// carry a type's model identifier.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "station/rtuconfig/firmware_update.h"

namespace firmware_test {

// ":" count address type data checksum, upper-case hex.
inline std::string HexRecord(uint16_t address, uint8_t type, const std::vector<uint8_t>& data) {
  char buf[16];
  std::string line = ":";
  uint32_t sum = static_cast<uint32_t>(data.size()) + (address >> 8) + (address & 0xFF) + type;
  std::snprintf(buf, sizeof buf, "%02X%04X%02X", static_cast<unsigned>(data.size()), address, type);
  line += buf;
  for (uint8_t b : data) {
    std::snprintf(buf, sizeof buf, "%02X", b);
    line += buf;
    sum += b;
  }
  std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>((0x100 - (sum & 0xFF)) & 0xFF));
  line += buf;
  return line;
}

// The 16 identifier bytes of a type.
inline std::vector<uint8_t> Identifier(int type) {
  const FirmwareType& t = FirmwareTypeAt(type);
  return std::vector<uint8_t>(t.identifier, t.identifier + kFirmwareIdentifierBytes);
}

// lines records: the identifier's record at the type's image address first,
// then 16-byte data records at 0x1000 on (wrapping below 0x10000, never on
// the identifier), each line ended by lineEnd. Every line is 43 characters.
inline std::string HexFile(uint32_t lines, int type, const std::string& lineEnd = "\r\n") {
  std::string file;
  if (lines == 0) return file;
  file += HexRecord(static_cast<uint16_t>(FirmwareTypeAt(type).imageAddress), 0, Identifier(type)) + lineEnd;
  for (uint32_t i = 1; i < lines; ++i) {
    const uint16_t address = static_cast<uint16_t>(0x1000 + (i * 16) % 0xE000);
    std::vector<uint8_t> data(16);
    for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<uint8_t>(i * 7 + k * 13);
    file += HexRecord(address, 0, data) + lineEnd;
  }
  return file;
}

}  // namespace firmware_test
