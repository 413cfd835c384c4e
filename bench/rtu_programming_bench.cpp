// "Program" of a code-table unit in Multiple Block mode with 200 functions of
// 20 commands each, in a station of 512 RTUs whose rtu.ini has a section for
// each: the image built from the record, the tone file and one snapshot of
// rtu.ini, and every piece queued. UI-thread time; goal: under 20 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/station_files.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/link/outgoing_queue.h"
#include "station/rtuconfig/rtu_programming.h"
#include "tests/support/tone_file_text.h"

namespace {

// RTU number, counted from 1: it names the section "RTU 009", while SelectedRtu takes the index 8.
constexpr uint32_t kUnit = 9;

// Files and globals of one station. ok can turn true only with the last write, so an early return
// leaves it false; the destructor resets the globals before base is freed, since ActiveSettings
// points at it.
struct Station {
  std::string dir;
  std::unique_ptr<BaseRecord> base = std::make_unique<BaseRecord>();
  bool ok = false;
  Station() {
    dir = (std::filesystem::temp_directory_path() / "ossary-programming-bench-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) return;
    LoadDefaultStrings();
    DataFolder = dir;
    RtuCount = 512;
    std::memset(base.get(), 0, sizeof(BaseRecord));
    std::strcpy(base->ownStationNumberText, "901");
    ActiveSettings = base.get();
    std::string rtus;
    for (uint32_t n = 1; n <= 512; ++n) {
      RtuRecord r;
      std::memset(&r, 0, sizeof r);
      std::snprintf(r.numberText, sizeof r.numberText, "%03u", n);
      std::strcpy(r.unitType, "YD-5");
      std::strcpy(r.toneFileName, "tones.cvnc");
      r.programmingState = 1;
      rtus.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    platform::WriteFileAtomic(platform::JoinPath(dir, "rtu.dat"), rtus);
    WriteStationFiles(dir, 512);
    const std::string tone = testing_support::NumberedToneFile(7);
    platform::WriteFileAtomic(platform::JoinPath(dir, "tones.cvnc"), tone);
    // 200 functions of 20 commands with two keys each make 8,000 keys, gathered here and written
    // by one call instead of 8,000.
    platform::IniEdit edit;
    const std::u16string section = platform::FormatW(u"RTU %03u", kUnit);
    for (uint32_t f = 1; f <= 200; ++f) {
      for (uint32_t s = 1; s <= 20; ++s) {
        // Opcodes run from 0 to 40: function 1, step 1 gives 2, and function 200, step 20 gives
        // 220 % 41 = 15. %02d is a minimum width, so function 100 is written Code100.
        edit.Set(section, platform::FormatW(u"Code%02d_Opcode%02d", f, s), platform::FormatW(u"%u", (f + s) % 41));
        edit.Set(section, platform::FormatW(u"Code%02d_String%02d", f, s), u"Command-2,3,500");
      }
    }
    ok = platform::WriteIniEdit(edit, platform::JoinPath(dir, "rtu.ini"));
  }
  ~Station() {
    ActiveSettings = nullptr;
    DataFolder.clear();
    RtuCount = 0;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// Zeroes the whole queue in one hold of QueueLock, so a thread that takes the same lock cannot see
// it half cleared.
void ClearQueue() {
  platform::CriticalSectionLock lock(QueueLock);
  std::memset(&OutgoingQueue, 0, sizeof OutgoingQueue);
}

void BM_ProgramCodeTableUnit(benchmark::State& state) {
  Station station;
  if (!station.ok) {
    state.SkipWithError("station files");
    return;
  }
  SelectedRtu = kUnit - 1;
  for (auto _ : state) {
    // Each pass starts from an empty queue, so the pieces of earlier passes do not pile up; the
    // clearing is inside the timing.
    ClearQueue();
    if (ProgramRtu(nullptr) != 1) state.SkipWithError("not queued");
    benchmark::DoNotOptimize(OutgoingQueueCount());
  }
  // Read before the queue is cleared, and so the count of the last pass alone.
  state.counters["pieces"] = static_cast<double>(OutgoingQueueCount());
  ClearQueue();
  SelectedRtu = 0;
}
BENCHMARK(BM_ProgramCodeTableUnit)->Unit(benchmark::kMillisecond);

}  // namespace
