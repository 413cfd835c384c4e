// The client side of the control-station link: one command per TCP
// connection to the server station, its reply checked and applied to the
// client station's mirrors and files. Runs on the calling thread (the UI
// thread); each send and receive waits at most 10 s (20 s for the reply head
// of "Get History"), the connect at most 10 s.
#pragma once

#include <atomic>
#include <cstdint>

#include "station/core/link_command.h"
#include "station/network/link_protocol.h"

class CHttpSocket;

// The server station's name or dotted address and the login password that
// makes the credential of every request; the client login fills them.
extern char ClientServerName[100];
extern char ClientPassword[20];

// Set to 1 by every failed command; the client mode shows it and clears it.
extern std::atomic<uint8_t> LinkErrorFlag;
// Change bits ORed in by "Get Delta"; the client's refresh consumes them.
extern uint16_t ClientChangeBits;
// Set when "Get Upated Base" brought a larger RTU count than the station had.
extern std::atomic<uint8_t> RtuCountGrew;

// The client station's mirrors of the server station's records (ClientMirror).
// Those used by the record readers live beside them in station/core and the
// other modules; the link adds the two that nothing else held:
//   BaseMirror          station/core/record_files.h   base.dat (one BaseRecord)
//   RtuMirror           station/core/record_files.h   rtu.dat (512 RtuRecords)
//   AlarmLogMirror      station/core/record_files.h   alarmlog.dat (2,500 SystemLogRecords)
//   SiteMappingMirror   station/core/site_mapping.h   mapping.dat (1,536 bytes)
//   UsersMirror         here                          u2008 (256 UserRecords, scrambled as on disk)
//   VoiceListMirror     here                          voice.txt (20,000 bytes)
//   HotKeyTable         station/activation/activation_record.h   hotkey.dat (50 ActivationRecords)
//   ZoneTable           station/core/zone_record.h    zone.dat (99 ZoneRecords)
//   LastActivationImage station/link/command_log.h    the last-activation times and codes
inline constexpr uint32_t kUsersMirrorBytes = kLinkUsersLimit;
extern uint8_t UsersMirror[kUsersMirrorBytes];
extern uint32_t UsersMirrorBytes;  // the bytes of whole records that "Get Users" brought
extern uint8_t VoiceListMirror[kLinkVoiceLimit];
// The two IP link records of the server station that "GET_VRNTIP_CONNECTION" brought.
extern LinkIpConnectionRecord ClientIpConnections[2];

// Performs one command as a client station (see LinkCommand): name is the
// file name of 46 and 56; record the record of 6, 7, 19, 58, 71, 75, 77, 79
// (6, 7, 19 and 58 fall back to the shared request records when null). The
// result is 0 unless the command gives one; any failure sets LinkErrorFlag,
// LinkErrorText and a varnettgate.log line "<command>-<message>" and gives 0.
int32_t LinkClientRequest(int32_t command, const char* name, void* record);

// The exchange itself over a connected socket, for the fuzz target: sends the
// request, reads and applies the reply. Throws CBlockingSocketException.
int32_t RunLinkClientExchange(CHttpSocket& socket, int32_t command, const char* name, void* record);

// Installs LinkClientRequest as the handler of LinkCommand.
void InstallLinkClient();

// Tests only: the server port the client connects to (0: the link's 51289).
void SetLinkClientPortForTest(uint16_t port);
