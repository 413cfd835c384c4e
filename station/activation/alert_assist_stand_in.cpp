#include "station/activation/alert_assist_stand_in.h"

#include "station/link/stand_in_journal.h"

// Stand-in: the alert-assist configuration and switch inputs replace this.
void WatchAlertAssistIni() { RecordStandInCall("WatchAlertAssistIni"); }
// Stand-in: the touch-screen activation wizard replaces this.
void RunAlertAssist() { RecordStandInCall("RunAlertAssist"); }
