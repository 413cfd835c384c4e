// The input options of the IP speaker units (orvalent.ini "RTU %03d": the
// names, audible alarms, templates, activation templates and polarities of
// inputs 1 to 15), as the copy of an RTU's configuration copies them.
#pragma once

#include <cstdint>

// Stand-in: the input options' copy replaces this. -1 when the source RTU is
// not an IP speaker unit (its unit type holds no "Orvalent") and nothing is
// copied; else records the call in the stand-in journal as
// "CopyInputOptions(source,dest)" (always) and returns 0.
int32_t CopyInputOptions(uint32_t source, uint32_t dest);
