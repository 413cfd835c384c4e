// The current client library's daily traffic log, shared by all its clients:
// Calvorn/Varnett/logs/plexnote_MMDDYY.log under the machine-wide data folder.
//
// Each entry is "\r\n", a head "[hh:mm:ss KIND host] " (local time, the
// client's host text) and a body: received and sent bytes as lowercase hex,
// error and information texts unchanged. The file is opened, appended to and
// closed for every entry, under one process-wide lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ipclient {

enum class LogKind : int { kReceived = 0, kSent = 1, kError = 2, kInfo = 3 };

// With 0 does nothing. Otherwise creates the log lock on the first call and
// (again on every call) creates the log folders and takes the log folder.
void StartClientLog(int start);

// Writes one entry; does nothing before the log is started.
void WriteClientLog(const char* text, size_t length, LogKind kind, std::string_view peer);

// The level at which entries are written: 0 at load, 3 after FRClient_Init.
void SetClientLogLevel(int level);
int ClientLogLevel();

// Writes the entry when the level is at least minLevel.
void LogAt(int minLevel, LogKind kind, std::string_view text, std::string_view peer);

// The same for a dump of bytes (received or sent kinds).
void LogAt(int minLevel, LogKind kind, const uint8_t* bytes, size_t length, std::string_view peer);

// Message texts are built into fixed buffers and cut to fit: bufferSize
// counts the terminator, so at most bufferSize - 1 characters remain.
std::string CutText(std::string_view text, size_t bufferSize);

// "<prefix> <error text>" (just the prefix when the error has no text), cut
// to a 50-character buffer.
std::string FailureLine(std::string_view prefix, std::string_view error);

// The folder the log is written to (empty before the first start).
std::string ClientLogFolder();

}  // namespace ipclient
