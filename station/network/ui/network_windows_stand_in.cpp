/*
 * Answers the three window-opening calls by writing their names to the journal; no window opens,
 * and the edit value is recorded too.
 */
#include "station/network/ui/network_windows_stand_in.h"

#include <string>

#include "station/link/stand_in_journal.h"

// Stand-in: the station networking's windows replace these.
void RunServerListDialog(HWND) { RecordStandInCall("RunServerListDialog"); }
void ShowIpServerStatus(HWND, int32_t) { RecordStandInCall("ShowIpServerStatus"); }
void ShowPeerStationList(HWND, int32_t edit) {
  RecordStandInCall("ShowPeerStationList(" + std::to_string(edit) + ")");
}
