// The replies the receive tick hands to the RTU configuration, which lives
// above the link: station/rtuconfig fills this table at start-up
// (RegisterRtuConfigLinkHandlers, which the shell's start-up and the
// configuration's tests call). The table starts empty: a reply whose entry is
// not registered is dropped (no waiting queue entry completes) and the missing
// entry is logged to the error log once.
#pragma once

#include <cstdint>

#include "station/link/link_frame.h"

struct RtuConfigReplyHandlers {
  // The reply of kind 21 to a level test (the received level). UI thread.
  void (*levelTestReply)(DecodedLinkFrame* frame) = nullptr;
  // A kind-15 reply of RTU number: event 74, the open firmware window's line,
  // the record's version bytes (the caller writes the record). UI thread.
  void (*recordFirmwareVersion)(uint32_t number, const uint8_t* info, RtuRecord* rec) = nullptr;
  // "RTU nnn: text" in the open firmware window; MarkRtuCommFail's "Fail". UI thread.
  void (*addFirmwareProgressLine)(uint32_t number, const char16_t* text) = nullptr;
};

// The table in use: every entry callable, the registered handler or the
// logging drop of an entry not registered.
const RtuConfigReplyHandlers& RtuConfigReplies();
// Takes the non-null entries of handlers. UI thread, before the link runs.
void RegisterRtuConfigReplyHandlers(const RtuConfigReplyHandlers& handlers);
// Every entry back to not registered, each logged once again (tests).
void ResetRtuConfigReplyHandlers();
