/*
 * Drives the TETRA radios in both directions. Set-up commands and outgoing frames enter one queue
 * shared by all channels, and RunWrites sends from it until a write asks for a gap; the timer then
 * resumes it. Incoming characters are taken from a channel's receive ring, searched for the two
 * markers and decoded into that channel's frame buffer. The queue and the reader state are
 * unlocked globals, so calls have to stay on the UI thread.
 */
#include "station/integrations/tetra_radio.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/integrations/gateway_text.h"
#include "station/integrations/traffic_log.h"
#include "station/link/channel_ports.h"
#include "station/link/receive_rings.h"

namespace {

constexpr uint32_t kGapMs = 100;
constexpr UINT_PTR kGapTimerId = 1;
constexpr uint32_t kHexLimit = kFrameBufferSize - 1;  // characters a frame buffer collects

// One write to a radio and the gap that must follow it before the next.
struct PendingWrite {
  uint8_t channel;
  std::string bytes;
  uint32_t gapAfterMs;
};

std::deque<PendingWrite> g_writes;  // UI thread
// True from the start of a gap until its timer fires; meanwhile RunWrites sends nothing on any
// channel.
bool g_gapRunning = false;
HWND g_timerWindow = nullptr;

// The frame reader of a channel: the last six characters read (one byte
// each, the newest lowest) and the characters collected since "424547".
struct FrameReader {
  uint64_t window;
  uint32_t fill;
};
constexpr uint64_t kWindowMask = 0xFFFFFFFFFFFFull;
// Packs six characters, the first one highest, the way ReadTetraFrame shifts them into its window,
// so one integer comparison finds a marker. The array size of 7 counts the terminating zero.
constexpr uint64_t Marker(const char (&text)[7]) {
  uint64_t value = 0;
  for (int i = 0; i < 6; ++i) value = (value << 8) | static_cast<uint8_t>(text[i]);
  return value;
}
constexpr uint64_t kBeginMarker = Marker("424547");
constexpr uint64_t kEndMarker = Marker("454E44");
FrameReader g_readers[4] = {};

uint8_t ModeOf(uint32_t channel) {
  return ActiveSettings != nullptr && channel < 4 ? ActiveSettings->channels[channel].mode : 0;
}
bool IsTetraMode(uint8_t mode) { return mode == kChannelTetra1 || mode == kChannelTetra2; }

void RunWrites();

void GapTimerProc(HWND hwnd, UINT, UINT_PTR id, DWORD) {
  // SetTimer repeats until it is killed, so the timer is stopped here to fire once per gap.
  KillTimer(hwnd, id);
  g_gapRunning = false;
  RunWrites();
}

// Writes the queued commands up to the next gap, then lets the timer carry on.
void RunWrites() {
  while (!g_gapRunning && !g_writes.empty()) {
    PendingWrite w = std::move(g_writes.front());
    g_writes.pop_front();
    const std::shared_ptr<platform::SerialPort> port = ChannelPort(w.channel);
    // If the port has closed since the write was queued, the write is dropped, but its gap is
    // still kept.
    if (port != nullptr) {
      port->Write(reinterpret_cast<const uint8_t*>(w.bytes.data()), static_cast<uint32_t>(w.bytes.size()));
      LogTetraTraffic(reinterpret_cast<const uint8_t*>(w.bytes.data()), static_cast<uint32_t>(w.bytes.size()), 1);
    }
    if (w.gapAfterMs > 0) {
      if (g_timerWindow == nullptr) {
        g_timerWindow = platform::CreateWindowHandle([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
      }
      SetTimer(g_timerWindow, kGapTimerId, w.gapAfterMs, GapTimerProc);
      g_gapRunning = true;
    }
  }
}

void Queue(uint8_t channel, std::string bytes, uint32_t gapAfterMs) {
  g_writes.push_back({channel, std::move(bytes), gapAfterMs});
}

std::string Destination() {
  return ActiveSettings != nullptr ? platform::FieldText(ActiveSettings->rtuGroupSsi, sizeof ActiveSettings->rtuGroupSsi)
                                   : std::string();
}

}  // namespace

void InitTetraRadios() {
  const bool direct =
      platform::EqualsNoCase(platform::IniString("system", "tetra_direct_mode", "false", MainIniPath()), "true");
  for (uint8_t c = 0; c < 4; ++c) {
    const uint8_t mode = ModeOf(c);
    if (!IsTetraMode(mode) || ChannelPort(c) == nullptr) continue;
    if (mode == kChannelTetra2) {
      Queue(c, "at+ctsp=1,3,130\r\n", kGapMs);
      Queue(c, "at+ctsds=12,0,0,0\r\n", kGapMs);
      if (direct) {
        Queue(c, "at+ctom=1\r\n", kGapMs);
        Queue(c, "at+ctdct=0\r\n", kGapMs);
      } else {
        Queue(c, "at+ctom=0\r\n", kGapMs);
      }
    } else {
      Queue(c, "at +ifc=0,0;+ctsds=12,0;+cmgf=7;+ctsp=1,2;+cmee=1\r\n", kGapMs);
    }
  }
  RunWrites();
}

void SendTetraSds(uint8_t channel, const uint8_t* bytes, uint32_t length) {
  if (bytes == nullptr || length > kMaxTetraSdsBytes || channel > 3) return;
  const uint8_t mode = ModeOf(channel);
  if (!IsTetraMode(mode) || ChannelPort(channel) == nullptr) return;
  const std::string text = UpperHex(bytes, length);
  // The length is given in bits: 10 bytes make 112. In the Tetra2 form the extra 32 are the eight
  // hexadecimal digits of the header.
  const uint32_t bits = length * 8 + 32;
  const std::string to = Destination();
  char command[64];
  if (mode == kChannelTetra2) {
    std::snprintf(command, sizeof command, "at+cmgs=%s,%u\r\n", to.c_str(), bits);
    Queue(channel, std::string(command) + kTetra2SdsHeader + text + '\x1A', 0);
  } else {
    std::snprintf(command, sizeof command, "at +cmgs=\"%s\",%u\r\n", to.c_str(), bits);
    // Tetra1 gets the command and the text as two writes with a gap between them. Both are queued
    // before RunWrites is called, so no other write can come between them.
    Queue(channel, command, kGapMs);
    Queue(channel, text + '\x1A', 0);
  }
  RunWrites();
}

// For example "1F" gives 0x1F, while "1x" gives 0x01 and not 0x10.
uint8_t HexPairToByte(const char* pair) {
  uint32_t value = 0;
  for (int i = 0; i < 2; ++i) {
    const char c = pair[i];
    if (c >= '0' && c <= '9') {
      value = value * 16 + static_cast<uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      value = value * 16 + static_cast<uint32_t>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      value = value * 16 + static_cast<uint32_t>(c - 'a' + 10);
    }
  }
  return static_cast<uint8_t>(value);
}

int32_t ReadTetraFrame(uint32_t* length, int8_t channel) {
  if (channel < 0 || channel > 3) return -1;
  ReceiveRing& ring = ReceiveRings[channel];
  FrameReader& r = g_readers[channel];
  uint8_t* buffer = ChannelFrameBuffer[channel];
  // The write position is read once; characters arriving during the loop wait for the next call.
  const uint32_t write = ring.writeIndex.load();
  uint32_t read = ring.readIndex.load();
  bool complete = false;
  uint32_t frameLength = 0;
  while (read != write && !complete) {
    const uint8_t c = ring.bytes[read];
    r.window = ((r.window << 8) | c) & kWindowMask;
    if (r.window == kBeginMarker) {
      r.fill = 0;
    } else if (r.window != kEndMarker) {
      buffer[r.fill] = c;
      // At the limit the fill count stops rising and further characters overwrite the last place,
      // so the index stays inside the buffer.
      if (r.fill < kHexLimit) ++r.fill;
    } else {
      // The first five characters of the end marker are already collected, hence the 5: 12 digits
      // give a fill of 17 and n = 6, the shortest frame accepted. The arithmetic is signed because
      // overlapping markers can leave a fill of 4, and 4 - 5 would wrap to a huge unsigned value.
      const int32_t n = (static_cast<int32_t>(r.fill) - 5) / 2;
      if (n > 5) {
        for (int32_t i = 0; i < n; ++i) {
          // Decoding in place works because byte i is written only after digits 2i and 2i + 1 are
          // read, and later pairs lie further on.
          const char pair[2] = {static_cast<char>(buffer[2 * i]), static_cast<char>(buffer[2 * i + 1])};
          buffer[i] = HexPairToByte(pair);
        }
        frameLength = static_cast<uint32_t>(n);
        complete = true;
      }
      r.fill = 0;
    }
    read = read + 1 >= kReceiveRingSize ? 0 : read + 1;
  }
  // After a complete frame this is just behind its end marker, so a following frame is left for
  // the next call.
  ring.readIndex.store(read);
  if (!complete) return -1;
  if (length != nullptr) *length = frameLength;
  return channel;
}

void LogTetraTraffic(const uint8_t* bytes, uint32_t count, uint32_t direction) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "\r\n[%s %02u:%02u:%02u] ", direction == 0 ? "RX" : "TX", now.wHour % 100u,
                now.wMinute % 100u, now.wSecond % 100u);
  std::string entry(prefix);
  if (bytes != nullptr) entry.append(reinterpret_cast<const char*>(bytes), count);
  AppendTrafficLog("tetra.log", entry);
}

void ResetTetraRadios() {
  g_writes.clear();
  // The timer and the flag go together: a flag left set with no timer running would hold back all
  // later writes.
  if (g_timerWindow != nullptr) KillTimer(g_timerWindow, kGapTimerId);
  g_gapRunning = false;
  std::memset(g_readers, 0, sizeof g_readers);
}

uint32_t TetraWritesQueued() { return static_cast<uint32_t>(g_writes.size()); }
