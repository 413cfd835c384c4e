/*
 * Checks the Sound Setup dialog and the WAV chooser against temporary data and media folders, so
 * that sound.ini and the WAV files start out fresh for each test. A scripted user interface stands
 * in for the operator: an answer is queued before the call that asks, and the questions are read
 * back afterwards. Saved rows are checked through sound.ini itself, and the hand-over to the
 * server station through the recorded link commands.
 */
#include "station/shell/ui/event_sounds.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/wav.h"
#include "station/core/link_command.h"
#include "station/core/station_globals.h"
#include "station/core/ui/widget_test_fixture.h"
#include "tests/support/link_command_recorder.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_folder.h"

namespace {

using testing_support::ScriptedUi;

class SoundSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    LoadDefaultStrings();
    setenv("OSSARY_AUDIO", "file", 1);
    DataFolder = data_.path();
    MediaFolder = media_.path();
    IsClientStation = 0;
    // Drops requests left over from earlier tests; the Save test expects exactly one.
    TakeLinkCommandRequests();
  }
  void TearDown() override {
    unsetenv("OSSARY_AUDIO");
    DataFolder.clear();
    MediaFolder.clear();
    IsClientStation = 0;
  }

  // The "(none)" default lets a missing key fail a comparison with a message that shows it was
  // missing.
  std::string Ini(const char* key) const { return platform::IniString("sound", key, "(none)", SoundIniPath()); }
  std::string Media(const char* name) const { return media_.File(name); }
  // Returns the full path of the new file. The check is an EXPECT because an ASSERT can only be
  // used in a function that returns void.
  std::string MakeWav(const char* name) const {
    const uint8_t samples[8] = {128, 128, 128, 128, 128, 128, 128, 128};
    EXPECT_TRUE(platform::WriteWavFile(Media(name), platform::WavFormat{}, samples, sizeof(samples)));
    return Media(name);
  }

  ScriptedUi ui_;
  testing_support::TempFolder data_;
  testing_support::TempFolder media_;
};

TEST_F(SoundSetupTest, RowsShowSoundIniOrTheirProposal) {
  // Written before the dialog is created, because the rows are checked straight after
  // construction.
  ASSERT_TRUE(platform::WriteIniString("sound", "alarm", "/sounds/siren.wav", SoundIniPath()));
  SoundSetupDialog dialog;
  EXPECT_EQ(dialog.PathEdit("alarm")->text().toStdString(), "/sounds/siren.wav");
  EXPECT_EQ(dialog.PathEdit("comm fail")->text().toStdString(), Media("commfail.wav"));
  // No "incoming" key: the dialog proposes softtick.wav (while an event plays ding.wav).
  EXPECT_EQ(dialog.PathEdit("incoming")->text().toStdString(), Media("softtick.wav"));
  // A name without a row gives null, not another event's box.
  EXPECT_EQ(dialog.PathEdit("error"), nullptr);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Sound Setup"));
  // The controls are found by object name, which is their control number as text.
  auto* beep = dialog.findChild<QWidget*>(QStringLiteral("32203"));
  ASSERT_NE(beep, nullptr);
  EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("1692"))->text(), QStringLiteral("Audition"));
  EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("36004"))->text(), QStringLiteral("Select"));
}

TEST_F(SoundSetupTest, SaveWritesEveryRowInOrder) {
  IsClientStation = 1;
  SoundSetupDialog dialog;
  // Only this row is edited. The others keep their proposals, and Save must write those too, as
  // the "incoming" check shows.
  dialog.PathEdit("shutdown")->setText(QStringLiteral("/sounds/bye.wav"));
  dialog.Save();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(Ini("shutdown"), "/sounds/bye.wav");
  EXPECT_EQ(Ini("incoming"), Media("softtick.wav"));

  std::string text;
  ASSERT_TRUE(platform::ReadWholeFile(SoundIniPath(), text));
  const char* order[] = {"alarm=", "comm fail=", "startup=", "shutdown=", "activation=", "keypress=", "invalid=", "incoming="};
  size_t at = 0;
  for (const char* key : order) {
    // Each search starts where the previous key was found, so a key written out of order is not
    // found and fails with its name.
    const size_t found = text.find(key, at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found;
  }
  // A client station hands the file to its server station.
  const auto requests = TakeLinkCommandRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].command, kLinkSendFile);
  EXPECT_EQ(requests[0].argument, "sound.ini");
  // Save closes the dialog without the question that reject() asks.
  EXPECT_TRUE(ui_.Questions().empty());
}

