// A test hook of peer synchronisation, read once at start from the
// environment and inert when unset (a normal run never sets it):
// OSSARY_TEST_SYNC_SEND names file groups of the sync dialog ("system",
// "rtu", "map", joined by commas, sent in the order named) that a server
// station sends to its peers once, as the dialog's Send does, the first time
// IP link 0 is registered with its message server. End-to-end tests run
// stations that synchronise this way without a window to click.
#pragma once

// Reads the variable and, when it names a group, arms a timer (250 ms) that
// waits for link 0. UI thread.
void ArmTestSyncSend();
