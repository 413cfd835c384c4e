// The per-RTU settings stores rtu.ini and rtu_config.ini of the data folder:
// one section "RTU %03u" per RTU (actual site numbers), one key=value per
// line, read and written through the UTF-16 profile functions. rtu.ini is
// UTF-16 with a byte-order mark; rtu_config.ini is created as 8-bit text by
// its first write. Every operation opens, parses and closes its file; the
// files' names, found without regard to case, are remembered while the data
// folder is unchanged.
//
// Value buffers are passed with their size in BYTES; a read stores at most
// size / 2 units including the terminator, cutting a longer value. No
// operation reports a failure: a missing file, section or key reads as its
// default, and a failed write changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ini.h"
#include "platform/sync.h"

struct RtuRecord;

// One lock per file, held for the whole of each operation (an operation on
// both takes the rtu.ini lock first). Code that replaces one of the files as
// a whole (a staging copy saved back, a file received from the server
// station) holds the same lock. They live for the whole run.
extern platform::CriticalSection RtuIniLock;
extern platform::CriticalSection RtuConfigIniLock;

// Module start (1) and stop (0). The locks exist for the whole run, so there
// is nothing to create or delete; kept for the module start-up order.
void InitRtuIniLocks(int32_t start);

// mode 1 writes value as the key of the RTU's section of rtu.ini; any other
// mode reads the key with the store's default: "Status" the UI text
// "Standby", "IPAddress2".."IPAddress4" the empty text, any other key
// "RTU %03d <key>". Returns 1.
int32_t AccessRtuIni(int8_t mode, uint32_t rtuNumber, const char16_t* key, char16_t* value, uint32_t sizeBytes);
// The key of RTUs 1 .. count of rtu.ini, each read as AccessRtuIni reads it,
// from one parse of the file (a large rtu.ini is too big for the parse cache).
std::vector<std::u16string> ReadRtuIniOfEach(const char16_t* key, uint32_t count);
// Reads one key of rtu.ini with the caller's default. Returns 1.
int32_t ReadRtuIni(uint32_t rtuNumber, const char16_t* key, char16_t* value, uint32_t sizeBytes,
                   const char16_t* def);
// mode 1 writes, 2 deletes the key (value unused), any other mode reads with
// the store's default: "0" for "amp1", "amp2", "firepanel",
// "CommunicationMode" and any key containing "NQ4100IP_", "1" for
// "autoLatLong", else "RTU %03d <key>". Returns 1.
int32_t AccessRtuConfigIni(uint8_t mode, uint32_t rtuNumber, const char16_t* key, char16_t* value,
                           uint32_t sizeBytes);

// Copies the programmable settings of RTU source to RTU dest: dest keeps its
// name, address and IP addresses and loses its other rtu.ini keys; then the
// inputs, the function code programs (up to the first code without a first
// step) and the amplifier, relay and VoIP options are copied where the source
// has them.
void CopyRtuSettings(uint32_t source, uint32_t dest);
// The same onto each of count destinations (source itself is skipped), with
// one rewrite of rtu.ini and one of rtu_config.ini for all of them.
void CopyRtuSettingsTo(uint32_t source, const uint32_t* dests, size_t count);

// Reads one key of rtu_config.ini with the caller's default. Returns 1.
int32_t ReadRtuConfigIni(uint32_t rtuNumber, const char16_t* key, char16_t* value, uint32_t sizeBytes,
                         const char16_t* def);
// Applies edit to rtu_config.ini in one rewrite under RtuConfigIniLock; false
// (the file as it was) when it could not be written.
bool WriteRtuConfigIni(const platform::IniEdit& edit);

// Applies edit to rtu.ini in one rewrite under RtuIniLock; false (the file as
// it was) when it could not be written.
bool WriteRtuIni(const platform::IniEdit& edit);
// rtu.ini parsed once, under RtuIniLock, for an operation that reads many keys.
platform::IniSnapshot RtuIniSnapshot();

// The RTU's mode text (out of service, one way, the running function, quiet
// test or standby), localised into text and, when english is given, in
// English into english; both buffers hold sizeBytes bytes.
void GetRtuModeText(uint32_t rtuNumber, const RtuRecord& rec, char16_t* text, uint32_t sizeBytes,
                    char16_t* english);
// The same for a "CommunicationMode" value the caller has read already.
void GetRtuModeTextOf(int64_t communicationMode, const RtuRecord& rec, char16_t* text, uint32_t sizeBytes,
                      char16_t* english);

// Removes the sections of RTU numbers above RtuCount (up to 512) from both
// files, each file rewritten once under its lock.
void PruneUnusedRtuSections();

// Turns the old per-RTU keys "OutOfService" and "OneWay" of rtu_config.ini
// into "CommunicationMode" ("1" out of service, "2" one way, one way winning)
// and deletes them, for RTUs 1 .. RtuCount.
void ConvertCommunicationModes();
