// The start-up's filling of the tables through which a ui folder reaches the
// windows and calls of folders above it. The shell, the one folder that sees
// them all, calls each from its module starts; a test that runs those windows
// calls the one it needs. UI thread.
#pragma once

// Every family's status-window opener into the activation's table
// (station/activation/status_window_openers.h), and what the status windows
// ask of the activation (station/controllers/ui/status_window_activations.h).
void RegisterStatusWindows();

// What the RTU list reaches above it: the activation's calls
// (station/rtuconfig/ui/rtu_list_activations.h), the log windows
// (log_window_openers.h), the site map (site_map_calls.h) and, for the
// general-parameters window, the audio dialogs (audio_dialog_openers.h).
void RegisterRtuListOpeners();

// The mass-notification session's windows that the composer and the hot keys
// window open (station/activation/ui/mass_notification_openers.h).
void RegisterActivationWindowOpeners();

// The public-address window as the activation sources open it
// (station/activation/public_address_opener.h), and what the window asks of
// the activation (station/audio/ui/public_address_dialog.h).
void RegisterPublicAddressWindow();
