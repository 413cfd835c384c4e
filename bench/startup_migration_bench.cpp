// The conversions every start of a server station runs, on a current station
// with 1,000 templates, 50 hot keys, 60 alarms and 100 system-alarm
// definitions: nothing to convert. Goal: under 30 ms, and no file rewritten.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/folders.h"
#include "station/activation/activation_record.h"
#include "station/activation/scheduled_alarms.h"
#include "station/core/station_globals.h"
#include "station/logs/system_alarm_records.h"
#include "station/shell/data_file_conversion.h"

namespace {

class BenchStation {
 public:
  BenchStation() {
    char pattern[] = "/tmp/ossary_startup_migration_bench_XXXXXX";
    folder_ = mkdtemp(pattern);
    DataFolder = folder_;
    IsClientStation = 0;
    std::string templates;
    templates.reserve(1000 * sizeof(ActivationRecord));
    ActivationRecord rec{};
    rec.recordSize = kActivationRecordSize;
    std::strcpy(rec.marker, kTemplateMarker);
    for (uint16_t n = 1; n <= 1000; ++n) {
      rec.number = n;
      templates.append(reinterpret_cast<const char*>(&rec), sizeof rec);
    }
    Put("templates.dat", templates);
    Put("hotkey.dat", std::string(kHotKeyFileSize, '\0'));
    Put("alarms.dat", std::string(kAlarmFileSize, '\0'));
    std::string definitions(100 * kSystemAlarmDefinitionSize, '\0');
    for (size_t i = 0; i < 100; ++i) std::memcpy(definitions.data() + i * kSystemAlarmDefinitionSize, "\x01UUU", 4);
    Put("SystemAlarm.dat", definitions);
    Put("voice.txt", std::string("\xFF\xFE" "1\0 \0F\0", 8));
    Put("alertassist.ini", std::string("\xFF\xFE[\0a\0]\0", 8));
  }
  ~BenchStation() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
    DataFolder.clear();
  }
  void Put(const char* name, const std::string& bytes) {
    if (!platform::WriteFileAtomic(platform::JoinPath(folder_, name), bytes)) std::abort();
  }
  // True when no file was replaced since the station was made.
  bool NothingRewritten() const {
    return !platform::FolderExists(platform::JoinPath(folder_, kPreMigrationFolder));
  }

 private:
  std::string folder_;
};

void BM_EveryStartConversions(benchmark::State& state) {
  BenchStation station;
  for (auto _ : state) {
    ConvertTextFileToUtf16("voice.txt", "voice.txt");
    ConvertSystemAlarmFile(0);
    ConvertTemplatesFile();
    ConvertAlarmFile(0);
    ConvertAlertAssistIni();
    ConvertHotkeyFile();
  }
  if (!station.NothingRewritten()) state.SkipWithError("a current file was rewritten");
  FreeHotKeyTable();
}
BENCHMARK(BM_EveryStartConversions)->Unit(benchmark::kMillisecond);

}  // namespace
