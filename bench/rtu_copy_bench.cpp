// The copy of one RTU's configuration onto every other RTU (scope 3) of a
// station of 512 RTUs whose rtu.ini holds 512 sections of 50 function
// programs of 10 steps (goal: under 5 s): 511 records rewritten in place,
// rtu.ini and rtu_config.ini rewritten once each.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/rtu_ini_image.h"
#include "platform/files.h"
#include "platform/ui_services.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/rtuconfig/rtu_copy.h"

namespace {

// The operator confirms every question.
class ConfirmAll final : public platform::UiServices {
 public:
  // IDOK comes back at once, so the copy never waits for a click; the prompts and choosers below
  // return false and leave their output strings untouched.
  int MessageBox(HWND, std::u16string_view, std::u16string_view, UINT) override { return IDOK; }
  bool PromptText(HWND, std::u16string_view, std::u16string_view, bool, std::u16string&) override { return false; }
  bool ChooseFile(HWND, bool, std::u16string_view, std::u16string_view, std::string&) override { return false; }
  bool ChooseFolder(HWND, std::u16string_view, std::string&) override { return false; }
};

// Sets up the folder, the file images and the globals once, then times only CopyRtuConfiguration.
// The globals are put back and the folder removed after the loop, so a failure inside it leaves by
// break and not by return.
void BM_CopyRtuConfigurationToAll(benchmark::State& state) {
  std::string dir = (std::filesystem::temp_directory_path() / "ossary-rtu-copy-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string ini = bench_support::Utf16FileBytes(bench_support::RtuIniText(512, 50, 10));
  std::string config;
  char line[160];
  for (int n = 1; n <= 512; ++n) {
    std::snprintf(line, sizeof line, "[RTU %03d]\r\nCommunicationMode=0\r\namp1=1\r\namp2=0\r\nvoip_power=6\r\n", n);
    config += line;
  }
  // Record i starts at i * kRtuRecordSize, so RTU 003 (i = 2) is at 2 * kRtuRecordSize. The memcpy
  // below writes sizeof rec bytes, which must not exceed kRtuRecordSize, or the last record would
  // run past the end of the string.
  std::string rtus(static_cast<size_t>(512) * kRtuRecordSize, '\0');
  for (uint32_t i = 0; i < 512; ++i) {
    RtuRecord rec;
    std::memset(&rec, 0, sizeof rec);
    std::snprintf(rec.numberText, sizeof rec.numberText, "%03u", i + 1);
    std::snprintf(rec.stationName, sizeof rec.stationName, "Siren %u", i + 1);
    std::strcpy(rec.unitType, "KTW 3917");
    std::memcpy(rtus.data() + static_cast<size_t>(i) * kRtuRecordSize, &rec, sizeof rec);
  }
  ConfirmAll operatorSaysOk;
  platform::InstallUiServices(&operatorSaysOk);
  DataFolder = dir;
  RtuCount = 512;
  SelectedRtu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // All three files are written again, untimed, before each pass: the copy changes them, and a
    // second pass over its own result could measure different work.
    if (!platform::WriteFileAtomic(dir + "/rtu.ini", ini) || !platform::WriteFileAtomic(dir + "/rtu_config.ini", config) ||
        !platform::WriteFileAtomic(dir + "/rtu.dat", rtus)) {
      state.SkipWithError("cannot write the files");
      break;
    }
    state.ResumeTiming();
    if (CopyRtuConfiguration(nullptr, "001", kCopyAllRtus) != 1) {
      state.SkipWithError("the copy did not run");
      break;
    }
  }
  state.SetLabel(std::to_string(ini.size() / (1024 * 1024)) + " MB rtu.ini, 512 RTUs");
  // operatorSaysOk is a local object, so its pointer must be taken out before the function
  // returns.
  platform::InstallUiServices(nullptr);
  DataFolder.clear();
  RtuCount = 0;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_CopyRtuConfigurationToAll)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
