/*
 * Turns the byte stream of a START/STOP channel into actions: received bytes slide through one
 * 34-byte window per channel, a window that validates joins a queue shared by all channels, and
 * the timer acknowledges queued frames and runs the front one. Only one frame runs per tick and
 * only from the front, so frames run in queue order. The windows and the queue have no lock, so
 * reading, timing and resetting must stay on one thread. The status relay bypasses the queue and
 * writes straight to the port.
 */
#include "station/link/start_stop_link.h"

#include <cstring>
#include <deque>

#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/error_log.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/link/channel_ports.h"
#include "station/link/link_frame.h"
#include "station/link/link_service_hooks.h"
#include "station/link/receive_rings.h"
#include "station/link/rtu_commands.h"
#include "station/logs/system_log.h"

uint32_t StartStopCountdown = 0;

namespace {

constexpr int kTextActivation = 390, kTextActivationHotkey = 677, kTextAtHoc = 877;
constexpr uint8_t kPublicAddressFlags = 0x41, kPublicAddressFunction = 58;
// Only the code 252 path of RunActivation passes these on; SendMessageActivation gets a group or
// RTU address instead.
constexpr uint32_t kAllCallKind = 255, kZoneKind = 51200, kOneRtuKind = 0x10101;

struct KeptFrame {
  StartStopFrame frame;
  uint8_t channel;
  uint32_t countdown;  // ticks to the acknowledgement; 0 once sent
};

// The windows outlive a call, so a frame split over several receive ticks is still put together.
uint8_t g_windows[kChannelCount][sizeof(StartStopFrame)] = {};
std::deque<KeptFrame> g_kept;

HWND PublicAddressWindow() {
  const LinkServiceHooks* hooks = LinkServices();
  return hooks != nullptr && hooks->publicAddressWindow != nullptr ? hooks->publicAddressWindow() : nullptr;
}

bool IsValidFrame(const uint8_t* w) {
  if (std::memcmp(w, "START", 5) != 0 || std::memcmp(w + 30, "STOP", 4) != 0) return false;
  const uint16_t crc = Crc16(w + 5, 23);
  return w[28] == (crc & 0xFF) && w[29] == (crc >> 8);
}

// The comparison covers all 34 bytes but not the channel. A repeat keeps its place in the queue,
// restarts the countdown and moves the acknowledgement to the channel it last came in on.
void Keep(const uint8_t* w, uint8_t channel) {
  const HWND pa = PublicAddressWindow();
  uint32_t countdown = kStartStopAckTicks;
  if (pa != nullptr) {
    // PostMessage returns before the window has handled the message, so StartStopTimerProc checks
    // again that the window is gone before it runs the frame.
    PostMessage(pa, WM_CLOSE, 0, 0);
    countdown = kStartStopAckTicksAfterClose;
  }
  KeptFrame kept{};
  std::memcpy(&kept.frame, w, sizeof kept.frame);
  kept.channel = channel;
  kept.countdown = countdown;
  for (KeptFrame& k : g_kept) {
    if (std::memcmp(&k.frame, &kept.frame, sizeof kept.frame) == 0) {
      k = kept;
      return;
    }
  }
  // Tested after the search for a repeat, so a full queue still takes a repeat of a waiting frame.
  // A frame dropped here gets no acknowledgement.
  if (g_kept.size() >= kStartStopKept) {
    LogError("START/STOP link: frame dropped, too many waiting", __LINE__, __FILE__);
    return;
  }
  g_kept.push_back(kept);
}

void LogAtHoc(int what, uint32_t number) {
  WriteSystemLog(1, 16,
                 platform::FormatW(u"%s %s %02d", u_strings[kTextAtHoc], u_strings[what], number).c_str());
}

void RunActivation(const StartStopFrame& f) {
  uint32_t destination = f.target;
  uint32_t kind = kOneRtuKind;
  if (f.kind == 0) {
    destination = GroupAddressBase;
    kind = kAllCallKind;
  } else if (f.kind == 1) {
    destination = GroupAddressBase + f.target;
    kind = kZoneKind;
  }
  uint8_t code = f.function;
  // The three characters are the numbers 96, 97 and 98, so those codes cannot be requested as
  // themselves.
  if (code == '`') code = 254;
  else if (code == 'a') code = 253;
  else if (code == 'b') code = 255;
  // Codes 201 to 251 end here unlogged, although the timer has already acknowledged the frame; 252
  // to 255 go on.
  if (code >= 201 && code <= 251) return;
  LogAtHoc(kTextActivation, code);
  // The dialog record takes the raw target together with its kind, not the group address. On a
  // client station code 252 falls through and is sent like the other codes.
  if (code == 252 && IsClientStation == 0) {
    const auto make = LinkService(&LinkServiceHooks::makeActivation, "makeActivation");
    const auto open = LinkService(&LinkServiceHooks::openPublicAddressDialog, "openPublicAddressDialog");
    LinkActivation record;
    if (make != nullptr && open != nullptr &&
        make(kPublicAddressFlags, kPublicAddressFunction, kind, f.target, u_strings[kTextAtHoc], &record)) {
      open(MainWindow, record);
    }
    return;
  }
  if (auto clear = LinkService(&LinkServiceHooks::clearPendingRepeat, "clearPendingRepeat")) clear();
  uint16_t messages[20];
  for (int i = 0; i < 20; ++i) messages[i] = f.messages[i];
  const uint8_t repeat = ActiveSettings != nullptr && ActiveSettings->repeatAllCall != 0 ? 1 : 0;
  SendMessageActivation(code, destination, messages, repeat, 0, nullptr);
}

void RunHotKey(uint32_t k) {
  if (k < 1 || k > 50) return;
  LogAtHoc(kTextActivationHotkey, k);
  const auto copy = LinkService(&LinkServiceHooks::copyHotKey, "copyHotKey");
  LinkActivation record;
  if (copy == nullptr || !copy(k, &record)) return;
  if (auto activate = LinkService(&LinkServiceHooks::activateRecord, "activateRecord")) activate(record);
}

}  // namespace

