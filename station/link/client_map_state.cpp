/*
 * Turns the map code of an RTU's mirrored record into its map entry, then tells the site map and
 * intercom windows.
 */
#include "station/link/client_map_state.h"

#include "platform/messages.h"
#include "station/core/record_files.h"
#include "station/core/rtu_map_state.h"
#include "station/link/neighbour_services.h"

void ApplyRtuMapState(uint32_t index) {
  // The index is used on two tables, so the smaller limit decides.
  if (index >= kMaxRtus || index >= kMapStateEntries) return;
  const uint32_t code = RtuMirror[index].mapCode;
  EditRtuMapEntry(index, [code](RtuMapEntry& entry) { return ApplyMapCode(entry, code); });
  const uint32_t number = index + 1;
  PostToLinkWindow(LinkWindow::kSiteMap, WM_COMMAND, kMapRedrawCommand, static_cast<LPARAM>(number));
  PostToLinkWindow(LinkWindow::kIntercom, WM_USER + 2, static_cast<WPARAM>(number), 0);
}
