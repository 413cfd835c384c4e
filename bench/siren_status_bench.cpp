// The siren status decoder on a long reply: a YD-16 voice siren (type 46)
// with a solar charger and four lithium batteries answers with 122 bytes;
// the power alternates between failed and good, so every decode logs events
// (system log record, CSV line), writes the charger line and four battery
// lines, rewrites polllog.dat, and the RTU status CSV line follows, as the
// receive tick writes it after each status reply. The system log is trimmed
// as the station's housekeeping trims it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "station/controllers/decoder_helpers.h"
#include "station/controllers/siren_status_decoder.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/logs/csv_logs.h"
#include "station/logs/system_log.h"
#include "bench/station_files.h"

namespace {

void BM_DecodeLongSirenReply(benchmark::State& state) {
  char pattern[] = "/tmp/siren_status_bench_XXXXXX";
  if (::mkdtemp(pattern) == nullptr) std::abort();
  const std::string folder = pattern;
  DataFolder = folder;
  LogFolder = folder;
  SetErrorLogFolder(folder);
  auto settings = std::make_unique<BaseRecord>();
  std::memset(settings.get(), 0, sizeof(BaseRecord));
  std::strcpy(settings->ownStationNumberText, "901");
  settings->failedToSoundCheck = 1;
  ActiveSettings = settings.get();
  RtuCount = 16;
  WriteStationFiles(folder, RtuCount);
  for (const char* key : {"system_mode", "rtu_mode", "battery_mode", "charger_mode"}) {
    platform::WriteIniString("logging", key, "daily", MainIniPath());
  }
  RtuRecord rec;
  std::memset(&rec, 0, sizeof rec);
  std::strcpy(rec.numberText, "007");
  std::strcpy(rec.unitType, "YD-16");
  rec.firmwareVersion[0] = 6;
  RecordBytes(rec)[kChargerFlagsAt] = 1;
  RecordBytes(rec)[kBatteryFlagsAt] = 1;

  auto frame = std::make_unique<DecodedLinkFrame>();
  std::memset(frame.get(), 0, sizeof *frame);
  std::memcpy(frame->address + 10, "007", 3);
  uint8_t* r = frame->info;
  r[0] = 13, r[1] = 46, r[2] = 255, r[3] = 3, r[4] = 0xB7, r[5] = 0x42;
  r[11] = 0x03;
  for (int i = 13; i < 49; ++i) r[i] = static_cast<uint8_t>(30 + i);
  r[37] = 30, r[38] = 12, r[39] = 5, r[40] = 6;
  r[49] = 10, r[50] = 12, r[51] = 5, r[52] = 6;
  r[53] = 6, r[57] = 0x10, r[58] = 0x01, r[61] = 1;
  r[64] = 0x14;
  for (int i = 65; i < 122; ++i) r[i] = static_cast<uint8_t>(i);
  r[84] = r[85] = 0;
  for (int at = 86; at < 134; at += 12) r[at] = r[at + 1] = 0;
  bool powerGood = false;
  uint32_t decoded = 0;
  for (auto _ : state) {
    if (++decoded % 100 == 0) {  // the housekeeping's trim keeps the log under 1,000 records
      state.PauseTiming();
      TrimAlarmLog();
      state.ResumeTiming();
    }
    r[4] = powerGood ? 0xB7 : 0x97;
    powerGood = !powerGood;
    DecodeSirenStatusReply(nullptr, frame.get(), 7, 122, &rec);
    LogRtuStatus(rec);
  }
  state.SetItemsProcessed(state.iterations());
  ActiveSettings = nullptr;
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_DecodeLongSirenReply);

}  // namespace
