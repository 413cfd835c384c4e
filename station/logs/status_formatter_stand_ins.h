// The status formatters of the unit families, as the RTU status CSV log calls
// them in mode 3: each appends its column titles, every one followed by a tab,
// to text1 and the matching values to text2 (UTF-16 buffers of 10,000 bytes).
// The families' status modules come later; until then these keep the final
// signature, append one "Status" column (the record's overall status text)
// and record which formatter ran.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"

struct RtuRecord;

// The formatters' common signature; StatusFormatter points to one.
using StatusFormatterFunction = void(HWND window, int32_t mode, const RtuRecord* rec, char16_t* json,
                                     char16_t* text1, char16_t* text2);
using StatusFormatter = StatusFormatterFunction*;

constexpr size_t kStatusTextBytes = 10000;

// Stand-in: the siren controller status families replace these five.
StatusFormatterFunction FormatControllerStatus;
StatusFormatterFunction FormatDunmericStatus;
StatusFormatterFunction FormatBaseStatus;
StatusFormatterFunction FormatRepeaterStatus;
StatusFormatterFunction FormatDigitalRadioStatus;
// Stand-in: the IP speaker unit families replace these three.
StatusFormatterFunction FormatNx400Status;
StatusFormatterFunction FormatOrvalentStatus;
StatusFormatterFunction FormatNxbruStatus;

// Names of the formatters called so far, oldest first; cleared by the call
// (goes with the stand-ins).
std::vector<std::string> TakeFormatterCalls();
