// A status window's refresh: message 1025 to the open controller window
// (dialog 127) of a station with 16 RTUs, through its record and settings
// reads, the six function-button captions, the formatter's content and the
// list rows, until the list has been painted.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QTreeWidget>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/station_files.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "station/controllers/ui/status_window.h"
#include "station/controllers/ui/status_windows.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"

// fontconfig keeps a cache for the life of the process.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// Builds a throwaway station in a temporary folder, points the globals at it, opens the controller
// window and times only the reload loop. Settings and record files are written before the window
// opens, because its content comes from them. ActiveSettings borrows the local record, so the
// window has to be gone before this function returns.
void BM_StatusWindowRefresh(benchmark::State& state) {
  // The last argument 0 keeps a platform already chosen in the environment. Qt reads the variable
  // when QApplication is constructed, so this comes first.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "status_window_bench";
  static char* argv[] = {name, nullptr};
  // QApplication keeps references to argc and argv, hence the statics. The benchmark library may
  // call this function repeatedly, so a later call reuses the instance.
  if (QApplication::instance() == nullptr) new QApplication(argc, argv);
  platform::SetUiThread();
  LoadDefaultStrings();

  char pattern[] = "/tmp/status_window_bench_XXXXXX";
  if (::mkdtemp(pattern) == nullptr) std::abort();
  const std::string folder = pattern;
  DataFolder = folder;
  LogFolder = folder;
  TemplatesFolder = folder;
  SetErrorLogFolder(folder);
  auto settings = std::make_unique<BaseRecord>();
  std::memset(settings.get(), 0, sizeof(BaseRecord));
  for (int n = 1; n <= 6; ++n) {
    // For n = 3 this gives "03 WAIL-X". The arithmetic on u'0' holds for single digits only, and
    // the copy adds no terminator: the zeroed record supplies it.
    const std::u16string text = u"0" + std::u16string(1, static_cast<char16_t>(u'0' + n)) + u" WAIL-" + u"X";
    std::copy(text.begin(), text.end(), settings->functionNames[n - 1]);
  }
  ActiveSettings = settings.get();
  RtuCount = 16;
  WriteStationFiles(folder, RtuCount);
  platform::WriteFileAtomic(platform::JoinPath(folder, "base.dat"),
                            std::string(reinterpret_cast<const char*>(settings.get()), sizeof(BaseRecord)));
  std::string rtus;
  for (uint32_t n = 1; n <= RtuCount; ++n) {
    RtuRecord rec;
    std::memset(&rec, 0, sizeof rec);
    std::snprintf(rec.numberText, sizeof rec.numberText, "%03u", n);
    std::strcpy(rec.unitType, "KTW 3917");
    std::strcpy(rec.unitTypeCopy, "KTW 3917");
    std::strcpy(rec.powerText, "Fail");
    rec.runningFunction = 255;
    // Records lie back to back in number order, so RTU n starts at (n - 1) * sizeof rec.
    rtus.append(reinterpret_cast<const char*>(&rec), sizeof rec);
  }
  platform::WriteFileAtomic(platform::JoinPath(folder, "rtu.dat"), rtus);
  SelectedRtu = 6;
  ShowControllerStatusWindow(nullptr);
  status_ui::StatusWindow* w = status_ui::OpenFamilyWindow(StatusFamily::kController);
  if (w == nullptr) std::abort();
  size_t rows = 0;
  for (auto _ : state) {
    PostMessage(w->handle(), kStatusWindowReload, 0, 0);
    platform::PumpMessages();
    // Unlike update(), repaint() paints before it returns, which keeps the painting inside the
    // timed iteration.
    w->List()->viewport()->repaint();
    rows = static_cast<size_t>(w->List()->topLevelItemCount());
  }
  state.counters["rows"] = static_cast<double>(rows);
  w->Quit();
  // No event loop runs here, so pending deleteLater() deletions are delivered explicitly, while
  // the settings still exist.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ActiveSettings = nullptr;
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_StatusWindowRefresh)->Unit(benchmark::kMillisecond);

}  // namespace
