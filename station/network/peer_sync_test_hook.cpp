/*
 * Splits an environment variable into group names, then checks link 0 from a timer until the files
 * can go out. Parsing fills g_groups before the timer is armed; the callback reads that list and
 * stops the timer through g_timer. Neither is locked, as both functions run on the UI thread.
 */
#include "station/network/peer_sync_test_hook.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/messages.h"
#include "platform/ui_services.h"
#include "station/core/station_globals.h"
#include "station/network/ip_link.h"
#include "station/network/peer_sync.h"

namespace {

// The groups named, resolved when they are sent (the map names come from the
// settings record, which is read after this is armed).
std::vector<std::string> g_groups;
UINT_PTR g_timer = 0;

void SendWhenRegistered(HWND, UINT, UINT_PTR, DWORD) {
  if (IsClientStation != 0) {
    KillTimer(nullptr, g_timer);
    return;
  }
  const IpLinkRecord& link = IpLinks[0];
  // The mismatch state counts as ready too; in any other the timer stays armed and the next tick
  // looks again.
  if (link.window == nullptr || (link.state != kIpLinkOnline && link.state != kIpLinkMismatch)) return;
  // Stopped before sending, so that no later tick sends the groups twice.
  KillTimer(nullptr, g_timer);
  for (const std::string& group : g_groups) {
    const std::vector<std::string> files = group == "system" ? SystemConfigurationFiles()
                                           : group == "rtu"  ? RtuConfigurationFiles()
                                                             : MapFiles();
    for (const std::string& name : files) SendSyncFile(name.c_str(), 0);
  }
  g_groups.clear();
}

}  // namespace

void ArmTestSyncSend() {
  const char* text = std::getenv("OSSARY_TEST_SYNC_SEND");
  if (text == nullptr || *text == '\0') return;
  g_groups.clear();
  std::string_view rest(text);
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    const std::string_view name = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (name == "system" || name == "rtu" || name == "map") {
      g_groups.emplace_back(name);
    } else {
      // One bad name drops the whole list: "rtu,,map" fails on its empty second name, while "rtu,"
      // passes.
      platform::PlatformLog("OSSARY_TEST_SYNC_SEND names an unknown group; nothing is sent");
      g_groups.clear();
      return;
    }
  }
  g_timer = SetTimer(nullptr, 0, 250, &SendWhenRegistered);
}
