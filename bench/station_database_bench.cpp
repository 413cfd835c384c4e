// The station database's hot paths: a server's client list of 999 units
// applied to vrnt.db (every unit already known and staying online with a new
// time: the list a server sends again and again), and the status window's read
// of 1,000 client rows. Real files in a temporary data folder, WAL and
// synchronous FULL as the station runs them.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "station/core/station_globals.h"
#include "station/network/station_database.h"
#include "tests/support/temp_folder.h"

namespace {

class Database {
 public:
  Database() {
    DataFolder = folder_.path();
    ok_ = OpenStationDatabase(1) == 0;
  }
  ~Database() {
    OpenStationDatabase(0);
    DataFolder.clear();
  }
  bool ok() const { return ok_; }
  std::string Path() const { return folder_.File("vrnt.db"); }

 private:
  testing_support::TempFolder folder_;
  bool ok_ = false;
};

std::string ClientList(uint32_t units, uint32_t time) {
  std::string json = "[";
  for (uint32_t u = 1; u <= units; ++u) {
    if (u > 1) json += ",";
    json += "{\"unitId\":" + std::to_string(u) + ",\"ip\":" + std::to_string(0x0A000000u + u) +
            ",\"isUDP\":false,\"unixTime\":" + std::to_string(time) + "}";
  }
  return json + "]";
}

void BM_UpdateIpClientList999(benchmark::State& state) {
  Database db;
  if (!db.ok()) {
    state.SkipWithError("vrnt.db did not open");
    return;
  }
  std::vector<std::string> lists = {ClientList(999, 1773576000), ClientList(999, 1773576010)};
  UpdateIpClientList(lists[0].data(), static_cast<uint32_t>(lists[0].size()), 0);
  size_t k = 0;
  for (auto _ : state) {
    const std::string& list = lists[++k % 2];
    UpdateIpClientList(list.data(), static_cast<uint32_t>(list.size()), 0);
  }
}
BENCHMARK(BM_UpdateIpClientList999)->Unit(benchmark::kMillisecond);

void BM_ReadIpClientRows1000(benchmark::State& state) {
  Database db;
  // 1,000 rows (ids up to 1,000, one more than a list inserts) written directly.
  sqlite3* direct = nullptr;
  sqlite3_open(db.Path().c_str(), &direct);
  sqlite3_exec(direct, "BEGIN;", nullptr, nullptr, nullptr);
  for (int u = 1; u <= 1000; ++u) {
    const std::string sql = "INSERT INTO VrntIP1_Clients VALUES(" + std::to_string(u) + ", '10.0." +
                            std::to_string(u / 256) + "." + std::to_string(u % 256) + "', 0, 1, 1773576000);";
    sqlite3_exec(direct, sql.c_str(), nullptr, nullptr, nullptr);
  }
  sqlite3_exec(direct, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(direct);
  std::vector<IpClientRow> rows(1000);
  for (auto _ : state) {
    rows[0].serverIndex = 0;
    if (ReadIpClientRows(rows.data(), 1000) != 1000) {
      state.SkipWithError("not 1,000 rows");
      break;
    }
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(BM_ReadIpClientRows1000)->Unit(benchmark::kMillisecond);

}  // namespace
