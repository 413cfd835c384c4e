// The shell's part of a settings record that a client station sent: its
// polling copies of the record and the windows that show the settings.
#pragma once

// Registers them with the remote request executor; the module start-up calls it.
void RegisterSettingsUpdateHooks();
