// The station networking's windows, as the main window's commands open them.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

// Stand-in: the IP server list dialog replaces this. Runs dialog 32216 modally.
void RunServerListDialog(HWND owner);
// Stand-in: the IP server status window replaces this (dialog 32215).
void ShowIpServerStatus(HWND parent, int32_t unused);
// Stand-in: the remote station list replaces this: edit 0 views it modeless,
// 1 edits it modally ("NQ4100+ IP Setup").
void ShowPeerStationList(HWND parent, int32_t edit);
