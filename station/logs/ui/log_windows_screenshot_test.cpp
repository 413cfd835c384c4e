// Renders the System Log, Command Log and RTU Last Communication Times
// windows with sample records into PNG files: into $OSSARY_SCREENSHOTS when
// set (docs/screenshots/<window>.png), else into a temporary folder; each
// picture must have been written.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <cstdlib>
#include <string>
#include <vector>

#include "station/logs/ui/command_log_window.h"
#include "station/logs/ui/log_windows_test_fixture.h"
#include "station/logs/ui/system_log_window.h"
#include "tests/support/temp_folder.h"

namespace logs_ui_test {
namespace {

class LogWindowsScreenshotTest : public LogWindowsTest {
 protected:
  // A variable that is set but empty counts as unset, and the pictures then go to out_.
  std::string Folder() const {
    const char* env = std::getenv("OSSARY_SCREENSHOTS");
    return env != nullptr && *env != '\0' ? std::string(env) : out_.path();
  }
  // A failed ASSERT leaves Save but not the test, so one lost picture does not keep the later
  // windows from being tried. QPixmap::save creates no folders, so the target folder must already
  // exist. Reading the file back shows that it decodes as an image.
  void Save(QWidget& window, const char* name) const {
    window.adjustSize();
    const std::string path = platform::JoinPath(Folder(), name);
    ASSERT_TRUE(window.grab().save(QString::fromStdString(path), "PNG")) << path;
    EXPECT_FALSE(QImage(QString::fromStdString(path)).isNull());
  }
  testing_support::TempFolder out_;
};

// Record derives each time from the sequence number: 1041 gives minute 1041 / 60 = 17 and second
// 1041 % 60 = 21, hence 12:17:21.
TEST_F(LogWindowsScreenshotTest, RendersTheThreeWindows) {
  WriteLog({
      Record(1041, 0, 1, u"Startup"),
      Record(1042, 16, 1, u"Activation, 01 WAIL", "Z3"),
      Record(1043, 2, 0, u"AC Power Fail", "017"),
      Record(1044, 3, 0, u"Low Battery", "023"),
      Record(1045, 32, 0, u"Poll Request", "907", 1),
      Record(1046, 7, 1, u"Communication Failure", "104"),
      Record(1047, 16, 0, u"Activation, 06 TEST", "907", 1),
      Record(1048, 5, 2, u"AC Power Normal", "017"),
      Record(1049, 37, 1, u"Operator admin logged in"),
      Record(1050, 16, 1, u"Activation, Cancel", "ALL"),
      Record(1051, 9, 0, u"Intrusion Open", "052"),
  });
  AudibleAlarmOption = 1;
  ShowSystemLogWindow(mainHandle_);
  ASSERT_NE(logs_ui::OpenSystemLogDialog(), nullptr);
  logs_ui::OpenSystemLogDialog()->SelectRow(6);
  Save(*logs_ui::OpenSystemLogDialog(), "system_log.png");

  ShowCommandLogWindow();
  ASSERT_NE(logs_ui::OpenCommandLogDialog(), nullptr);
  Save(*logs_ui::OpenCommandLogDialog(), "command_log.png");

  settings_->channels[0].mode = 1;
  settings_->channels[1].mode = 4;
  settings_->channels[2].mode = 2;
  RtuCount = 24;
  // Starts as zero bytes; the loop fills in just three times per record.
  std::string bytes(static_cast<size_t>(RtuCount) * kRtuRecordSize, '\0');
  for (uint32_t i = 0; i < RtuCount; ++i) {
    for (uint16_t c = 0; c < 3; ++c) {
      // The remainders keep the hour within 8 to 16 and minutes and seconds below 60. For i = 10
      // and c = 2 this gives day 13, 09:32:10.
      const SYSTEMTIME t{2026, 3, 0, static_cast<uint16_t>(15 - c), static_cast<uint16_t>(8 + i % 9),
                         static_cast<uint16_t>((7 * i + 11 * c) % 60), static_cast<uint16_t>((13 * i) % 60), 0};
      // A SYSTEMTIME takes 16 bytes, so the three times lie side by side at offsets 26844, 26860
      // and 26876 of the record.
      std::memcpy(bytes.data() + static_cast<size_t>(i) * kRtuRecordSize + 26844 + 16 * c, &t, sizeof t);
    }
  }
  ASSERT_TRUE(platform::WriteFileAtomic(DataFile("rtu.dat"), bytes));
  // Lives on the stack, so it is gone before TearDown deletes main_.
  logs_ui::LastCommDialog lastComm(main_);
  lastComm.show();
  Save(lastComm, "last_communication_times.png");
}

}  // namespace
}  // namespace logs_ui_test
