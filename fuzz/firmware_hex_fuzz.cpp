// The firmware update's check of a whole Intel HEX file of any bytes, and the
// packets cut from a file it passed. Nothing may crash or read outside the
// file; a file that passes holds at least 100 lines and at most 2,048 chunks,
// and its chunks carry the file byte for byte with 0xFF behind its end.
//
// Input byte 0 chooses the firmware type (modulo the 15 types); the rest is
// the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "station/rtuconfig/firmware_update.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int type = data[0] % kFirmwareTypeCount;
  const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
  const FirmwareFileCheck check = CheckFirmwareFile(file, type);
  if (!check.valid) return 0;
  if (file.size() > kFirmwareMaxBytes || check.lines < kMinFirmwareLines) std::abort();
  if (check.chunks != (file.size() + kFirmwareChunkBytes - 1) / kFirmwareChunkBytes) std::abort();
  uint8_t packet[kFirmwarePacketBytes];
  for (uint32_t c = 0; c < check.chunks; ++c) {
    MakeFirmwarePacket(file, c, packet);
    if ((packet[0] | (packet[1] << 8)) != static_cast<int>(c)) std::abort();
    const size_t from = static_cast<size_t>(c) * kFirmwareChunkBytes;
    for (size_t i = 0; i < kFirmwareChunkBytes; ++i) {
      const uint8_t expected = from + i < file.size() ? static_cast<uint8_t>(file[from + i]) : 0xFF;
      if (packet[2 + i] != expected) std::abort();
    }
  }
  const size_t end = MakeFirmwareEndPacket(check.chunks, static_cast<uint32_t>(file.size()), type, packet);
  if (end != (type <= 1 ? 6u : 8u)) std::abort();
  return 0;
}
