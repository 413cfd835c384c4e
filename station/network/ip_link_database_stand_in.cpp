#include "station/network/ip_link_database_stand_in.h"

#include <string>

#include "station/link/stand_in_journal.h"

// Stand-in: the station database replaces these.
void UpdateIpClientList(const char*, uint32_t length, uint32_t serverIndex) {
  RecordStandInCall("UpdateIpClientList(" + std::to_string(length) + ", " + std::to_string(serverIndex) + ")");
}

int32_t CheckServerListAgreement(void*, int32_t) { return 1; }
