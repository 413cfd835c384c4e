// The RTU configuration's handlers of the link (RtuConfigHandlers,
// station/link/neighbour_stand_ins.h): the firmware version reports and the
// firmware window's failure lines. The shell registers them at start-up.
#pragma once

void RegisterRtuConfigHandlers();
