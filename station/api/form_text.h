// Form-encoded request texts (PUT bodies).
#pragma once

#include <cstdint>

// Decodes an 8-bit form-encoded text: '+' becomes a blank, '%' and two
// hexadecimal digits the byte they give, every other byte (and the
// terminator) is copied. Returns the bytes written (or that would be written
// when output is null), or -1 at a '%' not followed by two hexadecimal
// digits; what was decoded before it stays in output, terminated.
int32_t DecodeFormText(const char* text, char* output);
