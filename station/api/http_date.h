// The HTTP date of replies.
#pragma once

#include <cstddef>

// The current UTC time as an RFC 1123 date ("Sun, 06 Nov 1994 08:49:37 GMT")
// into out, which holds at least 30 bytes.
void FormatHttpDate(char* out);
