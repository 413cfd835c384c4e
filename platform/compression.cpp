#include "platform/compression.h"

#include <cstring>

namespace platform {

// Stand-in: the implode/explode coder replaces these; until then the bytes
// travel as they are behind a 4-byte mark, so that both sides of the link
// round-trip their records.
namespace {
constexpr uint8_t kMark[4] = {'R', 'A', 'W', '0'};
}

uint32_t CompressBuffer(const void* source, void* destination, uint32_t sourceLength, uint32_t capacity) {
  if (sourceLength == 0 || capacity < 4 || capacity - 4 < sourceLength) return 0;
  std::memcpy(destination, kMark, 4);
  std::memcpy(static_cast<uint8_t*>(destination) + 4, source, sourceLength);
  return sourceLength + 4;
}

uint32_t DecompressBuffer(const void* source, void* destination, uint32_t sourceLength, uint32_t capacity) {
  if (sourceLength <= 4 || std::memcmp(source, kMark, 4) != 0 || sourceLength - 4 > capacity) return 0;
  std::memcpy(destination, static_cast<const uint8_t*>(source) + 4, sourceLength - 4);
  return sourceLength - 4;
}

}  // namespace platform
