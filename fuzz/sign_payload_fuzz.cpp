// The LED-sign payload builder over any sign block (a stored template's or
// hot key's bytes), with or without an RTU bit map, at any local time: the
// payload never passes the longest frame or its buffer (guard bytes behind it
// stay), keeps its fixed frames in place and ends with the end of text or the
// bit map.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "station/integrations/led_signs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SignBlock sign;
  std::memset(&sign, 0, sizeof sign);
  std::memcpy(&sign, data, size < sizeof sign ? size : sizeof sign);
  const uint8_t* rest = size > sizeof sign ? data + sizeof sign : nullptr;
  const size_t restSize = size > sizeof sign ? size - sizeof sign : 0;
  RtuBitMap map;
  std::memset(&map, 0xA5, sizeof map);
  const bool withMap = restSize > 0 && (rest[0] & 1) != 0;
  SYSTEMTIME t{};
  t.wYear = static_cast<uint16_t>(restSize > 1 ? 1990 + rest[1] : 2026);
  t.wMonth = static_cast<uint16_t>(restSize > 2 ? rest[2] % 13 : 7);
  t.wDay = static_cast<uint16_t>(restSize > 3 ? rest[3] % 32 : 3);
  t.wHour = static_cast<uint16_t>(restSize > 4 ? rest[4] % 24 : 14);
  t.wMinute = static_cast<uint16_t>(restSize > 5 ? rest[5] % 60 : 5);
  if (restSize == 0 || (rest[0] & 2) == 0) led_signs::ApplySignDefaults(sign);

  constexpr uint32_t kGuard = 64;
  uint8_t out[led_signs::kMaxSignPayload + kGuard];
  std::memset(out, 0xEE, sizeof out);
  const uint32_t n = led_signs::BuildSignMessagePayload(sign, t, withMap ? &map : nullptr, out);
  for (uint32_t i = led_signs::kMaxSignPayload; i < sizeof out; ++i) {
    if (out[i] != 0xEE) std::abort();
  }
  if (n > led_signs::kMaxSignPayload) std::abort();
  if (n == 0) return 0;
  if (LinkFrame::Length(LinkFrame::kMaxSendRelays, n, 15) > LinkFrame::kCapacity) std::abort();
  if (out[0] != 0x08 || out[29] != 0x07 || out[15] != 0x02 || out[39] != 0x02) std::abort();
  if (withMap) {
    if (n < 77 + 66 || std::memcmp(out + n - 64, map.bytes, 64) != 0 || out[n - 66] != 'D' || out[n - 67] != 0x04) {
      std::abort();
    }
  } else if (n < 77 || out[n - 1] != 0x04) {
    std::abort();
  }
  uint8_t sync[led_signs::kTimeSyncPayload];
  if (led_signs::BuildSignTimeSyncPayload(t, sync) != led_signs::kTimeSyncPayload || sync[28] != 0x04) std::abort();
  return 0;
}
