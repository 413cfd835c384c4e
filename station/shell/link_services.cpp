#include "station/shell/link_services.h"

#include "station/activation/staging_states.h"
#include "station/activation/switch_inputs.h"
#include "station/link/link_service_hooks.h"

namespace {

// Slots whose owners are not built yet stay empty: the link then logs the
// call and does nothing.
const LinkServiceHooks kHooks{
    .handleSwitchInput = HandleSwitchInput,
    .updateStagingStates = UpdateStagingStates,
};

}  // namespace

void RegisterLinkServices() { SetLinkServiceHooks(&kHooks); }
