// The security key dialog (123) of the link key management, as System Setup opens it.
#pragma once

#include "platform/win_types.h"

// Stand-in: the link key management's security key dialog replaces this: runs
// it modally over owner.
void RunSecurityKeyDialog(HWND owner);
