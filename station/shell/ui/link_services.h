// The shell's fill of the link's service table (station/link/link_service_hooks.h):
// the activation, window and watchdog services the link reaches upwards.
#pragma once

// Registers the table with the link (start-up).
void RegisterLinkServices();
