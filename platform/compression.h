// Memory-to-memory compression in the binary implode format with a 1,024-byte
// dictionary, which control stations exchange (the control-station link, peer
// synchronisation of data files, hot keys sent to peer stations).
#pragma once

#include <cstdint>

namespace platform {

// The number of compressed bytes written to destination, or 0 on any failure
// (empty input, output larger than capacity). Nothing beyond capacity is written.
// Bytes without repeats grow by one bit each: a capacity of
// sourceLength + sourceLength / 8 + 16 always suffices.
uint32_t CompressBuffer(const void* source, void* destination, uint32_t sourceLength, uint32_t capacity);
// The number of expanded bytes, or 0 on any failure (empty input, data not in
// implode format, output larger than capacity).
uint32_t DecompressBuffer(const void* source, void* destination, uint32_t sourceLength, uint32_t capacity);
// What DecompressBuffer with a capacity of limit returns, without writing:
// the expanded length, or 0 on any failure (then no capacity up to limit does).
uint32_t ExpandedLength(const void* source, uint32_t sourceLength, uint32_t limit);

}  // namespace platform
