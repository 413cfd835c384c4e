#include "station/speakers/ui/ip_unit_status_windows_stand_in.h"

#include <string>

#include "station/link/stand_in_journal.h"
#include "station/link/status_windows.h"

namespace {

int32_t Record(StatusFamily family) {
  RecordStandInCall("OpenFamilyStatusWindow(" + std::to_string(static_cast<uint32_t>(family)) + ")");
  return 1;
}

}  // namespace

// Stand-in: the Orvalent-NX/PA status window replaces this.
int32_t ShowOrvalentStatusWindow(HWND) { return Record(StatusFamily::kOrvalent); }
// Stand-in: the NX400 detail window replaces this.
int32_t ShowNx400DetailWindow(HWND) { return Record(StatusFamily::kNx400Detail); }
