// Commands of the control-station link that a client station sends to its
// server station (one TCP connection per command).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Link command numbers the record layer sends.
constexpr int32_t kLinkSendBase = 2;   // the settings mirror
constexpr int32_t kLinkSendRtu = 3;    // the mirror record at PendingRtuIndex
constexpr int32_t kLinkSendFile = 56;  // a named file of the data folder

// Performs one numbered command; argument is the command's text argument (a
// file name for "Send File"), or null. The result byte is the link's own;
// callers ignore it, as the link reports its failures itself.
uint8_t LinkCommand(int32_t command, const char* argument);

// Stand-in: the control-station link client replaces this. The 4-byte
// argument of the commands that take a number (15 "Get History": month in the
// low 16 bits, two-digit year in the high 16 bits), set before the call.
extern uint32_t LinkArgument;

// Stand-in: until the control-station link client exists, LinkCommand only
// records each request; this hands the recorded requests over (oldest first)
// and clears the list. Goes with the stand-in.
struct LinkCommandRequest {
  int32_t command;
  std::string argument;
  uint32_t linkArgument = 0;  // LinkArgument at the call
};
std::vector<LinkCommandRequest> TakeLinkCommandRequests();
// Stand-in: what a test's server station does for a request (called after it
// is recorded, on the caller's thread; its result is LinkCommand's); an empty
// function removes it. Goes with the stand-in.
void SetLinkCommandResponder(std::function<uint8_t(const LinkCommandRequest&)> responder);
