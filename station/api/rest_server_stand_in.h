// The REST API server, as the shell starts and stops it.
#pragma once

#include "platform/win_types.h"

// Stand-in: the REST server replaces this. Listens on varnett.ini [rest] "port"
// and starts the server thread; a second start is ignored.
void StartRestServer(HWND owner);
// Stand-in: the REST server replaces this. Closes the listening socket and
// joins the server thread.
void StopRestServer();
