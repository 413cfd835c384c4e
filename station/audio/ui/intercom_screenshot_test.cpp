// Renders the intercom window during a talk into intercom.png: into
// $OSSARY_SCREENSHOTS when set (docs/screenshots/intercom.png), else into a
// temporary folder; the picture must have been written.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include <cstdlib>
#include <string>

#include "platform/folders.h"
#include "platform/ini.h"
#include "station/audio/intercom_test_station.h"
#include "station/audio/ui/intercom_dialog.h"
#include "station/core/ui/widget_test_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

class IntercomScreenshotTest : public intercom_test::IntercomStation {
 protected:
  // Widgets and pixmaps need a running QApplication, so it must exist before the test body builds
  // the dialog.
  void SetUp() override {
    IntercomStation::SetUp();
    EnsureQtApplication();
  }
  // A variable that is set but empty counts as unset, so the picture then goes to the temporary
  // folder.
  std::string Folder() const {
    const char* env = std::getenv("OSSARY_SCREENSHOTS");
    return env != nullptr && *env != '\0' ? std::string(env) : out_.path();
  }
  testing_support::TempFolder out_;
};

TEST_F(IntercomScreenshotTest, RendersTheIntercomDuringATalk) {
  const char16_t* names[] = {u"North gate", u"Harbour office", u"School yard", u"Fire station", u"Market square",
                             u"Depot"};
  for (uint32_t n = 1; n <= 6; ++n) {
    // Sections count units from 1 while the map entries below count from 0: entry 2, which gets
    // the communication failure, is "RTU 003", School yard.
    platform::WriteIniString(platform::FormatW(u"RTU %03u", n).c_str(), u"Name", names[n - 1], data_.File("rtu.ini"));
  }
  EditRtuMapEntry(0, [](RtuMapEntry& e) { e.colourClass = kMapGreen; });
  EditRtuMapEntry(1, [](RtuMapEntry& e) { e.callRequest = 1; });
  EditRtuMapEntry(2, [](RtuMapEntry& e) { e.commFail = 1; });
  EditRtuMapEntry(4, [](RtuMapEntry& e) { e.colourClass = kMapYellow; });
  CaptureFrom(0.5, 230);
  IntercomDialog dialog(0);
  dialog.SelectUnits({1, 4});
  dialog.Command(kIntercomTalkId);
  Intercom.callRequestAlert = 1;
  // SendMessage returns after the window has handled the change, so its effect is in place before
  // the picture is taken.
  SendMessage(dialog.handle(), kIntercomUnitChanged, 2, 0);
  // Set by hand right before the grab, so the picture does not depend on the captured level.
  dialog.SetTalkMeter(96, MeterColour::kRed);
  const std::string path = platform::JoinPath(Folder(), "intercom.png");
  ASSERT_TRUE(dialog.grab().save(QString::fromStdString(path), "PNG")) << path;
  // Reading the file back shows that it decodes as an image, beyond save() reporting success.
  EXPECT_FALSE(QImage(QString::fromStdString(path)).isNull());
  dialog.Command(kIntercomEndCallId);
}

}  // namespace
