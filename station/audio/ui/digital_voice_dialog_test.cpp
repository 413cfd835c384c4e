/*
 * Runs the digital voice dialog and its number prompt against a simulated station whose files live
 * in a temporary folder. Each test that opens the main dialog first sets the unit's type and
 * firmware, and some also write WAV files and a temp.dv list, because the dialog reads these while
 * it is constructed. The tests then check the widgets, the questions recorded by ScriptedUi, or
 * the file left behind on closing.
 */
#include "station/audio/ui/digital_voice_dialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/folders.h"
#include "station/audio/radio_audio_test_station.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/link/link_test_station.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_folder.h"

namespace {

using testing_support::ScriptedUi;

class DigitalVoiceDialogTest : public link_test::LinkStation {
 protected:
  void SetUp() override {
    // The Qt application has to exist before a test creates its first widget.
    EnsureQtApplication();
    LinkStation::SetUp();
    // Set after the base SetUp, so that the base can't overwrite these values.
    SelectedRtu = 2;
    MediaFolder = data_.path();
    // The same file name has different lengths in different tests: a.wav is 240 seconds in one and
    // 1 second in another.
    ForgetVoiceFileSizes();
  }
  void TearDown() override {
    LinkStation::TearDown();
  }
  void SetUnit(const char* type, uint8_t major) {
    // SelectedRtu counts from 0 and EditRecord is given the number plus one, so index 2 edits
    // record 3.
    EditRecord(SelectedRtu + 1, [&](RtuRecord& r) {
      platform::CopyToField(r.unitType, sizeof r.unitType, type);
      platform::CopyToField(r.unitTypeCopy, sizeof r.unitTypeCopy, type);
      r.firmwareVersion[0] = major;
    });
  }
  // A WAV file of the given seconds at 8,000 Hz, 8 bits.
  std::string Wave(const std::string& name, uint32_t seconds) {
    const std::string path = data_.File(name);
    // One byte per sample at 8,000 samples a second makes 240 seconds 1,920,000 bytes. The value
    // 0x80 is the middle level, that is silence, in unsigned 8-bit sound.
    EXPECT_TRUE(platform::WriteFileAtomic(
        path, radio_audio_test::WaveBytes(1, 8000, 8, std::string(static_cast<size_t>(seconds) * 8000, '\x80'))));
    return path;
  }
  // Call this before constructing the dialog, which loads the list as it opens.
  void TempList(const std::string& text) { ASSERT_TRUE(platform::WriteFileAtomic(data_.File("temp.dv"), text)); }

  ScriptedUi ui_;
};

TEST_F(DigitalVoiceDialogTest, OpensWithItsControlsMenuPictureAndTheUnitsButtons) {
  SetUnit("Orvalent-NX", 4);
  DigitalVoiceDialog dialog;
  ASSERT_TRUE(dialog.Opened());
  EXPECT_EQ(dialog.objectName(), "268");
  EXPECT_EQ(dialog.windowTitle(), "Digital Voice Upload");
  EXPECT_FALSE(dialog.windowIcon().isNull());
  for (int id : {31159, 32141, 36054, 32146, 31160, 36015}) EXPECT_NE(dialog.Button(id), nullptr) << id;
  EXPECT_FALSE(dialog.Button(36054)->isEnabled());  // an older unit: no Upload Selected
  EXPECT_TRUE(dialog.Mute()->isEnabled());
  EXPECT_TRUE(dialog.Mute()->isChecked());
  EXPECT_EQ(dialog.Hint()->text(), "To move message, double click on message then double click on new location");
  ASSERT_NE(dialog.Picture()->pixmap().isNull(), true);
  // The picture has to fill its label exactly, which shows that it was scaled and not just placed
  // there at its drawn size.
  EXPECT_EQ(dialog.Picture()->pixmap().size(), dialog.Picture()->size());
  const QList<QAction*> items = dialog.FileMenu()->actions();
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0]->text(), "Open");
  EXPECT_EQ(items[0]->data().toInt(), 151);
  EXPECT_EQ(items[1]->text(), "Save");
  EXPECT_EQ(items[1]->data().toInt(), 121);
  // Opening also registers the dialog's own handle as the digital voice window of the link.
  EXPECT_EQ(LinkWindowHandle(LinkWindow::kDigitalVoice), dialog.Window());
}

