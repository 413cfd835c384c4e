// The "Client Password Setup" dialog (121), as System Setup opens it.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

// Stand-in: the remote-client access list replaces this (ClientPasswordDialogProc:
// the list of client addresses and their passwords in varnettgate.ini, edited on
// a staging copy). Runs the dialog modally over the owner; 0 (nothing saved).
int32_t RunClientPasswordDialog(HWND owner);
