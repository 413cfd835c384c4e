// The remote API's RTU status document of 512 RTUs of mixed unit families
// ("get rtu"): records read in blocks from rtu.dat and rtu1.dat, each RTU's
// communication mode from rtu_config.ini, its family formatter, the reported
// copy compared (and rewritten only when it changed). Server station in a
// temporary folder with the files a running station has (rtu.ini,
// mapping.dat, orvalent.ini, alarmlog.dat). Goal: under 20 ms a document.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "bench/mixed_family_station.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "station/api/api_document.h"
#include "station/api/rtu_documents.h"
#include "station/controllers/register_formatters.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/link/command_log.h"
#include "station/core/rtu_ini.h"
#include "station/speakers/register_speaker_families.h"

namespace {

constexpr uint32_t kRtus = 512;

void BM_RtuDocument512Rtus(benchmark::State& state) {
  MixedFamilyStation station(kRtus);
  if (!station.ok()) return state.SkipWithError("cannot create the station");
  std::vector<char16_t> buf(kApiDocumentBytes / 2);
  size_t units = 0;
  for (auto _ : state) {
    buf[0] = 0;
    ApiDocument doc(buf.data(), buf.size() * 2);
    if (BuildRtuJson(doc, nullptr, 1, 0) != 200) return state.SkipWithError("document refused");
    units = doc.length();
    benchmark::DoNotOptimize(buf.data());
  }
  state.counters["document_bytes"] = static_cast<double>(units * 2);
}
BENCHMARK(BM_RtuDocument512Rtus)->Unit(benchmark::kMillisecond);

}  // namespace
