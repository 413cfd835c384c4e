// The number of heaps (arenas) the C library's allocator may make. glibc gives
// a thread that allocates while every free arena is taken an arena of its own,
// up to eight a core, and never gives one back: each new peak of threads
// allocating together (the station starts one thread per frame sent on an IP
// channel, hundreds at an activation) leaves some 32 KB resident for good.
// At most one thread a core runs at any instant, so one arena a core keeps
// allocations from waiting on each other about as well as more would; at most
// 8, which the station's start-up alone reaches (its threads make 8 or 9
// arenas there without a limit), so no later peak adds memory.
#pragma once

#include <cstdint>

namespace platform {

// One a core, 2 to 8 (cores is 0 when the system does not say).
int32_t HeapArenaLimit(uint32_t cores);

// Sets the limit for this process from its cores. Call it first in main(),
// before any thread allocates: glibc fixes its limit when the first thread
// arena is made. True when the allocator took it.
bool LimitHeapArenas();

}  // namespace platform
