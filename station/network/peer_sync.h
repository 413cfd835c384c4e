// Peer synchronisation: control stations send each other their data files
// over the IP links ('F' messages) and merge what they receive.
#pragma once

#include <cstdint>

// Stand-in: the peer synchronisation replaces this. Sends one file of the data
// folder to the peer stations; 1 when the file was opened and read (sent or
// not), 0 when it could not be opened or the buffers not allocated.
int32_t SendSyncFile(const char* fileName, int32_t flag);
// Stand-in: the peer synchronisation replaces this. Handles one received file
// message (the payload of an 'F' message). UI thread.
void ReceiveSyncFile(const uint8_t* message, uint32_t length);
