// Opening the wizard's 82-button screen, offscreen: every button's keys
// (caption, colours, next screen) read from one reading of alertassist.ini
// and every rectangle from alertassist.rc; with argument 1 also until the
// screen has been shown and painted.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>

#include <cstring>
#include <memory>
#include <string>

#include "bench/bench_station.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "station/activation/ui/alert_assist_wizard.h"

// fontconfig keeps a cache for the life of the process.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

constexpr char16_t kScreen[] = u"Sites 82ButtonScreen";

void WriteFiles(const std::string& data) {
  std::string ini = "[General]\r\nInitialScreen=Sites 82ButtonScreen\r\n[Sites 82ButtonScreen]\r\n";
  ini += "BannerText=Choose the sites\r\nTimeout=120\r\n";
  for (int h = 1; h <= 8; ++h) ini += "ColumnHeaderText" + std::to_string(h) + "=Area " + std::to_string(h) + "\r\n";
  std::string rc = "IDD_SCREEN82 DIALOGEX 0, 0, 993, 534\r\n";
  for (int n = 1; n <= 82; ++n) {
    const std::string k = std::to_string(n);
    ini += "ButtonName" + k + "=Site " + k + "\r\nButtonColor" + k + "=_CLOUDBLUE;_BLACK\r\n";
    ini += "ButtonSites" + k + "=I" + k + "\r\nButtonNextScreen" + k + "=Confirm Summary\r\n";
    const int col = (n - 1) / 10, row = (n - 1) % 10;
    rc += "    CONTROL \"Site\",IDC_BUTTON" + k + ",\"Button\",BS_OWNERDRAW," + std::to_string(10 + col * 100) + "," +
          std::to_string(40 + row * 44) + ",96,40\r\n";
  }
  rc += "END\r\n";
  platform::WriteFileAtomic(platform::JoinPath(data, "alertassist.ini"), ini);
  platform::WriteFileAtomic(platform::JoinPath(data, "alertassist.rc"), rc);
}

void BM_OpenEightyTwoButtonScreen(benchmark::State& state) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "alert_assist_screen_bench";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() == nullptr) new QApplication(argc, argv);
  platform::SetUiThread();
  BenchStation station;
  WriteFiles(station.data());
  auto context = std::make_unique<WizardContext>();
  std::memset(context.get(), 0, sizeof(WizardContext));
  platform::CopyU16(context->screenName, sizeof context->screenName, kScreen);
  for (auto _ : state) {
    alert_assist_ui::AlertAssistScreen screen(nullptr, *context, false);
    if (state.range(0) != 0) {  // and its first paint
      screen.show();
      QApplication::processEvents();
    }
    benchmark::DoNotOptimize(screen.Keys());
  }
}
BENCHMARK(BM_OpenEightyTwoButtonScreen)->ArgName("painted")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
