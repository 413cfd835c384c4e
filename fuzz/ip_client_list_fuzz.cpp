// A server's client list on any bytes: the first byte picks the server (bit
// 0), the rest is the list's JSON text, applied to a real vrnt.db. After every
// list no row is pending (-1), every row's unit id is 1..999, its transport 0
// or 1 and its address a dotted IPv4 text or empty.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_station.h"
#include "platform/clock.h"
#include "station/core/station_globals.h"
#include "station/network/station_database.h"

namespace {

struct Station {
  Station() : clock(0) {
    platform::InstallClock(&clock);
    DataFolder = fuzz_station::ScratchFolder("ip_client_list");
    IsClientStation = 0;
    if (OpenStationDatabase(1) != 0) std::abort();
    rows.resize(1000);
  }
  fuzz_station::SteppingClock clock;
  std::vector<IpClientRow> rows;
  uint32_t runs = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Station station;
  if (size == 0) return 0;
  const int32_t server = data[0] & 1;
  UpdateIpClientList(reinterpret_cast<const char*>(data) + 1, static_cast<uint32_t>(size - 1), server);
  station.rows[0].serverIndex = static_cast<uint32_t>(server);
  const int32_t n = ReadIpClientRows(station.rows.data(), static_cast<int32_t>(station.rows.size()));
  if (n < 0 || n > 999) std::abort();
  for (int32_t i = 0; i < n; ++i) {
    const IpClientRow& row = station.rows[static_cast<size_t>(i)];
    if (row.unitId < 1 || row.unitId > 999 || row.online > 1 || row.udp > 1) std::abort();
    const size_t length = strnlen(row.ip, sizeof row.ip);
    if (length >= 16 || (length != 0 && IsValidIpv4(row.ip) == 0)) std::abort();
  }
  // Keep the tables small: a fresh start every 500 lists.
  if (++station.runs % 500 == 0) {
    DeleteIpClients(nullptr, 0, -2);
    DeleteIpClients(nullptr, 1, -2);
  }
  return 0;
}
