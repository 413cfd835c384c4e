// Start-up of the siren controller families' decoders: fills the link's
// table of family decoders (station/link/status_family_table.h), so that the
// receive tick reaches them without including this folder.
#pragma once

// The shell's start-up calls it once, before the link runs; tests call it too.
void RegisterControllerFamilies();
