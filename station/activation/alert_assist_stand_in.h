// The alert-assist file watch and the switch-input hold, as the housekeeping
// second ticks them, and the touch-screen wizard as the main window runs it.
#pragma once

// Stand-in: the alert-assist configuration and switch inputs replace this.
// Once a second: watches alertassist.ini and counts the switch-input hold down.
void WatchAlertAssistIni();
// Stand-in: the touch-screen activation wizard replaces this. Runs one walk
// through its screens and returns when the operator leaves it.
void RunAlertAssist();
