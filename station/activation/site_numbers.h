// RTU numbers between the operator's (virtual) numbering and the actual one,
// as numbers (the site number mapping works on "%03u" texts).
#pragma once

#include <cstdint>

// The virtual number of an actual RTU number; 0 when it has none.
uint32_t VirtualSiteNumberOf(uint32_t actual);
// The actual RTU number of a virtual number; 0 when no RTU carries it.
uint32_t ActualSiteNumberOf(uint32_t virtualNumber);