int8_t ReadStartStopFrame(int8_t channel) {
  if (channel < 0 || channel >= static_cast<int8_t>(kChannelCount)) return channel;
  ReceiveRing& ring = ReceiveRings[channel];
  uint8_t* w = g_windows[channel];
  uint32_t r = ring.readIndex.load(std::memory_order_relaxed);
  const uint32_t end = ring.writeIndex.load(std::memory_order_acquire);
  // Each byte enters at the end of the window, so a frame is recognised when its final 'P' reaches
  // index 33, whatever noise came before it.
  while (r != end) {
    std::memmove(w, w + 1, sizeof(StartStopFrame) - 1);
    w[sizeof(StartStopFrame) - 1] = ring.bytes[r];
    r = r + 1 == kReceiveRingSize ? 0 : r + 1;
    if (w[0] == 'S' && IsValidFrame(w)) {
      Keep(w, static_cast<uint8_t>(channel));
      // Clearing the whole window keeps bytes of this frame from counting as the start of another.
      std::memset(w, 0, sizeof(StartStopFrame));
    } else if (std::memcmp(w, "START", 5) == 0 && std::memcmp(w + 30, "STOP", 4) == 0) {
      std::memset(w, 0, sizeof(StartStopFrame));  // a bad CRC: dropped without an answer
    }
  }
  ring.readIndex.store(r, std::memory_order_release);
  return channel;
}

void StartStopTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  for (KeptFrame& k : g_kept) {
    if (k.countdown == 0) continue;
    // A countdown of 5 reaches 0 on the fifth tick. The test for 0 above then skips the entry, so
    // it is acknowledged once.
    if (--k.countdown == 0) {
      WriteStartStopBytes(reinterpret_cast<const uint8_t*>(kStartStopAck), sizeof kStartStopAck - 1, k.channel);
    }
  }
  if (!g_kept.empty() && g_kept.front().countdown == 0 && PublicAddressWindow() == nullptr) {
    // Copied and removed before it runs, so a timer tick nested inside the call cannot find the
    // frame again or invalidate it.
    const StartStopFrame frame = g_kept.front().frame;
    g_kept.pop_front();
    DecodeStartStopFrame(frame);
  }
  StartStopCountdown = g_kept.empty() ? 0 : g_kept.front().countdown;
}

void DecodeStartStopFrame(const StartStopFrame& frame) {
  switch (frame.kind) {
    case 0:
    case 1:
    case 2:
      RunActivation(frame);
      break;
    case 3:
      PollRtu(frame.target, nullptr, 0);
      break;
    case 4:
      RunHotKey(frame.target);
      break;
    case 5:
      if (auto reload = LinkService(&LinkServiceHooks::reloadWatchdog, "reloadWatchdog")) reload();
      break;
    default:
      break;
  }
}

void WriteStartStopBytes(const uint8_t* bytes, uint32_t length, uint8_t channel) {
  if (channel >= kChannelCount || length == 0) return;
  // The local shared pointer keeps the port alive until the write returns.
  const std::shared_ptr<platform::SerialPort> port = ChannelPort(channel);
  if (port != nullptr) port->Write(bytes, length);
}

// Unlike an incoming frame the relay has no CRC: with infoLength 140 the line carries 5 + 1 + 140
// + 4 = 150 bytes.
void WriteStartStopFrame(const DecodedLinkFrame* frame, uint8_t infoLength, uint8_t unit, uint8_t channel) {
  if (frame == nullptr) return;
  WriteStartStopBytes(reinterpret_cast<const uint8_t*>("START"), 5, channel);
  WriteStartStopBytes(&unit, 1, channel);
  WriteStartStopBytes(frame->info, infoLength, channel);
  WriteStartStopBytes(reinterpret_cast<const uint8_t*>("STOP"), 4, channel);
}

void ResetStartStopLink() {
  std::memset(g_windows, 0, sizeof g_windows);
  g_kept.clear();
  StartStopCountdown = 0;
}

uint32_t StartStopFramesWaiting() { return static_cast<uint32_t>(g_kept.size()); }
