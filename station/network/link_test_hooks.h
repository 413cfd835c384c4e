// Test hooks of the station link, read once at start from the environment and
// inert when their variables are unset (a normal run never sets them):
// - OSSARY_TEST_LINK_PORT: the TCP port of both the link server and the link
//   client in place of 51289, so that two stations can run side by side on
//   loopback without taking the real port.
// - OSSARY_TEST_CLIENT_LOGIN: a file that answers the client's login dialog:
//   line 1 the server, line 2 the password, an optional line 3 the refresh
//   seconds. It must be a regular file of this user with mode 0600; the login
//   reads it and deletes it, so the password never sits on a command line or
//   stays on disk.
#pragma once

#include <optional>
#include <string>

#include "station/network/client_mode.h"

// Sets the link server's and client's port from OSSARY_TEST_LINK_PORT when it
// holds a port number 1..65535; otherwise changes nothing.
void ApplyLinkTestPort();

// True when OSSARY_TEST_CLIENT_LOGIN is set: the login then takes its answer
// from the file or is abandoned, and never opens the dialog.
bool TestClientLoginNamed();
// The login answer of OSSARY_TEST_CLIENT_LOGIN, or nothing when it is unset.
// A file that is missing, not this user's own, readable by others or empty
// gives nothing too (and a log line); the file is deleted once read.
std::optional<ClientLoginEntry> TakeTestClientLogin();
