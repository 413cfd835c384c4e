// The conversions every start of a server station runs, on a current station
// with 1,000 templates, 50 hot keys, 60 alarms and 100 system-alarm
// definitions: nothing to convert. Goal: under 30 ms, and no file rewritten.
// With the settings record and a current rtu.dat of 512 records added: under
// 50 ms. The rebuild of 512 old RTU records with their export: under 2 s.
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
#include "station/core/base_record.h"
#include "station/core/record_files.h"
#include "station/core/rtu_ini.h"
#include "station/core/rtu_record.h"
#include "station/shell/data_file_conversion.h"
#include "station/shell/startup_buffers.h"
#include "station/shell/startup_migration.h"

namespace {

// Owns a temporary data folder and points the global DataFolder at it, so only one station may
// exist at a time. A conversion finds its files through that global.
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
    // One record is reused and only its number changes, giving templates 1 to 1000 in file order.
    for (uint16_t n = 1; n <= 1000; ++n) {
      rec.number = n;
      templates.append(reinterpret_cast<const char*>(&rec), sizeof rec);
    }
    Put("templates.dat", templates);
    Put("hotkey.dat", std::string(kHotKeyFileSize, '\0'));
    Put("alarms.dat", std::string(kAlarmFileSize, '\0'));
    std::string definitions(100 * kSystemAlarmDefinitionSize, '\0');
    // The hex escape ends at the first U, which is no hex digit, so the four bytes are 1 and three
    // letters U. The rest of each definition stays zero.
    for (size_t i = 0; i < 100; ++i) std::memcpy(definitions.data() + i * kSystemAlarmDefinitionSize, "\x01UUU", 4);
    Put("SystemAlarm.dat", definitions);
    // The literal is split because the digit 1 would otherwise be read as part of the hex escape.
    // The length is given because the text contains zero bytes: two for the byte order mark and
    // six for three UTF-16 characters.
    Put("voice.txt", std::string("\xFF\xFE" "1\0 \0F\0", 8));
    Put("alertassist.ini", std::string("\xFF\xFE[\0a\0]\0", 8));
  }
  ~BenchStation() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
    DataFolder.clear();
  }
  // Replaces the whole file. A failed write ends the process, so no benchmark runs on a half-made
  // station.
  void Put(const char* name, const std::string& bytes) {
    if (!platform::WriteFileAtomic(platform::JoinPath(folder_, name), bytes)) std::abort();
  }
  // True when no file was replaced since the station was made.
  bool NothingRewritten() const {
    // Looks only for the folder and compares no contents, which is why the benchmark with the
    // settings record also compares the bytes of its files.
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
  // One check after the loop covers all iterations, since nothing in the loop removes the folder.
  if (!station.NothingRewritten()) state.SkipWithError("a current file was rewritten");
  FreeHotKeyTable();
}
BENCHMARK(BM_EveryStartConversions)->Unit(benchmark::kMillisecond);

constexpr uint32_t kRtus = 512;

std::string CurrentBase() {
  std::string base(kBaseRecordSize, '\0');
  // Four bytes copy the digits and their terminator; the rest of the record stays zero.
  std::memcpy(base.data() + offsetof(BaseRecord, maxRtuNumberText), "512", 4);
  return base;
}

// 512 records, each with a name, an address and a function table of 20 opcodes.
std::string RtuRecords(size_t oldSize) {
  RtuRecord rec{};
  std::strcpy(rec.unitType, "Siren-400");
  std::string out;
  for (uint32_t i = 0; i < kRtus; ++i) {
    // The remainder holds the number to three digits. With 512 records it changes nothing: the
    // last is 512.
    std::snprintf(rec.numberText, sizeof rec.numberText, "%03u", (i + 1) % 1000);
    std::snprintf(rec.stationName, sizeof rec.stationName, "Site %u", i + 1);
    std::strcpy(rec.stationAddress, "Main Road");
    for (auto& function : rec.functions) {
      for (auto& opcode : function.opcodes) std::strcpy(opcode, "WAIL");
    }
    // Appends just the first oldSize bytes of the record, so a smaller size gives records cut off
    // at the end. The size must not exceed sizeof rec, or the read would run past it.
    out.append(reinterpret_cast<const char*>(&rec), oldSize);
  }
  return out;
}

// The order matters: RtuCount is taken from StartupSettings after the data files are converted and
// before the RTU file is. StartupSettings is dereferenced, so AllocateStartupBuffers must have
// succeeded earlier.
void EveryStartPass() {
  ConvertDataFiles();
  RtuCount = DeriveRtuCount(*StartupSettings);
  ConvertRtuFile(nullptr);
  ConvertHotkeyFile();
}

void BM_EveryStartWithSettingsAndRtuFile(benchmark::State& state) {
  BenchStation station;
  if (!AllocateStartupBuffers()) std::abort();
  station.Put("base.dat", CurrentBase());
  station.Put("rtu.dat", RtuRecords(sizeof(RtuRecord)));
  // One start as the station makes it: the records' unset change times set
  // and rtu1.dat copied. The starts timed then find current files.
  EveryStartPass();
  const auto read = [](const char* name) {
    std::string bytes;
    platform::ReadWholeFile(platform::JoinPath(DataFolder, name), bytes);
    return bytes;
  };
  // Taken after the untimed pass, because that pass may still change the files. Every timed pass
  // must leave these bytes as they are.
  const std::string base = read("base.dat"), rtu = read("rtu.dat"), rtu1 = read("rtu1.dat");
  for (auto _ : state) EveryStartPass();
  if (!station.NothingRewritten() || read("base.dat") != base || read("rtu.dat") != rtu || read("rtu1.dat") != rtu1) {
    state.SkipWithError("a current file was rewritten");
  }
  FreeHotKeyTable();
  FreeStartupBuffers();
  RtuCount = 0;
}
BENCHMARK(BM_EveryStartWithSettingsAndRtuFile)->Unit(benchmark::kMillisecond);

void BM_RebuildOldRtuRecords(benchmark::State& state) {
  BenchStation station;
  // 512 records of 25,000 bytes, 12,800,000 in all, built once and written anew for each
  // iteration.
  const std::string old = RtuRecords(25000);
  RtuCount = kRtus;
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    // With the clock stopped, the results of the previous iteration are removed and the old
    // rtu.dat is put back. Without this, later iterations would find records already rebuilt. The
    // error code overloads keep the first iteration from throwing when there is nothing to remove.
    std::filesystem::remove_all(platform::JoinPath(DataFolder, kPreMigrationFolder), ec);
    std::filesystem::remove(platform::JoinPath(DataFolder, "rtu.ini"), ec);
    station.Put("rtu.dat", old);
    state.ResumeTiming();
    ConvertRtuFile(nullptr);
  }
  // Checks the size left by the last iteration. The cast makes the multiplication 64 bits wide.
  if (platform::FileSize(platform::JoinPath(DataFolder, "rtu.dat")) != int64_t{kRtus} * kRtuRecordSize) {
    state.SkipWithError("rtu.dat was not rebuilt");
  }
  RtuCount = 0;
}
// The fixed count keeps the library from choosing its own number of these long iterations.
BENCHMARK(BM_RebuildOldRtuRecords)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
