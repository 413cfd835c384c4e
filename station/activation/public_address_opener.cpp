/*
 * Holds one process-wide function pointer, null until it is set, so callers can ask for the dialog
 * without depending on the code that implements it.
 */
#include "station/activation/public_address_opener.h"

#include "station/core/error_log.h"

namespace {

PublicAddressOpener g_opener = nullptr;

}  // namespace

void SetPublicAddressOpener(PublicAddressOpener opener) { g_opener = opener; }

int32_t OpenPublicAddressDialog(HWND parent, const ActivationRecord* record, const char* preTone) {
  if (g_opener != nullptr) return g_opener(parent, record, preTone);
  LOG_ERROR("No public-address window: the request to open it was dropped");
  return 0;
}
