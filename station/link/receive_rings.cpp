#include "station/link/receive_rings.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/clock.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/error_log.h"
#include "station/core/station_globals.h"
#include "station/link/channel_ports.h"
#include "station/link/neighbour_services.h"
#include "station/link/start_stop_link.h"
#include "station/link/xml_console.h"
#include "station/link/transmit_dispatcher.h"

ReceiveRing ReceiveRings[4];
platform::CriticalSection ReceiveLock;
uint8_t ChannelFrameBuffer[4][kFrameBufferSize] = {};
std::atomic<int64_t> ReceiveActivityTime{0};
std::atomic<int64_t> LastTransmitEnd{0};
std::atomic<int64_t> SerialLastReceiveTime{0};

namespace {

constexpr uint32_t kSerialReadChunk = 1000;
constexpr int64_t kReopenIntervalSeconds = 2;

struct ScannerState {
  uint32_t fill = 0;
  uint8_t window[3] = {0, 0, 0};
};
ScannerState g_scanners[4];
bool g_overrunLogged[4] = {};
int64_t g_lastReopen[4] = {};

// Per ring, the writers waiting for room. The reader wakes one of them each
// time it frees bytes, and a writer that has stored its bytes wakes the next,
// so that as many writers wake as the room takes. The reader stores its index
// before it looks for waiters, and a waiter counts itself before it looks at
// the index (both sequentially consistent), so a wait never misses the room
// made for it; each wait is bounded besides.
struct RoomWaiters {
  std::mutex mutex;
  std::condition_variable made;
  std::atomic<uint32_t> count{0};
};
RoomWaiters g_roomWaiters[4];

uint32_t Used(const ReceiveRing& ring) {
  const uint32_t w = ring.writeIndex.load(std::memory_order_acquire);
  const uint32_t r = ring.readIndex.load();
  return (w + kReceiveRingSize - r) % kReceiveRingSize;
}

uint32_t Room(uint32_t channel) { return kReceiveRingSize - 1 - Used(ReceiveRings[channel]); }

void NoteRoomMade(uint32_t channel, bool all = false) {
  RoomWaiters& waiters = g_roomWaiters[channel];
  if (waiters.count.load() == 0) return;
  { std::lock_guard<std::mutex> hold(waiters.mutex); }
  if (all) {
    waiters.made.notify_all();
  } else {
    waiters.made.notify_one();
  }
}

// Stores the bytes when they fit. Under ReceiveLock.
bool StoreLocked(uint32_t channel, const uint8_t* bytes, uint32_t count) {
  ReceiveRing& ring = ReceiveRings[channel];
  if (count > Room(channel)) return false;
  g_overrunLogged[channel] = false;
  uint32_t w = ring.writeIndex.load(std::memory_order_relaxed);
  const uint32_t first = std::min(count, kReceiveRingSize - w);
  std::memcpy(ring.bytes + w, bytes, first);
  std::memcpy(ring.bytes, bytes + first, count - first);
  w = (w + count) % kReceiveRingSize;
  ring.writeIndex.store(w, std::memory_order_release);
  return true;
}

// Logs a refused write once until the ring takes bytes again. Under ReceiveLock.
void NoteRingFull(uint32_t channel, uint32_t count) {
  if (g_overrunLogged[channel]) return;
  char line[96];
  std::snprintf(line, sizeof line, "receive ring %u full: %u bytes refused", channel, count);
  LOG_ERROR(line);
  g_overrunLogged[channel] = true;
}

uint8_t ModeOfChannel(uint32_t channel) {
  return ActiveSettings != nullptr && channel < 4 ? ActiveSettings->channels[channel].mode : 0;
}

bool IsSerialReadMode(uint8_t mode) {
  switch (mode) {
    case kChannelNq4100Serial:
    case kChannelNq4100PSerial:
    case kChannelModem:
    case kChannelSerial:
    case kChannelAthoc:
    case kChannelTetra1:
    case kChannelTetra2:
    case kChannelCvnModem:
      return true;
    default:
      return false;
  }
}

}  // namespace

platform::Event& TransmitDoneEvent() {
  static auto* event = new platform::Event(false, false);
  return *event;
}

void SetupSerialTransport(uint8_t step) {
  switch (step) {
    case 1:
      TransmitDoneEvent().Reset();
      break;
    case 0:
      JoinSerialTransmitThreads();
      break;
    case 2: {
      ResetXmlConsolePings();
      const HWND list = LinkWindowHandle(LinkWindow::kRemoteStationList);
      if (list != nullptr) PostMessage(list, WM_USER + 1, 0, 0);
      break;
    }
    default:
      break;
  }
}

bool AppendToReceiveRing(uint32_t channel, const uint8_t* bytes, uint32_t count) {
  if (channel >= 4 || (bytes == nullptr && count != 0)) return false;
  if (count == 0) return true;
  platform::CriticalSectionLock lock(ReceiveLock);
  if (StoreLocked(channel, bytes, count)) return true;
  NoteRingFull(channel, count);
  return false;
}

