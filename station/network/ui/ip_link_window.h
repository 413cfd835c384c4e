// The link window's face (dialog 149, "Ferralin Connection"): the traffic
// list 1042 and the "Send Audio" button 1423 over the link's own window
// procedure. Hidden until Alt+F1.
#pragma once

#include "station/network/ip_link.h"

// The factory the shell hands to SetIpLinkViewFactory.
IpLinkView* CreateIpLinkView(HWND parent, HWND link, uint32_t index);
