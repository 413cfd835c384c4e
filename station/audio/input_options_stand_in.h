// The input options of the IP speaker units (orvalent.ini) that the RTU
// configuration copy takes along.
#pragma once

#include <cstdint>

// Stand-in: the input options dialog's module replaces this. Copies the
// orvalent.ini [RTU %03d] input options of inputs 1..15 (name, audible alarm,
// template, activation template, input polarity) of RTU source to RTU dest;
// 0, or -1 (nothing copied) when the source is no IP speaker unit. Until then
// it records "CopyInputOptions(source,dest)" in the stand-in journal and
// returns 0.
int32_t CopyInputOptions(uint32_t source, uint32_t dest);
