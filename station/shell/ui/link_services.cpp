/*
 * Adapts the shell's activation, dialog and peer functions to the signatures of the link's hook
 * table and hands that table to the link. A hot key or a set of loose fields is first turned into
 * a LinkActivation, which holds its ActivationRecord through a shared pointer. The activate and
 * public address hooks take such an object and work on the record inside it.
 */
#include "station/shell/ui/link_services.h"

#include <cstring>
#include <memory>

#include "station/activation/activate_record.h"
#include "station/activation/activation_record.h"
#include "station/activation/side_output_services.h"
#include "station/activation/staging_states.h"
#include "station/activation/switch_inputs.h"
#include "station/core/ui/station_windows.h"
#include "station/link/link_service_hooks.h"
#include "station/link/station_frames.h"
#include "station/logs/ui/command_log_window.h"
#include "station/network/peer_sync.h"
#include "station/network/peer_stations.h"
#include "station/shell/ui/housekeeping.h"

namespace {

// Hot keys count from 1 here but from 0 in CopyHotKey, so k = 1 reads index 0. Rejecting k = 0
// first keeps k - 1 from wrapping round. A record without a name counts as no hot key, and out is
// left untouched on every failure.
bool CopyHotKeyForLink(uint32_t k, LinkActivation* out) {
  if (out == nullptr || k < 1 || k > kHotKeyCount) return false;
  auto record = std::make_shared<ActivationRecord>();
  if (!CopyHotKey(k - 1, *record) || record->name[0] == u'\0') return false;
  out->hotKey = k;
  out->function = record->function;
  out->name = ActivationName(*record);
  // Moved last: the lines above still read through record, which is null afterwards.
  out->record = std::move(record);
  return true;
}

bool MakeActivationForLink(uint8_t flags, uint8_t function, uint32_t kind, uint32_t value, const char16_t* name,
                           LinkActivation* out) {
  if (out == nullptr) return false;
  auto record = std::make_shared<ActivationRecord>();
  std::memset(record.get(), 0, sizeof(ActivationRecord));
  record->flags = flags;
  record->function = function;
  AddDestination(*record, kind, value);
  SetActivationName(*record, name != nullptr ? name : u"");
  // 0 marks an activation that came from no hot key, since CopyHotKeyForLink only gives numbers
  // from 1 up.
  out->hotKey = 0;
  out->function = function;
  out->name = ActivationName(*record);
  out->record = std::move(record);
  return true;
}

// An activation without a record gives 0 and starts nothing.
uint32_t ActivateForLink(const LinkActivation& a) { return a.record != nullptr ? ActivateRecord(nullptr, *a.record, 0) : 0; }

int32_t OpenPublicAddressForLink(HWND parent, const LinkActivation& a) {
  return a.record != nullptr ? OpenPublicAddressDialog(parent, a.record.get(), nullptr) : 0;
}

HWND PublicAddressWindow() { return StationWindowHandle(StationWindow::kPublicAddress); }

void ClearPendingRepeat() { std::memset(&RepeatActivation, 0, sizeof RepeatActivation); }

// Slots whose owners are not built yet stay empty: the link then logs the
// call and does nothing.
const LinkServiceHooks kHooks{
    .handleSwitchInput = HandleSwitchInput,
    .updateStagingStates = UpdateStagingStates,
    .copyHotKey = &CopyHotKeyForLink,
    .makeActivation = &MakeActivationForLink,
    .activateRecord = &ActivateForLink,
    .openPublicAddressDialog = &OpenPublicAddressForLink,
    .publicAddressWindow = &PublicAddressWindow,
    .clearPendingRepeat = &ClearPendingRepeat,
    .reloadWatchdog = &ReloadWatchdog,
    .notifyPeerStatusChanged = &NotifyPeerStatusChanged,
    .updatePeerLinkIcon = &UpdatePeerLinkIcon,
    .showCommandLogWindow = &ShowCommandLogWindow,
    .isKeyPeer = &IsSyncKeyPeer,
};

}  // namespace

void RegisterLinkServices() {
  SetLinkServiceHooks(&kHooks);
  RegisterCommandTimeCheck();
}
