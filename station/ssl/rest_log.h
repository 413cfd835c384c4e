// The REST and TLS traffic log (rest log file of the log folder), written by
// the REST server, the REST client and the TLS sessions.
#pragma once

#include <cstdint>

// Writes one line of text at level (compared with varnett.ini [rest]
// "loggingMode"), with the source line and file that wrote it. Any thread.
void WriteRestLog(const char* text, int32_t level, int32_t sourceLine, const char* sourceFile);
