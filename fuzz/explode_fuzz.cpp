// DecompressBuffer on any bytes (they come from the network) into a bounded
// buffer: it gives 0 or a count within the capacity and writes nothing past
// it. The same bytes compressed and expanded again come back unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/compression.h"

namespace {
constexpr uint8_t kGuard = 0xA5;
constexpr uint32_t kGuardBytes = 64;
constexpr uint32_t kLargest = 1u << 20;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 14)) return 0;
  const auto length = static_cast<uint32_t>(size);

  // A capacity from small to more than most inputs can ask for, in one
  // buffer kept between runs; the guard bytes after the capacity must stay.
  static std::vector<uint8_t> out(kLargest + kGuardBytes);
  const uint32_t largest = 200u * length + 16 < kLargest ? 200u * length + 16 : kLargest;
  for (uint32_t capacity : {uint32_t{1}, uint32_t{13}, length, largest}) {
    std::memset(out.data() + capacity, kGuard, kGuardBytes);
    const uint32_t n = platform::DecompressBuffer(data, out.data(), length, capacity);
    if (n > capacity) std::abort();
    for (uint32_t i = capacity; i < capacity + kGuardBytes; ++i)
      if (out[i] != kGuard) std::abort();
  }

  if (size == 0) return 0;
  std::vector<uint8_t> packed(size + size / 8 + 16);
  const uint32_t packedLength = platform::CompressBuffer(data, packed.data(), length, static_cast<uint32_t>(packed.size()));
  if (packedLength == 0 || packedLength > packed.size()) std::abort();
  std::vector<uint8_t> back(size);
  if (platform::DecompressBuffer(packed.data(), back.data(), packedLength, length) != length) std::abort();
  if (std::memcmp(back.data(), data, size) != 0) std::abort();
  // One byte less room than the data needs is a failure.
  if (platform::DecompressBuffer(packed.data(), back.data(), packedLength, length - 1) != 0) std::abort();
  return 0;
}