TEST_F(DigitalVoiceDialogTest, ALongListIsOverLimitInRedAndAShortOneBlue) {
  SetUnit("Orvalent-NX", 2);  // 480 s at most
  const std::string a = Wave("a.wav", 240);
  // 240 + 241 = 481 seconds, one more than the limit, so the test sits right on the edge.
  const std::string b = Wave("b.wav", 241);
  TempList(a + "\r\n" + b + "\r\n");
  {
    // The block destroys the first dialog before temp.dv is replaced; the second one then loads
    // the shorter list.
    DigitalVoiceDialog dialog;
    EXPECT_EQ(dialog.Files()->count(), 2);
    EXPECT_EQ(dialog.Files()->item(0)->text(), "001 a.wav");
    EXPECT_TRUE(dialog.Duration()->text().endsWith("Over Limit")) << dialog.Duration()->text().toStdString();
    EXPECT_EQ(dialog.Duration()->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  }
  TempList(a + "\r\n");
  DigitalVoiceDialog dialog;
  EXPECT_EQ(dialog.Duration()->text(), "Duration = 4 minutes 0 seconds ");
  EXPECT_EQ(dialog.Duration()->palette().color(QPalette::WindowText), QColor(0, 0, 255));
}

TEST_F(DigitalVoiceDialogTest, TheNumberDialogTakesOnlyStoredNumbers) {
  const struct {
    const char* typed;
    bool accepted;
  } cases[] = {{"1", true},    {"254", true}, {"255", false}, {"256", false}, {"257", true},
               {"4093", true}, {"0", false},  {"4094", false}, {"12a", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    VoiceLocationDialog dialog(false);
    EXPECT_EQ(dialog.windowTitle(), "Message Number");
    dialog.Input()->setText(QString::fromLatin1(c.typed));
    const size_t before = ui_.Questions().size();
    dialog.Accept();
    // The dialog is not executed here. Its result starts at 0 and becomes 1 only when Accept calls
    // done(1).
    EXPECT_EQ(dialog.result(), c.accepted ? 1 : 0);
    EXPECT_EQ(ui_.Questions().size(), before + (c.accepted ? 0 : 1));
    if (c.accepted) EXPECT_EQ(std::u16string(VoiceLocationText), platform::Utf8ToU16(c.typed));
    else EXPECT_EQ(ui_.Questions().back().text, u"Invalid Value");
  }
  VoiceLocationDialog location(true);
  EXPECT_EQ(location.windowTitle(), "Starting Location (beginning = 1)");
  EXPECT_EQ(location.Input()->text(), "1");
  EXPECT_EQ(location.Input()->maxLength(), 4);
}

TEST_F(DigitalVoiceDialogTest, ClosingKeepsTheListInTempDv) {
  SetUnit("KTW-5000", 6);
  const std::string a = Wave("a.wav", 1);
  const std::string b = Wave("b.wav", 1);
  {
    DigitalVoiceDialog dialog;
    // The opposite of the first test: this type and firmware allow Upload Selected but lock the
    // mute box.
    EXPECT_TRUE(dialog.Button(36054)->isEnabled());
    EXPECT_FALSE(dialog.Mute()->isEnabled());
    dialog.Upload().AddMessages({a, b});
    EXPECT_EQ(dialog.Files()->count(), 2);
    dialog.Files()->setCurrentRow(0);
    dialog.Upload().DeleteMessage();
    // With the first message gone, the second moves up and is numbered 001.
    EXPECT_EQ(dialog.Files()->item(0)->text(), "001 b.wav");
    // Called directly, this takes the same path as Escape.
    dialog.reject();
  }
  std::string list;
  ASSERT_TRUE(platform::ReadWholeFile(data_.File("temp.dv"), list));
  // The file keeps the full path with a CR LF ending, while the list on screen shows just a number
  // and the file name.
  EXPECT_EQ(list, b + "\r\n");
}

// Renders the dialog into digital_voice.png: into $OSSARY_SCREENSHOTS when
// set (docs/screenshots), else into a temporary folder.
TEST_F(DigitalVoiceDialogTest, RendersItsScreenshot) {
  SetUnit("Orvalent-NX", 5);
  std::string list;
  for (const char* name : {"tornado.wav", "flood.wav", "all_clear.wav", "test.wav", "evacuate.wav"}) {
    list += Wave(name, 20) + "\r\n";
  }
  TempList(list);
  DigitalVoiceDialog dialog;
  dialog.Files()->setCurrentRow(1);
  // The traffic lines and the progress are fed through the view methods, so the picture shows an
  // upload without one running.
  dialog.AddTrafficLine(u"Sending #1 ");
  dialog.AddTrafficLine(u"DV Added #1");
  dialog.AddTrafficLine(u"Sending #2 ");
  dialog.SetProgressRange(128);
  // 64 of 128 draws the bar half full.
  dialog.SetProgressPosition(64);
  dialog.adjustSize();
  testing_support::TempFolder out;
  const char* env = std::getenv("OSSARY_SCREENSHOTS");
  const std::string folder = env != nullptr && *env != '\0' ? std::string(env) : out.path();
  const std::string path = platform::JoinPath(folder, "digital_voice.png");
  ASSERT_TRUE(dialog.grab().save(QString::fromStdString(path), "PNG")) << path;
  EXPECT_FALSE(QImage(QString::fromStdString(path)).isNull());
}

}  // namespace
