/*
 * Compresses an activation record into one tagged message for the peer station and hands it to
 * whichever IP link windows are open. The destination travels beside the message, in the shared
 * IpLinkDestinationList, which must be filled before a window is called; the message itself names
 * only the sender. Each early return comes before the first window call, so a failure there sends
 * nothing.
 */
#include "station/activation/hotkey_forwarding.h"

#include <cstring>
#include <memory>
#include <new>

#include "platform/compression.h"
#include "platform/messages.h"
#include "station/activation/activation_record.h"
#include "station/core/error_log.h"
#include "station/core/event_sounds.h"
#include "station/core/station_globals.h"
#include "station/link/neighbour_services.h"
#include "station/logs/log_helpers.h"

namespace {
constexpr const char* kModule = "ferralin";
}  // namespace

void SendHotkeyToPeer(const ActivationRecord& record) {
  if (ActiveSettings == nullptr) return;
  // The setting is an offset, not a station number: 0 gives peer 899 and 5 gives 904.
  const uint32_t peer = static_cast<uint32_t>(ActiveSettings->voiceRepeater + 899);
  const uint32_t own = OwnStationNumberOfSettings();
  if (peer == own) return;
  std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[kHotkeyCopyBytes]());
  std::unique_ptr<uint8_t[]> message(new (std::nothrow) uint8_t[kHotkeyMessageBytes]());
  if (!copy || !message) {
    LogError("Memory Allocation Error", __LINE__, kModule);
    return;
  }
  // The whole list is cleared so that the peer is its only entry and no destination from an
  // earlier send remains.
  std::memset(IpLinkDestinationList, 0, sizeof IpLinkDestinationList);
  IpLinkDestinationList[0] = static_cast<uint16_t>(peer);
  std::memcpy(copy.get(), &record, sizeof record);
  std::memcpy(message.get(), kHotkeyTag, sizeof kHotkeyTag);
  // The trailer's bytes are held back from the compressor: 78464 - 7 - 6 leaves 78451, so tag,
  // data and trailer fit even when the data fills its room.
  const uint32_t room = kHotkeyMessageBytes - static_cast<uint32_t>(sizeof kHotkeyTag) - kHotkeySenderTrailer;
  const uint32_t n = platform::CompressBuffer(copy.get(), message.get() + sizeof kHotkeyTag,
                                              static_cast<uint32_t>(sizeof record), room);
  if (n == 0) {
    LogError("Hotkey not sent: compression failed", __LINE__, kModule);
    return;
  }
  uint8_t* trailer = message.get() + sizeof kHotkeyTag + n;
  std::memcpy(trailer, kHotkeySenderTag, sizeof kHotkeySenderTag);
  // Low byte first: station 901 (0x385) is written as 0x85, 0x03.
  trailer[4] = static_cast<uint8_t>(own & 0xFF);
  trailer[5] = static_cast<uint8_t>(own >> 8);
  const uint32_t total = static_cast<uint32_t>(sizeof kHotkeyTag) + n + kHotkeySenderTrailer;
  bool sent = false;
  for (LinkWindow link : {LinkWindow::kIpLink1, LinkWindow::kIpLink2}) {
    const HWND window = LinkWindowHandle(link);
    if (window == nullptr) continue;
    // SendMessage returns only after the window has handled the message, so the buffer, freed when
    // this function ends, is still alive. A posted message would outlive it.
    SendMessage(window, kIpLinkSendBytes, reinterpret_cast<WPARAM>(message.get()), total);
    sent = true;
  }
  if (!sent) {
    PlayEventSound("alarm");
    LogError("Plexnote not connected", __LINE__, kModule);
  }
}
