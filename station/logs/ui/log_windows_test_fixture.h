// Fixture of the log windows' tests: the logs' temporary station with the Qt
// application (offscreen under CTest), the UI thread, scripted UI services,
// a registered main window and a status bar, and helpers that build the log.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QMainWindow>
#include <QStatusBar>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "station/core/main_window_controls.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/station_windows.h"
#include "station/logs/logs_test_fixture.h"
#include "station/shell/ui/housekeeping.h"
#include "tests/support/scripted_ui.h"

// fontconfig keeps a cache for the life of the process.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace logs_ui_test {

inline void EnsureQtApplication() {
  static int argc = 1;
  static char name[] = "logs_ui_tests";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() == nullptr) new QApplication(argc, argv);
}

class LogWindowsTest : public LogsTest {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    LogsTest::SetUp();
    platform::SetUiThread();
    TemplatesFolder = data_;
    AudibleAlarmOption = 0;
    ActiveModelessWindow = nullptr;
    main_ = new QMainWindow;
    main_->resize(1000, 700);
    mainHandle_ = platform::CreateWindowHandle([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    shell::RegisterWidgetHandle(mainHandle_, main_);
    MainWindow = mainHandle_;
    statusBarHandle_ = platform::CreateWindowHandle([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    shell::RegisterWidgetHandle(statusBarHandle_, main_->statusBar());
    MainStatusBar = statusBarHandle_;
  }

  void TearDown() override {
    // Windows still open close with the test.
    if (SystemLogWindow.load() != nullptr) SendMessage(SystemLogWindow.load(), WM_COMMAND, 179, 0);
    if (CommandLogWindow.load() != nullptr) SendMessage(CommandLogWindow.load(), WM_CLOSE, 0, 0);
    FlushDeletes();
    platform::PumpMessages();
    MainWindow = nullptr;
    MainStatusBar = nullptr;
    shell::RegisterWidgetHandle(statusBarHandle_, nullptr);
    shell::RegisterWidgetHandle(mainHandle_, nullptr);
    platform::DestroyWindowHandle(statusBarHandle_);
    platform::DestroyWindowHandle(mainHandle_);
    delete main_;
    TemplatesFolder.clear();
    LogsTest::TearDown();
  }

  // Runs the deletions that windows asked for when they closed.
  static void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  // A record of the log as the writers make them.
  static SystemLogRecord Record(uint32_t sequence, uint8_t code, uint8_t state, const char16_t* text,
                                const char* source = "905", uint8_t outOfSync = 0) {
    SystemLogRecord rec{};
    std::snprintf(rec.sequence, sizeof rec.sequence, "%07u", sequence % 10000000u);
    std::memcpy(rec.date, "03/15/26", 9);
    std::snprintf(rec.time, sizeof rec.time, "12:%02u:%02u", (sequence / 60) % 60, sequence % 60);
    std::memcpy(rec.ackDate, "00/00/00", 9);
    std::memcpy(rec.ackTime, "00:00:00", 9);
    platform::CopyToField(rec.source, sizeof rec.source, source);
    rec.eventCode = code;
    platform::CopyU16(rec.text, sizeof rec.text, text);
    rec.state = state;
    rec.outOfSync = outOfSync;
    return rec;
  }
  void WriteLog(const std::vector<SystemLogRecord>& records) const {
    std::string bytes(reinterpret_cast<const char*>(records.data()), records.size() * kSystemLogRecordSize);
    ASSERT_TRUE(platform::WriteFileAtomic(DataFile("alarmlog.dat"), bytes));
  }

  testing_support::ScriptedUi ui_;
  QMainWindow* main_ = nullptr;
  HWND mainHandle_ = nullptr;
  HWND statusBarHandle_ = nullptr;
};

}  // namespace logs_ui_test
