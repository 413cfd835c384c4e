// Puts the IP unit program dialogs into the RTU configuration windows' table
// (station/rtuconfig/ui/program_dialog_openers.h). The shell calls it at start-up.
#pragma once

void RegisterSpeakerDialogs();
