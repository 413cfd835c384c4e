// The TETRA SDS gateway and radios, as the shell starts them.
#pragma once

#include "platform/win_types.h"

// Stand-in: the TETRA gateway replaces this. Listens for incoming SDS on the
// settings record's SDS port.
void StartSdsListener(HWND mainWindow);
// Stand-in: the TETRA radios replace this. Sends the AT set-up sequence to each
// open TETRA serial port.
void InitTetraRadios();
