/*
 * Clamps the core count and hands it to glibc's mallopt, which returns 1 on success and 0 on
 * error.
 */
#include "platform/heap_arenas.h"

#include <malloc.h>

#include <algorithm>
#include <thread>

namespace platform {

int32_t HeapArenaLimit(uint32_t cores) {
  constexpr uint32_t kFewest = 2;
  constexpr uint32_t kMost = 8;
  return static_cast<int32_t>(std::clamp(cores, kFewest, kMost));
}

bool LimitHeapArenas() { return mallopt(M_ARENA_MAX, HeapArenaLimit(std::thread::hardware_concurrency())) == 1; }

}  // namespace platform
