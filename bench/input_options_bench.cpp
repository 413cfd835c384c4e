// The input options dialog loading one unit of a station of 512 16-input IP
// speaker units, whose orvalent.ini holds every key of every input (goal:
// under 10 ms): each file is parsed once per load.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/rtu_ini_image.h"
#include "platform/files.h"
#include "station/audio/ui/input_options_dialog.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"

namespace {

void BM_LoadInputOptions(benchmark::State& state) {
  std::string dir = (std::filesystem::temp_directory_path() / "ossary-input-options-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::string options;
  std::string polarities;
  char line[200];
  for (int n = 1; n <= 512; ++n) {
    std::snprintf(line, sizeof line, "[RTU %03d]\r\n", n);
    // The same section header goes into both texts, because a unit's input options and its
    // polarities lie in separate files under the same section name.
    options += line;
    polarities += line;
    polarities += "Name=Unit " + std::to_string(n) + "\r\n";
    for (int i = 1; i <= 16; ++i) {
      // All eight arguments are the input number. With i = 16 the five lines take 117 characters,
      // well inside the 200-byte buffer; more keys here need that checked again.
      std::snprintf(line, sizeof line,
                    "name%d=Door %d\r\ncall_request%d=no\r\naudible_alarm%d=/media/alarm%d.wav\r\n"
                    "template%d=Notice %d\r\nactivation_template%d=\r\n",
                    i, i, i, i, i, i, i, i);
      options += line;
      // The buffer is reused only after its text was appended to options. Odd inputs get polarity
      // 1 and even ones 0.
      std::snprintf(line, sizeof line, "input_polarity%d=%d\r\n", i, i % 2);
      polarities += line;
    }
  }
  // One zeroed string holds all 512 records, and unit i + 1 starts at i * kRtuRecordSize.
  std::string rtus(static_cast<size_t>(512) * kRtuRecordSize, '\0');
  for (uint32_t i = 0; i < 512; ++i) {
    RtuRecord rec;
    std::memset(&rec, 0, sizeof rec);
    std::snprintf(rec.numberText, sizeof rec.numberText, "%03u", i + 1);
    std::strcpy(rec.unitType, "Orvalent-NXBRU");
    // sizeof rec must not exceed kRtuRecordSize, or the last copy would run past the end of the
    // string.
    std::memcpy(rtus.data() + static_cast<size_t>(i) * kRtuRecordSize, &rec, sizeof rec);
  }
  // The writes stop at the first failure, and the return comes before any global is changed.
  if (!platform::WriteFileAtomic(dir + "/orvalent.ini", bench_support::Utf16FileBytes(options)) ||
      !platform::WriteFileAtomic(dir + "/rtu.ini", bench_support::Utf16FileBytes(polarities)) ||
      !platform::WriteFileAtomic(dir + "/rtu.dat", rtus)) {
    state.SkipWithError("station files not written");
    return;
  }
  DataFolder = dir;
  RtuCount = 512;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // QApplication keeps a reference to argc and uses argv for its whole life, so both are declared
  // before it and outlive it.
  int argc = 1;
  char name[] = "input_options_bench";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  {
    // The inner block destroys the dialog while the application still exists, as Qt requires of
    // widgets, and before the station's folder is removed.
    InputOptionsDialog dialog(1);
    uint32_t unit = 0;
    for (auto _ : state) {
      // Walks the units 1 to 512 and wraps back to 1, so the time is not that of one favourably
      // placed section.
      unit = unit % 512 + 1;
      benchmark::DoNotOptimize(LoadSaveInputOptions(&dialog, unit, 0));
    }
  }
  // The globals are reset before the folder they describe is deleted, so nothing later in the
  // process looks for it.
  DataFolder.clear();
  RtuCount = 0;
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LoadInputOptions)->Unit(benchmark::kMillisecond);

}  // namespace
