#include "station/api/rest_server_stand_in.h"

#include "station/link/stand_in_journal.h"

// Stand-in: the REST server replaces this.
void StartRestServer(HWND) { RecordStandInCall("StartRestServer"); }
void StopRestServer() { RecordStandInCall("StopRestServer"); }
