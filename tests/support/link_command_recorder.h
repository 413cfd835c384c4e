// A test double for the station's link client: every LinkCommand is recorded
// (and answered by the test's responder) instead of being sent. It installs
// itself as the link command handler when the program starts and again on each
// call below, so a test that wants the real client installs that afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "station/core/link_command.h"

struct LinkCommandRequest {
  int32_t command;
  std::string argument;       // the file name, or empty
  uint32_t linkArgument = 0;  // LinkArgument at the call
  const void* record = nullptr;  // the record given, valid only during the call
};

// The recorded requests (oldest first); clears the list.
std::vector<LinkCommandRequest> TakeLinkCommandRequests();
// What the test's server station answers (the result of LinkCommand, 1
// without a responder); an empty function removes it.
void SetLinkCommandResponder(std::function<int32_t(const LinkCommandRequest&)> responder);
// Installs the recorder as the link command handler.
void InstallLinkCommandRecorder();
