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

// The text with the value of each "<key>" parameter or member masked: the
// characters behind every occurrence of key (which ends with its "=" or
// "\":\"") up to the next '&', ' ', '"', CR or LF become "*****".
std::string MaskTrafficValue(std::string_view text, std::string_view key);
