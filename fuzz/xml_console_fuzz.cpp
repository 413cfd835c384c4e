// The XML console parser on outside input: every received byte of every
// channel passes through it, so bytes of any length and content are fed to
// one channel in one of the channel modes. Nothing may crash or read past a
// buffer, and a hot-key request is taken only on a controller channel
// (mode 2). The hot keys the requests name are recorded, not activated.
//
// The first input byte chooses the channel (0..3) and its mode; the other
// channels carry nothing. After the bytes the clock moves past the hot-key
// delay and the timers run, so that the waiting requests reach the table.
#include <cstdint>
#include <cstdlib>

#include "fuzz/link_station.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/link/link_service_hooks.h"
#include "station/link/xml_console.h"

namespace {

BaseRecord* g_settings = nullptr;

// The modes a channel may have here: none, the controller, the IP message
// servers, the START/STOP link, the cell modem and the two peer-station links.
constexpr uint8_t kModes[] = {0, kChannelNq4100PSerial, kChannelIpLink, kChannelAthoc,
                              kChannelCvnModem, kChannelNq4100Ip, kChannelNq4100IpRouted};

uint8_t g_mode = 0;
uint32_t g_hotKeysTaken = 0, g_activated = 0;

bool CopyHotKey(uint32_t k, LinkActivation* out) {
  if (g_mode != kChannelNq4100PSerial || k < 1 || k > 50) std::abort();  // a request taken where none may be
  ++g_hotKeysTaken;
  out->hotKey = k;
  out->function = (k & 1) != 0 ? ':' : 5;  // odd keys page, even ones activate
  out->name = u"hot key";
  return true;
}
uint32_t ActivateRecord(const LinkActivation&) {
  ++g_activated;
  return 1;
}
int32_t OpenPublicAddressDialog(HWND, const LinkActivation&) {
  ++g_activated;
  return 1;
}
void NotifyPeerStatusChanged(uint32_t index) {
  if (index >= kPeerPingEntries) std::abort();
}
void UpdatePeerLinkIcon() {}

LinkServiceHooks g_hooks{};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_settings = &fuzz_station::StartLinkStation("xml_console_fuzz");
  g_hooks.copyHotKey = CopyHotKey;
  g_hooks.activateRecord = ActivateRecord;
  g_hooks.openPublicAddressDialog = OpenPublicAddressDialog;
  g_hooks.notifyPeerStatusChanged = NotifyPeerStatusChanged;
  g_hooks.updatePeerLinkIcon = UpdatePeerLinkIcon;
  SetLinkServiceHooks(&g_hooks);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  ResetXmlConsoleParsers();
  ResetXmlConsolePings();
  const uint8_t channel = static_cast<uint8_t>(data[0] % kXmlConsoleChannels);
  g_mode = kModes[(data[0] / kXmlConsoleChannels) % sizeof kModes];
  for (uint32_t c = 0; c < kChannelCount; ++c) g_settings->channels[c].mode = c == channel ? g_mode : 0;
  g_hotKeysTaken = g_activated = 0;
  for (size_t i = 1; i < size; ++i) ParseXmlConsoleByte(data[i], channel);
  platform::CurrentClock().SleepMillis(kHotKeyDelayMs);
  platform::PumpTimersOnly();
  if (g_activated > g_hotKeysTaken) std::abort();  // an activation without its request
  return 0;
}
