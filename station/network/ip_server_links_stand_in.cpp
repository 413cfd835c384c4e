#include "station/network/ip_server_links_stand_in.h"

#include <mutex>
#include <string>

#include "station/link/stand_in_journal.h"

HMODULE IpClientLibrary = nullptr;
std::atomic<int32_t> IpLinkState[2] = {0, 0};

namespace {
std::mutex g_addressLock;
std::string g_addresses[2];
}  // namespace

// Stand-in: the IP server links replace these.
std::string IpLinkServerAddress(uint32_t link) {
  std::lock_guard<std::mutex> lock(g_addressLock);
  return link < 2 ? g_addresses[link] : std::string();
}
void SetIpLinkServerAddress(uint32_t link, const std::string& address) {
  std::lock_guard<std::mutex> lock(g_addressLock);
  if (link < 2) g_addresses[link] = address;
}

void SuperviseIpLinks() { RecordStandInCall("SuperviseIpLinks"); }
void AudioStreamTimerProc(HWND, UINT, UINT_PTR, DWORD) { RecordStandInCall("AudioStreamTimerProc"); }
void AudioPortTimerProc(HWND, UINT, UINT_PTR, DWORD) { RecordStandInCall("AudioPortTimerProc"); }

