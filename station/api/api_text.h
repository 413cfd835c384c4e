// Small pieces the remote API's request handlers and builders share: digit
// tests, the form-encoded text decoder of PUT bodies, the "postdate" text,
// the system-log line every event builder writes before it builds ("API
// Post: ..."), UI texts and the refused-document check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "station/api/api_document.h"

// True for a non-empty text of the digits 0-9 only.
bool DigitsOnly(std::string_view text);
// The value of a digits-only text; nothing when it is not one or exceeds
// 4,294,967,295.
std::optional<uint32_t> DigitsValue(std::string_view text);
// The current UTC time as a "postdate" value: "%04d-%02d-%02dT%02d:%02d:%02d:%03dZ".
std::u16string PostDateText();
// One system-log line of an event builder, written under ApiLock.
void WriteApiLogLine(const std::u16string& text);
// UI text n of the string table.
std::u16string UiText(int slot);
// A document whose append was refused becomes the error reply of requestName
// (code 1001), and the failure is logged. True when the document was whole.
bool FinishOrFail(ApiDocument& doc, const char* requestName);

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
