// The alert-assist file watch and the switch-input hold, as the housekeeping
// second ticks them.
#pragma once

// Stand-in: the alert-assist configuration and switch inputs replace this.
// Once a second: watches alertassist.ini and counts the switch-input hold down.
void WatchAlertAssistIni();
