// The REST and TLS traffic log (rest log file of the log folder), written by
// the REST server, the REST client and the TLS sessions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/sync.h"

// Serialises the appends to the REST log, the REST client's system-log lines,
// its access token and the REST server's client table.
extern platform::CriticalSection RestLock;

// Log levels.
inline constexpr int32_t kRestLogRx = 0;
inline constexpr int32_t kRestLogTx = 1;
inline constexpr int32_t kRestLogError = 2;
inline constexpr int32_t kRestLogInfo = 3;

// Writes one entry at level (varnett.ini [rest] "loggingMode": 1 writes only
// errors, 2 everything, anything else nothing), with the source line and
// file that wrote it, to <LogFolder>/restAPI_MMDDYY.log: CR LF, a prefix
// with the local time, then the text with its secrets masked (see
// MaskRestLogText). Any thread.
void WriteRestLog(const char* text, int32_t level, int32_t sourceLine, const char* sourceFile);

// The text as the log keeps it: the values of the Authorization,
// Proxy-Authorization, Cookie and Set-Cookie header lines, and of every
// member or form field whose name holds "password" or "token" (any case),
// replaced by "***".
std::string MaskRestLogText(std::string_view text);
