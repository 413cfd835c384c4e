// What the link calls above itself: the activation, the windows of the
// logs and the shell's watchdog. The shell fills the table at start-up
// (RegisterLinkServices, station/shell/ui/link_services.h); a slot left empty
// means that part is not in this program (tests of the link): the caller
// logs the call and does nothing. Types of the higher folders are only
// named here, never used by value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/win_types.h"

struct ActivationRecord;

// A copy of an activation record the link holds for a while (a hot key
// taken at a request, the record of a public-address page). The record
// itself stays opaque to the link; the fields below are what it reads.
struct LinkActivation {
  std::shared_ptr<const ActivationRecord> record;
  uint32_t hotKey = 0;    // 1..50 for a hot key's copy, else 0
  uint8_t function = 0;   // the record's function byte (':' opens the public-address dialog)
  std::u16string name;
};

struct LinkServiceHooks {
  // A switch input of a controller (information byte 1) reported by the
  // station or RTU `rtuNumber`. UI thread.
  void (*handleSwitchInput)(uint32_t inputCode, uint32_t rtuNumber);
  // The bytes of a link frame from its address field (after "BEG") to its
  // end: an activation or staging frame that changes the RTUs' staging
  // values. UI thread.
  void (*updateStagingStates)(const uint8_t* frame, uint32_t length);
  // Copies hot key k (1..50) under HotKeyTableLock into out; false for an
  // unused hot key or a number outside. Any thread.
  bool (*copyHotKey)(uint32_t k, LinkActivation* out);
  // An empty record with these flags, function code, one destination and
  // name, for the public-address dialog. False when none could be made.
  bool (*makeActivation)(uint8_t flags, uint8_t function, uint32_t destinationKind, uint32_t destinationValue,
                         const char16_t* name, LinkActivation* out);
  // ActivateRecord without a window and with flags 0. UI thread.
  uint32_t (*activateRecord)(const LinkActivation& record);
  // OpenPublicAddressDialog with the record and no second record. UI thread.
  int32_t (*openPublicAddressDialog)(HWND parent, const LinkActivation& record);
  // The public-address window's handle, null while it is closed.
  HWND (*publicAddressWindow)();
  // Clears the pending activation repeat. UI thread.
  void (*clearPendingRepeat)();
  // Reloads the watchdog (WatchdogMinutes x 60 seconds). UI thread.
  void (*reloadWatchdog)();
  // The remote-station list and pane 4 of the status bar: peer index 0..99
  // changed between connected and disconnected; and the pane alone. UI thread.
  void (*notifyPeerStatusChanged)(uint32_t index);
  void (*updatePeerLinkIcon)();
  // Opens the Command Log window, or brings it up when open. UI thread.
  void (*showCommandLogWindow)();
  // Whether the station is a configured peer of this one (the controller
  // peer of a mode-14 channel, or the remote-station list while a channel is
  // in mode 15): only such a station's commands, clock and keys are taken.
  // Any thread.
  bool (*isKeyPeer)(uint32_t station);
};

// Sets the table (start-up; null empties it). The table must outlive its use.
void SetLinkServiceHooks(const LinkServiceHooks* hooks);
// The table in use, null when none is set. Any thread.
const LinkServiceHooks* LinkServices();

// The slot of the table in use, or null after logging that `name` is not in
// this program (no table, or the slot empty): the caller then does nothing.
// Usage: if (auto f = LinkService(&LinkServiceHooks::reloadWatchdog, "reloadWatchdog")) f();
template <class Slot>
Slot LinkService(Slot LinkServiceHooks::*slot, const char* name);
void LogMissingLinkService(const char* name);

template <class Slot>
Slot LinkService(Slot LinkServiceHooks::*slot, const char* name) {
  const LinkServiceHooks* hooks = LinkServices();
  if (hooks != nullptr && hooks->*slot != nullptr) return hooks->*slot;
  LogMissingLinkService(name);
  return nullptr;
}
