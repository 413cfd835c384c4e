// The Orvalent-NX/-PA status decoder with an input action: every reply
// reports an input that fired (3 and 4 in turn, so each one fires), which
// logs event 82, sets the input's change time, reads its orvalent.ini keys
// and posts the template message and the call request that the pump then
// runs (the intercom closed: the main window's command); as the receive
// tick and the message loop do.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/station_files.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/messages.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/link/command_log.h"
#include "station/logs/system_log.h"
#include "station/speakers/input_actions.h"
#include "station/speakers/orvalent_status.h"

namespace {

void BM_DecodeWithInputAction(benchmark::State& state) {
  char pattern[] = "/tmp/orvalent_status_bench_XXXXXX";
  if (::mkdtemp(pattern) == nullptr) std::abort();
  const std::string folder = pattern;
  platform::SetUiThread();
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
  const std::string ini = platform::JoinPath(folder, "orvalent.ini");
  platform::WriteFileAtomic(ini, std::string("\xFF\xFE", 2));
  for (const char16_t* n : {u"3", u"4"}) {
    platform::WriteIniString(u"RTU 007", (std::u16string(u"template") + n).c_str(), u"Evacuate", ini);
    platform::WriteIniString(u"RTU 007", (std::u16string(u"call_request") + n).c_str(), u"yes", ini);
    platform::WriteIniString(u"RTU 007", (std::u16string(u"name") + n).c_str(), u"Gate", ini);
  }
  HWND main = platform::CreateWindowHandle([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  MainWindow = main;
  LastActivationImage[kLastActivationCodes + 6] = 255;
  ResetInputActionState();

  RtuRecord rec;
  std::memset(&rec, 0, sizeof rec);
  std::strcpy(rec.numberText, "007");
  std::strcpy(rec.unitType, "Orvalent-NX");
  std::strcpy(rec.localActivationText, "Reset");
  std::strcpy(rec.timeCheckEnable, "ENABLED");
  auto frame = std::make_unique<DecodedLinkFrame>();
  std::memset(frame.get(), 0, sizeof *frame);
  std::memcpy(frame->address + 10, "007", 3);
  const uint8_t reply[25] = {13, 0, 12, 0, 3, 0, 0, 255, 255, 0x44, 30, 9, 15, 3, 10, 8, 15, 3, 2, 1, 0, 7, 3, 3, 55};
  std::memcpy(frame->info, reply, sizeof reply);
  uint32_t decoded = 0;
  for (auto _ : state) {
    if (++decoded % 100 == 0) {  // the housekeeping's trim keeps the log under 1,000 records
      state.PauseTiming();
      TrimAlarmLog();
      state.ResumeTiming();
    }
    frame->info[23] = (decoded & 1) != 0 ? 3 : 4;
    DecodeOrvalentStatus(nullptr, frame.get(), 7, 0, 0, 25, &rec);
    platform::PumpMessages();  // the posted template message and call request
    platform::PumpMessages();  // the main window's intercom command
  }
  state.SetItemsProcessed(state.iterations());
  ResetInputActionState();
  platform::DestroyWindowHandle(main);
  MainWindow = nullptr;
  ActiveSettings = nullptr;
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_DecodeWithInputAction);

}  // namespace
