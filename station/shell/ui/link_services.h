// The shell's fill of the link's service table (station/link/link_service_hooks.h):
// the activation, window and watchdog services the link reaches upwards.
#pragma once

// Registers the table with the link (start-up), and the refresh below with
// the UI strings.
void RegisterLinkServices();
// After a language change: every RTU record that reads whole goes through
// NoteRtuActivity (no window) and, while the RTU list is open, its row is
// refreshed.
void RefreshRtuWindowTexts();
