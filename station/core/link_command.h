// Commands of the control-station link that a client station sends to its
// server station (one TCP connection per command), and the seam through
// which the station's writers reach the link client.
#pragma once

#include <cstddef>
#include <cstdint>

// The link's command numbers (the low byte of a request head's command).
enum LinkCommandCode : int32_t {
  kLinkReadAllRtus = 0,        // "Reading All RTU Records"
  kLinkGetBase = 1,            // "Get Base"
  kLinkSendBase = 2,           // the settings mirror
  kLinkSendRtu = 3,            // the mirror record at PendingRtuIndex
  kLinkGetUpdatedRtu = 4,
  kLinkGetMapping = 5,
  kLinkPoll = 6,               // RemotePollRequest
  kLinkActivate = 7,           // RemoteActivationRequest
  kLinkProgram = 8,            // LinkArgument = RTU index
  kLinkGeneralParameters = 9,  // "Action Ctl", LinkArgument = RTU
  kLinkClearCounters = 10,     // LinkArgument = RTU
  kLinkGetUpdatedBase = 11,
  kLinkGetAlarm = 13,
  kLinkGetUpdatedAlarm = 14,
  kLinkGetHistory = 15,        // LinkArgument = month | two-digit year << 16
  kLinkAckSingle = 16,         // LinkArgument = record index
  kLinkAckAll = 17,
  kLinkGetUsers = 18,
  kLinkSendActivation = 19,    // "Activate Hotkey": the ActivationRecord given as record
  kLinkCancelPoll = 20,
  kLinkGetVoice = 44,
  kLinkGetFile = 46,           // a named file of the server station's data folder
  kLinkLogIn = 48,
  kLinkLogOut = 50,
  kLinkGetActivationTime = 52,
  kLinkPollAll = 54,
  kLinkSendFile = 56,          // a named file of the data folder
  kLinkSend = 58,              // RemoteDataRequest
  kLinkHotKey = 60,            // "Action Ctl", LinkArgument = hot-key index
  kLinkGetDelta = 62,
  kLinkGetStatusbar = 67,
  kLinkGetNq = 69,
  kLinkIpServerRow = 71,       // IpServerRowRequest given as record, filled in place
  kLinkGetIpConnection = 73,
  kLinkIpClientRows = 75,      // a buffer of 1,000 IpClientRows given as record
  kLinkSendServerList = 77,    // ServerListRequest given as record
  kLinkReconnect = 79,         // the 8-byte reconnect record
  kLinkAckServerList = 81,
};

// The 4-byte argument of the commands that take a number, set by the caller
// right before the call on the same thread.
extern uint32_t LinkArgument;

// Performs one command of the link as a client station and returns its small
// result (0 on any failure; the link notes failures in LinkErrorFlag and its
// log itself). name: the file name of 46 and 56, else null. record: the record
// of 19, 71, 75, 77 and 79 (71 and 75 write the reply into it).
int32_t LinkCommand(int32_t command, const char* name);
int32_t LinkCommand(int32_t command, void* record);
inline int32_t LinkCommand(int32_t command, std::nullptr_t) {
  return LinkCommand(command, static_cast<const char*>(nullptr));
}

// The link client that LinkCommand hands its commands to; the network layer
// installs it at start-up. Without one, LinkCommand does nothing and gives 0.
using LinkCommandHandler = int32_t (*)(int32_t command, const char* name, void* record);
void SetLinkCommandHandler(LinkCommandHandler handler);
LinkCommandHandler GetLinkCommandHandler();
