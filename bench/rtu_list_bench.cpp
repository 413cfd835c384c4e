// The RTU list window of a station of 512 RTUs whose rtu.ini holds 512
// sections of 50 functions of 10 steps (goals: the fill, with one cold parse
// of rtu.ini, under 100 ms; a row refresh under 0.2 ms; a sort under 50 ms; a
// search keystroke under 10 ms). Offscreen Qt; the files in a temporary folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QTreeWidget>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/rtu_ini_image.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "station/core/base_record.h"
#include "station/core/rtu_map_state.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui/list_view_sort.h"
#include "station/core/ui_strings.h"
#include "station/link/neighbour_services.h"
#include "station/rtuconfig/ui/rtu_list_window.h"

namespace {

// Builds what the list window runs on: a Qt application, a data folder with rtu.dat and rtu.ini of
// 512 RTUs, and the globals that point at them. Each benchmark makes its own ListStation, opens
// the window through Window() and then times a single list operation. The destructor deletes the
// window first, then resets the globals, then removes the folder.
struct ListStation {
  ListStation() {
    // QApplication keeps references to argc and argv for its whole life, and the instance made
    // here is reused by later stations, so these must be static.
    static int argc = 1;
    static char name[] = "rtu_list_bench";
    static char* argv[] = {name, nullptr};
    // The platform plugin is chosen when QApplication is constructed, so the variable has to be
    // set before that.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (QApplication::instance() == nullptr) new QApplication(argc, argv);
    folder = (std::filesystem::temp_directory_path() / "ossary-rtu-list-bench-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) std::abort();
    DataFolder = folder;
    IsClientStation = 0;
    RtuCount = 512;
    platform::SetUiThread();
    LoadDefaultStrings();
    settings = std::make_unique<BaseRecord>();
    std::memset(settings.get(), 0, sizeof(BaseRecord));
    settings->extendedRange = 1;
    ActiveSettings = settings.get();
    std::string rtus;
    auto rec = std::make_unique<RtuRecord>();
    for (uint32_t n = 1; n <= 512; ++n) {
      std::memset(rec.get(), 0, sizeof(RtuRecord));
      std::snprintf(rec->numberText, sizeof rec->numberText, "%03u", n);
      std::strcpy(rec->unitType, "KTW 3917");
      rec->runningFunction = 255;
      // The remainders give the rows differing values with many ties: RTU 512 gets 512 % 7 = 1
      // here and 512 % 5 = 2 as its colour class.
      rec->firmwareVersion[0] = static_cast<uint8_t>(n % 7);
      rtus.append(reinterpret_cast<const char*>(rec.get()), sizeof(RtuRecord));
      RtuMapState[n - 1].colourClass = static_cast<uint8_t>(n % 5);
    }
    platform::WriteFileAtomic(folder + "/rtu.dat", rtus);
    ini = bench_support::Utf16FileBytes(bench_support::RtuIniText(512, 50, 10));
    WriteIni();
  }
  ~ListStation() {
    delete OpenRtuListWindow();
    // No event loop runs here, so objects released with deleteLater would stay; this call deletes
    // them while the settings and the folder still exist.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ActiveSettings = nullptr;
    DataFolder.clear();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  // A new file (a new inode), so that the next read parses it cold.
  void WriteIni() const { platform::WriteFileAtomic(folder + "/rtu.ini", ini); }
  RtuListWindow* Window() {
    if (OpenRtuListWindow() == nullptr) ShowRtuListWindow(nullptr);
    return OpenRtuListWindow();
  }

  std::string folder, ini;
  std::unique_ptr<BaseRecord> settings;
};

void BM_FillRtuList(benchmark::State& state) {
  ListStation station;
  RtuListWindow* w = station.Window();
  for (auto _ : state) {
    state.PauseTiming();
    station.WriteIni();
    state.ResumeTiming();
    FillRtuList(w->List());
  }
  state.SetLabel(std::to_string(w->List()->topLevelItemCount()) + " rows, " + std::to_string(station.ini.size() / 1024) +
                 " KB rtu.ini parsed cold");
}
BENCHMARK(BM_FillRtuList)->Unit(benchmark::kMillisecond);

void BM_UpdateRtuListRow(benchmark::State& state) {
  ListStation station;
  station.Window();
  auto rec = std::make_unique<RtuRecord>();
  std::strcpy(rec->numberText, "400");
  rec->runningFunction = 255;
  uint8_t version = 0;
  for (auto _ : state) {
    // The version byte grows on every pass, wrapping from 255 to 0, so no two passes in a row hand
    // over the same record. Index 399 below is the row of RTU 400.
    rec->firmwareVersion[3] = ++version;
    UpdateRtuListRow(399, rec.get(), 0);
  }
}
BENCHMARK(BM_UpdateRtuListRow)->Unit(benchmark::kMicrosecond);

void BM_SortRtuList(benchmark::State& state) {
  ListStation station;
  RtuListWindow* w = station.Window();
  int column = 0;
  for (auto _ : state) {
    // One column per pass, from 0 to kRtuListColumns - 1 and round again, so the reported time is
    // a mean over the columns and not the cost of one.
    SortListViewByColumn(w->List(), column);
    column = (column + 1) % kRtuListColumns;
  }
}
BENCHMARK(BM_SortRtuList)->Unit(benchmark::kMillisecond);

void BM_SearchKeystroke(benchmark::State& state) {
  ListStation station;
  RtuListWindow* w = station.Window();
  for (auto _ : state) {
    // "Siren 500 ..." is found late in the numbers; the third letter searches anywhere.
    benchmark::DoNotOptimize(SearchRtuList(w->List(), u"Name", u"siren 500"));
  }
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

}  // namespace
