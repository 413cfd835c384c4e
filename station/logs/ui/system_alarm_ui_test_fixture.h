// Fixture of the system-alarm window tests: the logs' temporary station with
// its alarm files, the Qt application (offscreen), the UI thread, scripted
// operator answers and the raises that fill the windows.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>

#include "platform/messages.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/logs/io_board_test_table.h"
#include "station/logs/system_alarm_evaluation.h"
#include "station/logs/system_alarm_test_fixture.h"
#include "tests/support/scripted_ui.h"

class SystemAlarmUiTest : public SystemAlarmTest {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    platform::SetUiThread();
    SystemAlarmTest::SetUp();
    IoBoardSelfMonitoringOption = false;
    ASSERT_TRUE(platform::WriteFileAtomic(DataFile("rtu.ini"), std::string("\xFF\xFE", 2)));
  }
  void TearDown() override {
    Settle();
    IoBoardSelfMonitoringOption = false;
    SystemAlarmTest::TearDown();
  }
  // Runs the posted station messages and Qt's pending events (deferred deletes too).
  static void Settle() {
    for (int i = 0; i < 3; ++i) {
      platform::PumpMessages();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCoreApplication::processEvents();
    }
  }
  // A status reply of a siren controller with its power failing.
  bool RaiseByRtu(uint32_t number) {
    auto rtu = Rtu(number, "KTW 3917");
    platform::CopyToField(rtu->powerText, sizeof rtu->powerText, "Fail");
    return CheckSystemAlarms(rtu.get(), kAlarmEventRtuStatus);
  }
  static bool RaiseByWatchdog() { return CheckSystemAlarms(nullptr, kAlarmEventWatchdogLost); }

  testing_support::ScriptedUi ui_;
};