bool AppendToReceiveRingWhenRoom(uint32_t channel, const uint8_t* bytes, uint32_t count,
                                 const std::function<bool()>& stop) {
  if (channel >= 4 || count >= kReceiveRingSize) return AppendToReceiveRing(channel, bytes, count);
  if (bytes == nullptr) return count == 0;
  RoomWaiters& waiters = g_roomWaiters[channel];
  for (;;) {
    bool stored;
    {
      platform::CriticalSectionLock lock(ReceiveLock);
      stored = StoreLocked(channel, bytes, count);
    }
    if (stored) {
      NoteRoomMade(channel);  // the room left may take the next waiter's bytes
      return true;
    }
    if (stop && stop()) return false;
    std::unique_lock<std::mutex> hold(waiters.mutex);
    ++waiters.count;
    waiters.made.wait_for(hold, std::chrono::milliseconds(kReceiveRoomWaitMs), [&] { return Room(channel) >= count; });
    --waiters.count;
  }
}

uint32_t ReceiveRingUsed(uint32_t channel) { return channel < 4 ? Used(ReceiveRings[channel]) : 0; }

void ResetReceiveRings() {
  platform::CriticalSectionLock lock(ReceiveLock);
  for (uint32_t c = 0; c < 4; ++c) {
    ReceiveRings[c].writeIndex.store(0);
    ReceiveRings[c].readIndex.store(0);
    g_scanners[c] = ScannerState{};
    g_overrunLogged[c] = false;
    g_lastReopen[c] = 0;
  }
  for (uint32_t c = 0; c < 4; ++c) NoteRoomMade(c, true);
  ResetXmlConsoleParsers();
  ResetStartStopLink();
}

void ReadSerialPort(int8_t channel) {
  if (channel < 0 || channel > 3 || !IsSerialReadMode(ModeOfChannel(static_cast<uint32_t>(channel)))) return;
  const std::shared_ptr<platform::SerialPort> port = ChannelPort(static_cast<uint32_t>(channel));
  const int32_t waiting = port != nullptr ? port->BytesWaiting() : -1;
  if (waiting < 0) {
    // The port's state cannot be read: reopen it silently, not more often
    // than every two seconds.
    const int64_t now = UnixTimeNow();
    if (now - g_lastReopen[channel] >= kReopenIntervalSeconds) {
      g_lastReopen[channel] = now;
      OpenChannelPorts(channel, 0);
    }
    return;
  }
  if (waiting == 0) return;
  // Take no more than the ring can hold: the rest waits in the port's queue
  // for the next visit instead of being refused.
  const uint32_t room = kReceiveRingSize - 1 - ReceiveRingUsed(static_cast<uint32_t>(channel));
  const uint32_t max = std::min({kSerialReadChunk, static_cast<uint32_t>(waiting), room});
  if (max == 0) {
    platform::CriticalSectionLock lock(ReceiveLock);
    NoteRingFull(static_cast<uint32_t>(channel), static_cast<uint32_t>(waiting));
    return;
  }
  uint8_t buffer[kSerialReadChunk];
  const int32_t n = port->Read(buffer, max);
  if (n <= 0) return;
  SerialLastReceiveTime = UnixTimeNow();
  AppendToReceiveRing(static_cast<uint32_t>(channel), buffer, static_cast<uint32_t>(n));
}

void InjectIpLinkBytes(const uint8_t* bytes, uint32_t count) {
  for (uint32_t c = 0; c < 4; ++c) {
    const uint8_t mode = ModeOfChannel(c);
    if (mode == kChannelNq4100Ip || mode == kChannelNq4100IpRouted || mode == kChannelIpLink) {
      AppendToReceiveRing(c, bytes, count);
      return;
    }
  }
}

int32_t ScanLinkFrame(uint32_t* length, int8_t channel) {
  if (channel < 0 || channel > 3) return -1;
  ReceiveRing& ring = ReceiveRings[channel];
  ScannerState& s = g_scanners[channel];
  uint8_t* buffer = ChannelFrameBuffer[channel];
  uint32_t r = ring.readIndex.load(std::memory_order_relaxed);
  const uint32_t w = ring.writeIndex.load(std::memory_order_acquire);
  int32_t result = -1;
  const int64_t now = UnixTimeNow();
  while (r != w && result < 0) {
    const uint8_t byte = ring.bytes[r];
    ParseXmlConsoleByte(byte, static_cast<uint8_t>(channel));
    s.window[0] = s.window[1];
    s.window[1] = s.window[2];
    s.window[2] = byte;
    if ((s.window[0] == 'B' && s.window[1] == 'E' && s.window[2] == 'G') ||
        (s.window[0] == 'P' && s.window[1] == 'X' && s.window[2] == 'N')) {
      // A frame begins: foreign traffic unless it answers the station's own
      // transmission. The bytes that follow it, and noise outside any frame,
      // leave the time as it is.
      if (now - LastTransmitEnd.load() > 5) ReceiveActivityTime = now;
      s.fill = 0;
    } else if (s.window[0] == 'E' && s.window[1] == 'N' && s.window[2] == 'D') {
      if (s.fill > 7) {
        *length = s.fill - 2;
        result = channel;
        ReceiveActivityTime = 0;
      }
      s.fill = 0;
    } else {
      buffer[s.fill] = byte;
      if (s.fill < kFrameBufferSize - 1) ++s.fill;
    }
    r = r + 1 == kReceiveRingSize ? 0 : r + 1;
  }
  ring.readIndex.store(r);
  NoteRoomMade(static_cast<uint32_t>(channel));
  return result;
}
