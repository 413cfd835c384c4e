// The site map's hot paths: a full paint of 512 dots on a 1920 x 1080 map, one
// blink tick with all 512 RTUs blinking, and ResizeBitmap of a 1920 x 1080
// picture to 960 x 540. Offscreen Qt; the station's files in a temporary folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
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
#include "station/core/rtu_map_state.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/rtuconfig/ui/bitmap_resize.h"
#include "station/shell/ui/site_map_window.h"

namespace {

// The 60-pixel tiles fit exactly, 32 across and 18 down, so every pixel is painted. That matters
// because a new QImage starts with uninitialised pixels. The tile at (60, 60), for example, gets
// the colour (20, 12, 120).
QImage Picture() {
  QImage map(1920, 1080, QImage::Format_RGB32);
  QPainter p(&map);
  for (int y = 0; y < 1080; y += 60) {
    for (int x = 0; x < 1920; x += 60) p.fillRect(x, y, 60, 60, QColor((x / 3) % 256, (y / 5) % 256, (x + y) % 256));
  }
  return map;
}

// A complete station with its map window open. Each benchmark makes its own, outside the timed
// loop, and the destructor closes the window before the folder goes.
struct MapStation {
  MapStation() {
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these are
    // static and outlast this constructor.
    static int argc = 1;
    static char name[] = "site_map_bench";
    static char* argv[] = {name, nullptr};
    // Qt reads this variable when the application object is created, so it must be set first. The
    // object is made once and shared by the later stations of the process.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (QApplication::instance() == nullptr) new QApplication(argc, argv);
    char pattern[] = "/tmp/site_map_bench_XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    folder = pattern;
    DataFolder = folder;
    IsClientStation = 0;
    RtuCount = 512;
    platform::SetUiThread();
    LoadDefaultStrings();
    WriteStationFiles(folder, 512);
    // Every seventh RTU from 1 to 512 gets a mode, 1 for odd numbers and 2 for even ones. Adding
    // 1000 and dropping the first digit pads with zeros: 8 becomes 1008 and then 008.
    for (uint32_t n = 1; n <= 512; n += 7) {
      platform::WriteIniString(("RTU " + std::to_string(1000 + n).substr(1)).c_str(), "CommunicationMode",
                               n % 2 ? "1" : "2", platform::JoinPath(folder, "rtu_config.ini"));
    }
    auto rec = std::make_unique<BaseRecord>();
    std::strcpy(rec->mapNames[0], "bench");
    rec->mapDotSize[0] = 12;
    for (uint32_t s = 0; s < 512; ++s) {
      rec->mapSites[0].rtu[s] = s + 1;
      // A grid of 31 columns at 60-pixel steps. Slot 511 is column 15 of row 16, at (940, 1000),
      // and the rightmost column is at 1840, so all the dots lie on the 1920 x 1080 picture.
      rec->mapSites[0].x[s] = 40 + 60 * (s % 31);
      rec->mapSites[0].y[s] = 40 + 60 * (s / 31);
    }
    platform::WriteFileAtomic(platform::JoinPath(folder, "base.dat"),
                              std::string(reinterpret_cast<const char*>(rec.get()), kBaseRecordSize));
    Picture().save(QString::fromStdString(platform::JoinPath(folder, "bench.bmp")), "BMP");
    ClearMapBitmapName();
    OpenMapWindow(nullptr);
    window = OpenSiteMapWindow();
    window->CanvasWidget()->resize(1920, 1080);
    window->FullPaint();
  }
  ~MapStation() {
    SendMessage(window->hwnd(), WM_COMMAND, kMapCmdExit, 0);
    // No event loop runs here, so objects waiting for deferred deletion are deleted by this call,
    // before the folder is removed.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::filesystem::remove_all(folder);
  }
  std::string folder;
  SiteMapWindow* window = nullptr;
};

void BM_FullPaint512Dots(benchmark::State& state) {
  MapStation station;
  // Spreads the dots evenly over four colour classes, 128 each.
  for (uint32_t i = 0; i < 512; ++i) EditRtuMapEntry(i, [i](RtuMapEntry& e) { e.colourClass = i % 4; });
  for (auto _ : state) {
    station.window->FullPaint();
    benchmark::DoNotOptimize(station.window->Canvas().constBits());
  }
  ClearRtuMapStates();
}
BENCHMARK(BM_FullPaint512Dots)->Unit(benchmark::kMillisecond);

void BM_BlinkTick512(benchmark::State& state) {
  MapStation station;
  for (uint32_t i = 0; i < 512; ++i) {
    EditRtuMapEntry(i, [](RtuMapEntry& e) {
      e.colourClass = kMapYellow;
      e.blink = 1;
    });
  }
  // Calls the window's handler directly, so a tick is measured without waiting for a real timer.
  for (auto _ : state) station.window->Handle(WM_TIMER, 1, 0);
  ClearRtuMapStates();
}
BENCHMARK(BM_BlinkTick512)->Unit(benchmark::kMillisecond);

void BM_ResizeBitmapHalf(benchmark::State& state) {
  // Made once outside the loop, so only the scaling from 1920 x 1080 to a quarter of the pixels is
  // timed.
  const QImage source = Picture();
  for (auto _ : state) {
    QImage out = ResizeBitmap(source, 960, 540);
    benchmark::DoNotOptimize(out.constBits());
  }
}
BENCHMARK(BM_ResizeBitmapHalf)->Unit(benchmark::kMillisecond);

}  // namespace
