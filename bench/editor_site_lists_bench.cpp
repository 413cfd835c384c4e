// The function page's site lists for 512 RTUs: the Individual list (the
// virtual number and rtu.ini name of every RTU, the out-of-service check of
// rtu_config.ini for a user who hides those sites) and the two zone lists of
// 99 zones, filled into the page's list widgets. Goal: under 150 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QListWidget>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/rtu_ini_image.h"
#include "platform/files.h"
#include "station/activation/composer.h"
#include "station/activation/ui/composer_pages.h"
#include "station/activation/zones.h"
#include "station/core/base_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/core/users.h"
#include "station/core/rtu_ini.h"

namespace {

// Qt needs one application object before any widget, while the benchmark function may run several
// times in a process. The first call creates it and later calls return the same one. argc and argv
// are static because QApplication keeps referring to them.
QApplication* App() {
  static int argc = 1;
  static char name[] = "editor_site_lists_bench";
  static char* argv[] = {name, nullptr};
  // The last argument 0 leaves a platform already chosen in the environment in place.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

void BM_FillFunctionPageSiteLists(benchmark::State& state) {
  App();
  std::string dir = (std::filesystem::temp_directory_path() / "ossary-site-lists-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::string config;
  char line[64];
  for (int n = 1; n <= 512; ++n) {
    // Every fiftieth RTU gets mode 1: 50, 100 and so on up to 500, ten in all. The other 502 get
    // 0.
    std::snprintf(line, sizeof line, "[RTU %03d]\r\nCommunicationMode=%d\r\n", n, n % 50 == 0 ? 1 : 0);
    config += line;
  }
  if (!platform::WriteFileAtomic(dir + "/rtu.ini", bench_support::Utf16FileBytes(bench_support::RtuIniText(512, 6))) ||
      !platform::WriteFileAtomic(dir + "/rtu_config.ini", config)) {
    state.SkipWithError("cannot write the files");
    return;
  }
  DataFolder = dir;
  RtuCount = 512;
  LoadDefaultStrings();
  auto settings = std::make_unique<BaseRecord>();
  std::memset(settings.get(), 0, sizeof(BaseRecord));
  settings->extendedRange = 1;  // every number is an RTU
  settings->dynamicZoning = 1;  // 99 zones
  // The global only borrows the record that settings owns, so it has to be cleared before this
  // function returns.
  ActiveSettings = settings.get();
  std::memset(ZoneTable, 0, sizeof(ZoneRecord) * kZoneCount);
  for (uint32_t z = 0; z < kZoneCount; ++z) {
    // The size of 4 holds three digits and the terminator. Zone index 0 gets "001" as its first
    // member, and the cleared table leaves the other members empty.
    std::snprintf(ZoneTable[z].members[0], 4, "%03u", z + 1);
    // Alternating groups split the 99 zones into 50 of group 0 and 49 of group 1, so both zone
    // lists have work to do.
    ZoneTable[z].group = z % 2;
  }
  // The argument given at registration selects the case: 0 shows every site, 1 sets the user's
  // flag that hides out-of-service ones.
  const bool hide = state.range(0) != 0;
  std::memset(&CurrentUser, 0, sizeof CurrentUser);
  CurrentUser.hideOutOfService = hide ? 1 : 0;
  // The host is declared before the picker that is given its address, so it is destroyed after it.
  QWidget host;
  DestinationPicker picker(&host, false);
  for (auto _ : state) {
    picker.FillSiteLists();
    benchmark::DoNotOptimize(picker.Individual()->count());
  }
  // The label carries the list counts, so a run that filled too few rows can be told from a fast
  // one.
  state.SetLabel(std::to_string(picker.Individual()->count()) + " sites, " +
                 std::to_string(picker.GroupA()->count() + picker.GroupB()->count()) + " zones" +
                 (hide ? ", out-of-service hidden" : ""));
  // The record is freed on return, and the folder is removed just below, so neither global may go
  // on naming them.
  ActiveSettings = nullptr;
  DataFolder.clear();
  std::memset(&CurrentUser, 0, sizeof CurrentUser);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
// Registers two runs, without and with the out-of-service check, so their difference shows what
// hiding costs.
BENCHMARK(BM_FillFunctionPageSiteLists)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
