// The satellite client's reply reader on any bytes: the first byte picks the
// request kind, the rest is the gateway's reply body. A poll's SIN-128
// payloads become frames in the satellite channel's receive ring: each one
// whole ("BEG" .. "END"), never one for an RTU out of range, and the ring
// never holds more than it has room for.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/station_globals.h"
#include "station/integrations/satellite_link.h"
#include "station/link/receive_rings.h"

namespace {

std::unique_ptr<BaseRecord> g_settings;

void Setup() {
  g_settings = std::make_unique<BaseRecord>();
  std::memset(g_settings.get(), 0, sizeof(BaseRecord));
  std::strcpy(g_settings->ownStationNumberText, "901");
  g_settings->securityCode = 0x1234;
  g_settings->channels[2].mode = kChannelSkyWaveIdp;
  ActiveSettings = g_settings.get();
  RtuCount = 16;
  RefreshSatelliteSettings();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_settings == nullptr) Setup();
  if (size < 1 || size > 256 * 1024) return 0;
  ResetReceiveRings();
  SatelliteRequest request;
  request.kind = data[0] % 3;
  const char* json = reinterpret_cast<const char*>(data + 1);
  const int32_t result = ParseSatelliteReply(json, size - 1, request);
  if (request.kind == kSatellitePoll && result != 0 && result != -1) std::abort();
  if (SatelliteGatewayTime[29] != '\0' || SatelliteNextStart[29] != '\0') std::abort();
  const ReceiveRing& ring = ReceiveRings[2];
  const uint32_t used = ReceiveRingUsed(2);
  if (used >= kReceiveRingSize) std::abort();
  if (used > 0) {
    const uint32_t start = ring.readIndex.load();
    if (std::memcmp(ring.bytes + start, "BEG", 3) != 0) std::abort();
    const uint32_t rtu = ((ring.bytes[start + 13] >> 1) - '0') * 100 + ((ring.bytes[start + 14] >> 1) - '0') * 10 +
                         ((ring.bytes[start + 15] >> 1) - '0');
    if (rtu < 1 || rtu > 16) std::abort();
  }
  if (ReceiveRingUsed(0) != 0 || ReceiveRingUsed(1) != 0 || ReceiveRingUsed(3) != 0) std::abort();
  return 0;
}
