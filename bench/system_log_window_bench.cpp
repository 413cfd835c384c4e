// The System Log window's list: a fill (message 1025) from alarmlog.dat of
// 1,000 records and from a client station's 2,500-record copy of the server's
// log, and one appended row (message 1035, as the writers send it), each until
// the list has been painted (the append also without the paint).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QTableView>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/logs/system_log.h"
#include "station/logs/ui/system_log_window.h"

// fontconfig keeps a cache for the life of the process.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

SystemLogRecord Record(uint32_t sequence) {
  static const char16_t* kTexts[] = {u"AC Power Fail", u"Activation, 01 WAIL", u"Low Battery",
                                     u"Communication Failure", u"Poll Request"};
  static const uint8_t kCodes[] = {2, 16, 3, 7, 32};
  SystemLogRecord rec{};
  std::snprintf(rec.sequence, sizeof rec.sequence, "%07u", sequence % 10000000u);
  std::memcpy(rec.date, "03/15/26", 9);
  std::snprintf(rec.time, sizeof rec.time, "12:%02u:%02u", (sequence / 60) % 60, sequence % 60);
  std::memcpy(rec.ackDate, "00/00/00", 9);
  std::memcpy(rec.ackTime, "00:00:00", 9);
  std::snprintf(rec.source, sizeof rec.source, "%03u", sequence % 512 + 1);
  rec.eventCode = kCodes[sequence % 5];
  platform::CopyU16(rec.text, sizeof rec.text, kTexts[sequence % 5]);
  rec.state = static_cast<uint8_t>(sequence % 3);
  return rec;
}

// A station folder, strings, settings and the open window, once per process.
logs_ui::SystemLogDialog& Window() {
  static logs_ui::SystemLogDialog* window = nullptr;
  if (window != nullptr) return *window;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "system_log_window_bench";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() == nullptr) new QApplication(argc, argv);
  platform::SetUiThread();
  LoadDefaultStrings();
  char pattern[] = "/tmp/system_log_window_bench_XXXXXX";
  if (::mkdtemp(pattern) == nullptr) std::abort();
  const std::string folder = pattern;
  DataFolder = folder;
  LogFolder = folder;
  TemplatesFolder = folder;
  SetErrorLogFolder(folder);
  static auto settings = std::make_unique<BaseRecord>();
  std::memset(settings.get(), 0, sizeof(BaseRecord));
  ActiveSettings = settings.get();
  std::string bytes;
  for (uint32_t i = 1; i <= 1000; ++i) {
    const SystemLogRecord rec = Record(i);
    bytes.append(reinterpret_cast<const char*>(&rec), sizeof rec);
  }
  platform::WriteFileAtomic(platform::JoinPath(folder, "alarmlog.dat"), bytes);
  for (uint32_t i = 0; i < kAlarmLogMirrorRecords; ++i) AlarmLogMirror[i] = Record(i + 1);
  ShowSystemLogWindow(nullptr);
  window = logs_ui::OpenSystemLogDialog();
  window->resize(800, 600);
  QApplication::processEvents();
  return *window;
}

void Paint(logs_ui::SystemLogDialog& w) { w.List()->viewport()->repaint(); }

void Fill(benchmark::State& state, bool client) {
  logs_ui::SystemLogDialog& w = Window();
  IsClientStation = client ? 1 : 0;
  for (auto _ : state) {
    SendMessage(w.Handle(), kLogRefreshMessage, 0, 0);
    Paint(w);
  }
  state.counters["rows"] = w.Model()->rowCount();
  IsClientStation = 0;
}

void BM_FillFrom1000Records(benchmark::State& state) { Fill(state, false); }
void BM_FillFrom2500RecordMirror(benchmark::State& state) { Fill(state, true); }

// state.range(0): 1 paints the list after each row, 0 measures the message alone.
void BM_AppendOneRow(benchmark::State& state) {
  const bool paint = state.range(0) != 0;
  logs_ui::SystemLogDialog& w = Window();
  IsClientStation = 0;
  SendMessage(w.Handle(), kLogRefreshMessage, 0, 0);
  uint32_t sequence = 5000;
  for (auto _ : state) {
    // The list grows by one row each time; it is refilled outside the timing every 1,000 rows.
    if (w.Model()->rowCount() >= 2000) {
      state.PauseTiming();
      SendMessage(w.Handle(), kLogRefreshMessage, 0, 0);
      state.ResumeTiming();
    }
    const SystemLogRecord rec = Record(++sequence);
    SendMessage(w.Handle(), kSystemLogAppendMessage, 0, reinterpret_cast<LPARAM>(&rec));
    if (paint) Paint(w);
  }
}

}  // namespace

BENCHMARK(BM_FillFrom1000Records)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillFrom2500RecordMirror)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendOneRow)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
