// The RTU Parameters Report and the Current RTU Status Report: one block of
// report lines per RTU whose virtual site number lies in a range, emitted
// through PrintReportLine. Each report is a step function for the report
// runner (station/core/report_runner.h): one RTU record per step, so that a
// report over 512 RTUs never holds the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/win_types.h"

struct RtuRecord;

// The report of the RTUs whose virtual numbers lie in from..to (both
// included; from above to gives the title and the closing empty line only).
// Records are visited in rtu.dat order until read_rtu fails. The returned
// function emits the next piece and returns false when the report is done.
std::function<bool()> RunRtuParametersReport(HWND window, uint32_t from, uint32_t to);
std::function<bool()> RunRtuStatusReport(HWND window, uint32_t from, uint32_t to);

// The name of a Whelen function code (the empty text for a code not in the table).
std::u16string_view WhelenFunctionName(uint32_t code);
// The name of a program opcode of the IP notification units and their RF
// unit, and of the voice sirens; empty outside the table.
std::u16string IpUnitOpcodeName(int64_t opcode);
std::u16string VoiceSirenOpcodeName(int64_t opcode);
