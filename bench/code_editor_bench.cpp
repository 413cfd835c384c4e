// The activation-code editor on an rtu.ini of 512 sections of 50 functions of
// 10 steps, the edited RTU holding 200 functions of 10 steps: Delete of
// function 1, every later function moved down one place and rtu_temp.ini
// rewritten once (goal: under 500 ms), and the opening that stages the RTU's
// section and shows function 1.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/rtu_ini_image.h"
#include "bench/station_files.h"
#include "platform/files.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/rtuconfig/code_editor.h"

namespace {

// The RTU being edited; RtuIni gives its section 200 functions instead of 50.
constexpr uint32_t kUnit = 4;

// Builds the whole file in memory: 511 sections of 50 functions and one of 200 make 25,750
// functions, or 257,500 steps.
std::string RtuIni() {
  std::string text;
  // Large enough for the longest output, the opcode and string pair of function 200, which takes
  // about 50 characters.
  char line[160];
  for (int n = 1; n <= 512; ++n) {
    std::snprintf(line, sizeof line, "[RTU %03d]\r\nName=Siren %d Market Square\r\n", n, n);
    text += line;
    const int functions = n == static_cast<int>(kUnit) ? 200 : 50;
    for (int f = 1; f <= functions; ++f) {
      // %02d is a minimum width, so the keys go from Code01 through Code99 to Code100 and Code200.
      // The priority cycles through 1 to 7: function 6 gets 7 and function 7 gets 1.
      std::snprintf(line, sizeof line, "Code%02d_Priority=%d\r\n", f, f % 7 + 1);
      text += line;
      for (int s = 1; s <= 10; ++s) {
        // Step 5 always has opcode 23; the others take (f + s) % 40, so function 1 step 1 gets 2
        // and function 39 step 1 wraps to 0.
        std::snprintf(line, sizeof line, "Code%02d_Opcode%02d=%02d\r\nCode%02d_String%02d=Delay-%d\r\n", f, s,
                      s == 5 ? 23 : (f + s) % 40, f, s, f + s);
        text += line;
      }
    }
  }
  return bench_support::Utf16FileBytes(text);
}

// Prepares the folder and globals that CodeEditorModel reads. ok becomes true only when the folder
// exists and rtu.ini, the last file, was written, so callers must check it before opening the
// editor.
struct Station {
  std::string dir;
  std::string ini;
  bool ok = false;
  Station() {
    dir = (std::filesystem::temp_directory_path() / "ossary-code-editor-bench-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) return;
    LoadDefaultStrings();
    DataFolder = dir;
    RtuCount = 512;
    std::string rtus;
    for (uint32_t n = 1; n <= 512; ++n) {
      RtuRecord r;
      std::memset(&r, 0, sizeof r);
      std::snprintf(r.numberText, sizeof r.numberText, "%03u", n);
      std::strcpy(r.unitType, "YD-6");
      rtus.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    platform::WriteFileAtomic(platform::JoinPath(dir, "rtu.dat"), rtus);
    WriteStationFiles(dir, 512);
    // Kept as a member because the delete benchmark reports its size.
    ini = RtuIni();
    ok = platform::WriteFileAtomic(platform::JoinPath(dir, "rtu.ini"), ini);
  }
  ~Station() {
    DataFolder.clear();
    RtuCount = 0;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

void BM_DeleteFirstOf200Functions(benchmark::State& state) {
  Station station;
  if (!station.ok) {
    state.SkipWithError("no temporary folder");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    // A new model per pass, because the previous one has already lost a function. Opening is
    // untimed, but the model's destructor runs at the end of the pass, after timing has resumed,
    // and so is counted.
    CodeEditorModel model;
    // The last index is zero-based, so 200 functions give 199. The check also shows that the
    // deletion of an earlier pass did not reach the rtu.ini being opened.
    if (!model.Open(kUnit) || model.lastIndex() != 199) {
      state.SkipWithError("the editor did not open on 200 functions");
      break;
    }
    state.ResumeTiming();
    model.DeleteFunction();
    benchmark::DoNotOptimize(model.lastIndex());
  }
  // This is the size in bytes of the UTF-16 file, about twice its number of characters.
  state.SetLabel(std::to_string(station.ini.size() / 1024) + " KB rtu.ini");
}
BENCHMARK(BM_DeleteFirstOf200Functions)->Unit(benchmark::kMillisecond);

void BM_OpenOn512Sections(benchmark::State& state) {
  Station station;
  if (!station.ok) {
    state.SkipWithError("no temporary folder");
    return;
  }
  for (auto _ : state) {
    // Nothing is paused here, so constructing, opening and destroying the model are all timed.
    CodeEditorModel model;
    if (!model.Open(kUnit)) {
      state.SkipWithError("the editor did not open");
      break;
    }
    benchmark::DoNotOptimize(model.lastIndex());
  }
}
BENCHMARK(BM_OpenOn512Sections)->Unit(benchmark::kMillisecond);

}  // namespace
