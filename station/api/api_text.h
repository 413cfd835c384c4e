// Small text helpers of the remote API: digit tests, the form-encoded text
// decoder of PUT bodies, and the system-log line that every event builder
// writes before it builds ("API Post: ...").
#pragma once

#include <cstdint>
#include <string_view>

// 1 when every character of the text is a decimal digit (an empty text too), else 0.
int32_t IsAllDigits(const char* text);
// 1 for '0'..'9', 'a'..'f' and 'A'..'F', else 0.
int32_t IsHexDigit(char c);
// Decodes a form-encoded text ('+' a blank, "%XX" the byte XX, every other
// byte copied) with its terminator into output, or only counts with no
// output. Returns the bytes written (terminator included), or -1 at a '%'
// without two hexadecimal digits after it (what came before stays written).
int32_t DecodeFormText(const char* text, char* output);

// The system-log line of an event builder, written under ApiLock:
// "API Post: <what>", "API Post: <what> <detail>" or "API Post: <what>-<number>".
void WriteApiPostLine(std::u16string_view what);
void WriteApiPostLine(std::u16string_view what, std::u16string_view detail);
void WriteApiPostLine(std::u16string_view what, int32_t number);
