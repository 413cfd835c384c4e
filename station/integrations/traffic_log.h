// The gateways' traffic trace files in LogFolder (tetra.log, http.log, the
// satellite client's daily file): each entry is appended, and a file grown
// past kTrafficLogLimit bytes is emptied first, so a trace never fills the disk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int64_t kTrafficLogLimit = 1'000'000;

// Appends entry to LogFolder/name (created when missing). Callers that write
// the same file from several threads hold their own lock around the call.
void AppendTrafficLog(const std::string& name, std::string_view entry);

// Where a masked value ends: a query parameter's at '&', a space or a line
// end; a JSON string's at its closing quotation mark (escapes skipped).
inline constexpr std::string_view kQueryValueEnd = "& \r\n";
inline constexpr std::string_view kJsonStringEnd = "\"";

// The text with each value behind key (which ends with its "=" or "\":\"")
// replaced by "*****", the value running to the first character of ends.
std::string MaskTrafficValue(std::string_view text, std::string_view key, std::string_view ends);
