#include "station/network/client_link_stand_in.h"

#include "platform/ui_services.h"
#include "station/link/stand_in_journal.h"

// Stand-in: the client station's login and refresh replace this. Without the
// control-station link no login can succeed, so the station ends at once.
int32_t ClientLogin(HWND) {
  RecordStandInCall("ClientLogin");
  platform::PlatformLog("Client station login is not available in this build");
  return 0;
}

void ClientPollTimerProc(HWND, UINT, UINT_PTR, DWORD) { RecordStandInCall("ClientPollTimerProc"); }

uint32_t ClientRefreshSeconds = 5;
std::atomic<uint8_t> ClientDisconnected{0};
