// The run-time flags of System Setup that the rest of the station reads.
#pragma once

#include <atomic>
#include <cstdint>

// Stand-in: System Setup replaces this. Not 0 while System Setup's "Demo Mode"
// is on; 0 at start and kept in no file.
extern std::atomic<uint32_t> DemoMode;
