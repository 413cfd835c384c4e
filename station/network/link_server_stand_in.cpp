#include "station/network/link_server_stand_in.h"

#include <string>

#include "station/link/stand_in_journal.h"

// Stand-in: the control-station link server replaces this.
void StartLinkServer(HWND) { RecordStandInCall("StartLinkServer"); }
void StopLinkServer() { RecordStandInCall("StopLinkServer"); }
