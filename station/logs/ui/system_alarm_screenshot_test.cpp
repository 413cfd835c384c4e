// Renders the System Alarm window and the System Alarm Setup dialog with
// sample alarms into PNG files: into $OSSARY_SCREENSHOTS when set
// (docs/screenshots/system_alarm.png, system_alarm_setup.png), else into a
// temporary folder; each picture must have been written.
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QTreeWidget>
#include <cstdlib>

#include "station/logs/ui/system_alarm_setup_dialog.h"
#include "station/logs/ui/system_alarm_ui_test_fixture.h"
#include "station/logs/ui/system_alarm_window.h"

namespace {

// Adds an output folder to the UI fixture, whose helpers build the alarms and raise them.
class SystemAlarmScreenshotTest : public SystemAlarmUiTest {
 protected:
  // An unset variable and an empty one are treated alike, so an empty value selects the temporary
  // folder and not a path relative to the current directory.
  std::string Folder() const {
    const char* env = std::getenv("OSSARY_SCREENSHOTS");
    return env != nullptr && *env != '\0' ? std::string(env) : out_.path();
  }
  testing_support::TempFolder out_;
};

TEST_F(SystemAlarmScreenshotTest, RendersTheWindowAndTheSetup) {
  RtuCount = 16;
  WriteRtus(16, {{3, "Orvalent-NX"}, {7, "KTW Repeater"}, {9, "BASE-905"}, {12, "Dunmeric DV"}});
  const char16_t* names[] = {u"Harbour", u"Mill Road", u"Town Hall", u"Riverside", u"North Dam", u"School",
                             u"Ridge Repeater", u"Station", u"Base", u"Quarry", u"Pier", u"Hospital"};
  // Site numbers start at 1 and the array at 0, so site 1 is Harbour and site 12 is Hospital;
  // sites 13 to 16 get no name here.
  for (uint32_t n = 1; n <= 12; ++n) SetRtuName(n, names[n - 1]);
  auto power = Definition(u"Power failures");
  power->faultMask = kFaultPower | kFaultBattery;
  power->siteThreshold = 2;
  power->options = kOptionAudible | kOptionStatusBar | OptionRelay(0);
  Select(*power, {2, 3, 5, 7});
  auto watchdog = Definition(u"Watchdog lost");
  watchdog->conditionMask = kConditionWatchdog;
  watchdog->resetMinutes = 30;
  auto intrusion = Definition(u"Cabinet intrusion");
  intrusion->faultMask = kFaultIntrusion;
  intrusion->siteThreshold = 1;
  Select(*intrusion, {1, 2, 3, 4, 5, 6});
  Install({power.get(), watchdog.get(), intrusion.get()});
  // Sites 2 and 5 are both among the four selected for the power alarm, which matches its site
  // threshold of 2.
  for (uint32_t n : {2, 5}) ASSERT_TRUE(RaiseByRtu(n));
  ASSERT_TRUE(RaiseByWatchdog());

  ASSERT_NE(ShowSystemAlarmWindow(nullptr), 0);
  SystemAlarmWindowDialog* window = OpenSystemAlarmWindow();
  ASSERT_NE(window, nullptr);
  window->resize(820, 300);
  Settle();
  const std::string windowPng = platform::JoinPath(Folder(), "system_alarm.png");
  ASSERT_TRUE(window->grab().save(QString::fromStdString(windowPng)));
  SendMessage(window->Handle(), WM_CLOSE, 0, 0);
  Settle();

  SystemAlarmSetupDialog setup;
  setup.resize(980, 640);
  setup.show();
  // Row 6 is the seventh source row; the list must hold at least that many, because item() returns
  // null beyond its end.
  setup.Control<QListWidget>(alarm_setup::kSourceList)->item(6)->setSelected(true);
  Settle();
  const std::string setupPng = platform::JoinPath(Folder(), "system_alarm_setup.png");
  ASSERT_TRUE(setup.grab().save(QString::fromStdString(setupPng)));
  setup.hide();
  // save() has already reported success by now; the sizes show that the files on disk are not
  // empty.
  EXPECT_GT(platform::FileSize(windowPng), 0);
  EXPECT_GT(platform::FileSize(setupPng), 0);
}

}  // namespace
