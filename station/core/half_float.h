// IEEE 754 binary16 values that some RTUs report, as 32-bit floats.
#pragma once

#include <cstdint>

// Exact for every input (zeros, subnormals, infinities and NaN payloads kept).
// Computed from the bit fields with masks, without branches, so it gives the
// same result everywhere and raises no floating-point exception.
float HalfToFloat(uint16_t half);
