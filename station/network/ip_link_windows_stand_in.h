// What the IP link uses of the server list dialog that it does not hold yet.
#pragma once

// Stand-in: the server list dialog replaces this. The server list being
// distributed ("%s;%s;" of the two addresses), sent to a new server as an 'S'
// message once it has answered the registration.
extern char PendingServerListText[256];
