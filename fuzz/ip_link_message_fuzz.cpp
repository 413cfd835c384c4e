// A message received on an IP link, dispatched whatever it holds: the first
// byte picks the link (0..3) and the server kind, the rest is the message.
// The dispatch reads only inside the message and the audio ring's count never
// exceeds its size. The same bytes, as text, go through the server-list parser.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_station.h"
#include "station/core/base_record.h"
#include "station/core/station_globals.h"
#include "station/network/ip_link.h"

namespace {

BaseRecord* Prepare() {
  static BaseRecord* settings = nullptr;
  if (settings != nullptr) return settings;
  DataFolder = fuzz_station::ScratchFolder("ip_link_message");
  LogFolder = DataFolder;
  settings = new BaseRecord{};
  std::memcpy(settings->ownStationNumberText, "901", 4);
  settings->remoteStations[0].stationNumber = 902;
  settings->channels[0].mode = kChannelIpLink;
  ActiveSettings = settings;
  IsClientStation = 0;
  return settings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 64 * 1024) return 0;
  BaseRecord* settings = Prepare();
  const uint32_t link = data[0] & 3;
  settings->ipServerKind = static_cast<uint8_t>((data[0] >> 2) % 3);
  // An exact-size copy: a read past the message is caught.
  std::vector<uint8_t> message(data + 1, data + size);
  IpLinkRecord& record = IpLinks[link];
  record.index = link;
  DispatchIpLinkMessage(record, message.data(), static_cast<uint32_t>(message.size()));
  if (IpAudioRing.count > kIpAudioRingBytes || IpAudioRing.writeIndex >= kIpAudioRingBytes) std::abort();
  record.window = nullptr;

  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const uint32_t n = ParseServerList(text.c_str());
  if (n > kServerListEntries) std::abort();
  for (const auto& e : ServerListEntry) {
    if (std::strlen(e.host) > 255 || std::strlen(e.port) > 5) std::abort();
  }
  return 0;
}
