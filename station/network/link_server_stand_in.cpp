#include "station/network/link_server_stand_in.h"

#include <string>

#include "station/link/stand_in_journal.h"

// Stand-in: the control-station link server replaces this.
void StartLinkServer(HWND) { RecordStandInCall("StartLinkServer"); }
void StopLinkServer() { RecordStandInCall("StopLinkServer"); }

// Stand-in: the remote requests of client stations and the remote API replace this.
void RunRemoteRequest(uintptr_t, uint32_t action) {
  RecordStandInCall("RunRemoteRequest(" + std::to_string(action) + ")");
}

RemoteReaderSlot RemoteReaders[kRemoteReaderSlots] = {};