TEST_F(SoundSetupTest, ClosingAsksAndCancelKeepsTheEdits) {
  SoundSetupDialog dialog;
  // The dialog must be visible: QDialog passes a close on to reject() only then, and the
  // visibility checks below would mean nothing otherwise.
  dialog.show();
  dialog.PathEdit("alarm")->setText(QStringLiteral("/edited.wav"));
  // Cancel must leave the dialog open with the edited text still in its row.
  ui_.Queue(ScriptedUi::Answer::Button(IDCANCEL));
  dialog.close();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.PathEdit("alarm")->text(), QStringLiteral("/edited.wav"));

  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  dialog.close();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(platform::FileExists(SoundIniPath()));  // nothing written
  const auto questions = ui_.Questions();
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[0].text, u"Changes will not be saved");
  EXPECT_EQ(questions[0].caption, u"Warning");
  EXPECT_EQ(questions[0].flags, MB_OKCANCEL | MB_ICONEXCLAMATION);
}

TEST_F(SoundSetupTest, SelectPutsTheChosenFileIntoItsRow) {
  const std::string chosen = MakeWav("chime.wav");
  SoundSetupDialog dialog;
  ui_.Queue(ScriptedUi::Answer::Path(chosen));
  dialog.findChild<QPushButton*>(QStringLiteral("36004"))->click();  // Select of "keypress"
  EXPECT_EQ(dialog.PathEdit("keypress")->text().toStdString(), chosen);
  // A cancelled choice must not clear the path that the first click put into the row.
  ui_.Queue(ScriptedUi::Answer::Cancel());
  dialog.findChild<QPushButton*>(QStringLiteral("36004"))->click();
  EXPECT_EQ(dialog.PathEdit("keypress")->text().toStdString(), chosen);
  const auto questions = ui_.Questions();
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[0].kind, ScriptedUi::Kind::kChooseFile);
  EXPECT_EQ(questions[0].caption, u"Select WAV file");
  // The chooser asks for a file to open, not for a name to save under.
  EXPECT_FALSE(questions[0].save);
}

TEST_F(SoundSetupTest, BrowseWavFileAnswers) {
  // The upper-case extension shows that the match ignores case: "tone" typed below must come back
  // as "tone.WAV", the name on disk.
  const std::string chosen = MakeWav("tone.WAV");
  char buffer[256];
  ui_.Queue(ScriptedUi::Answer::Path(chosen));
  EXPECT_EQ(BrowseWavFile(nullptr, buffer, sizeof(buffer)), 1);
  EXPECT_EQ(std::string(buffer), chosen);

  ui_.Queue(ScriptedUi::Answer::Path(Media("tone")));  // typed without its extension
  EXPECT_EQ(BrowseWavFile(nullptr, buffer, sizeof(buffer)), 1);
  EXPECT_EQ(std::string(buffer), chosen);

  // The buffer still holds the path of the previous call, so the empty string shows that a refusal
  // clears it.
  ui_.Queue(ScriptedUi::Answer::Path(Media("missing.wav")));
  EXPECT_EQ(BrowseWavFile(nullptr, buffer, sizeof(buffer)), 0);
  EXPECT_EQ(buffer[0], '\0');

  // Filled with text beforehand, so that the terminator at the front can only come from the call.
  char small[8] = "xxxxxxx";
  ui_.Queue(ScriptedUi::Answer::Path(chosen));  // does not fit: refused, not cut
  EXPECT_EQ(BrowseWavFile(nullptr, small, sizeof(small)), 0);
  EXPECT_EQ(small[0], '\0');

  ui_.Queue(ScriptedUi::Answer::Cancel());
  EXPECT_EQ(BrowseWavFile(nullptr, buffer, sizeof(buffer)), 0);
}

}  // namespace
