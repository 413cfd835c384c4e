/*
 * Records a wizard start in the journal and turns the System Alarm request into a main-window
 * command.
 */
#include "station/activation/alert_assist_stand_in.h"

#include "platform/messages.h"
#include "station/core/station_globals.h"
#include "station/core/stand_in_journal.h"

// Stand-in: the touch-screen activation wizard replaces this.
void RunAlertAssist() { RecordStandInCall("RunAlertAssist"); }

namespace {
constexpr WPARAM kMainMenuSystemAlarm = 162;
}  // namespace

void ShowWizardSystemAlarmWindow() {
  // SendMessage returns only after the window has handled the command.
  if (MainWindow != nullptr) SendMessage(MainWindow, WM_COMMAND, kMainMenuSystemAlarm, 0);
}
