#include "station/network/ip_server_setup_stand_in.h"

#include <string>

#include "station/link/stand_in_journal.h"

void ReloadIpClientLibrary(uint32_t changedServers, uint8_t transportChanged) {
  RecordStandInCall("ReloadIpClientLibrary(" + std::to_string(changedServers) + ", " +
                    std::to_string(transportChanged) + ")");
}

