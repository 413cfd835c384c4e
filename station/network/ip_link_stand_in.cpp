#include <string>

#include "station/link/stand_in_journal.h"
#include "station/network/ip_link.h"

// Stand-in: the IP message-server link replaces these.
IpLinkRecord IpLinks[kIpLinkCount];
uint16_t IpFileDestinations[kIpFileDestinations] = {};

int32_t CreateIpLinkWindow(HWND, uint32_t link) {
  RecordStandInCall("CreateIpLinkWindow(" + std::to_string(link) + ")");
  return 0;
}
