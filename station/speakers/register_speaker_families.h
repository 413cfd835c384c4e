// Start-up of the IP speaker unit families (Orvalent-NX/-PA, -NXBRU,
// -NX400/-NX35, LN300): fills the link's table of family decoders
// (station/link/status_family_table.h) and the logs' status formatter table
// (station/logs/status_formatter_table.h), so that neither includes this folder.
#pragma once

// The shell's start-up calls it once, before the link runs; tests call it too.
void RegisterSpeakerFamilies();
