// Commands of the control-station link that a client station sends to its
// server station (one TCP connection per command).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Link command numbers the record layer sends.
constexpr int32_t kLinkSendBase = 2;   // the settings mirror
constexpr int32_t kLinkSendRtu = 3;    // the mirror record at PendingRtuIndex
constexpr int32_t kLinkSendFile = 56;  // a named file of the data folder
constexpr int32_t kLinkGetFile = 46;   // a named file of the server station's data folder

// Performs one numbered command; argument is the command's text argument (a
// file name for "Send File"), or null. The result byte is the link's own;
// callers ignore it, as the link reports its failures itself.
uint8_t LinkCommand(int32_t command, const char* argument);

// Stand-in: until the control-station link client exists, LinkCommand only
// records each request; this hands the recorded requests over (oldest first)
// and clears the list. Goes with the stand-in.
struct LinkCommandRequest {
  int32_t command;
  std::string argument;
};
std::vector<LinkCommandRequest> TakeLinkCommandRequests();
