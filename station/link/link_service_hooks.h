// What the link calls above itself: the activation, the windows of the
// logs and the shell's watchdog. The shell fills the table at start-up
// (RegisterLinkServices, station/shell/link_services.h); a slot left empty
// means that part is not in this program (tests of the link): the caller
// logs the call and does nothing. Types of the higher folders are only
// named here, never used by value.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

struct LinkServiceHooks {
  // A switch input of a controller (information byte 1) reported by the
  // station or RTU `rtuNumber`. UI thread.
  void (*handleSwitchInput)(uint32_t inputCode, uint32_t rtuNumber);
  // The bytes of a link frame from its address field (after "BEG") to its
  // end: an activation or staging frame that changes the RTUs' staging
  // values. UI thread.
  void (*updateStagingStates)(const uint8_t* frame, uint32_t length);
};

// Sets the table (start-up; null empties it). The table must outlive its use.
void SetLinkServiceHooks(const LinkServiceHooks* hooks);
// The table in use, null when none is set. Any thread.
const LinkServiceHooks* LinkServices();
