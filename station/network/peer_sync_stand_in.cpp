#include <string>

#include "station/link/stand_in_journal.h"
#include "station/network/peer_sync.h"

// Stand-in: the peer synchronisation replaces these.
int32_t SendSyncFile(const char* fileName, int32_t flag) {
  RecordStandInCall("SendSyncFile(" + std::string(fileName != nullptr ? fileName : "") + ", " + std::to_string(flag) +
                    ")");
  return 0;
}

void ReceiveSyncFile(const uint8_t*, uint32_t length) {
  RecordStandInCall("ReceiveSyncFile(" + std::to_string(length) + ")");
}
