// Small pieces the remote API's request handlers and builders share.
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
