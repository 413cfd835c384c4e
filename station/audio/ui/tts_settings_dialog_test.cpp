/*
 * Checks the settings dialog by calling its methods directly and comparing three places: the
 * controls, varnett.ini and the live TtsVoice object. The comparisons between steps show when a
 * value is merely displayed, when it is stored and when the voice takes it over. Speech goes into
 * WAV files in a temporary folder, so a test can count what was spoken.
 */
#include "station/audio/ui/tts_settings_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QSlider>

#include <cstdlib>

#include "platform/files.h"
#include "platform/ini.h"
#include "station/audio/text_to_speech.h"
#include "station/core/test_station.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/core/ui_strings.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_folder.h"

namespace {

// The audio variables are set before speech starts and removed only after it has been shut down,
// so the voice exists only while its output is directed to played_.
class TtsSettingsDialogTest : public StationTest {
 protected:
  void SetUp() override {
    StationTest::SetUp();
    EnsureQtApplication();
    LoadDefaultStrings();
    setenv("OSSARY_AUDIO", "file", 1);
    setenv("OSSARY_AUDIO_OUT", played_.path().c_str(), 1);
    ASSERT_EQ(InitTextToSpeech(1), 0);
  }
  void TearDown() override {
    InitTextToSpeech(0);
    unsetenv("OSSARY_AUDIO");
    unsetenv("OSSARY_AUDIO_OUT");
    StationTest::TearDown();
  }
  // The fallback text differs from anything the dialog writes, so a missing key cannot pass for a
  // stored value.
  std::string Setting(const char* key) { return platform::IniString("tts", key, "<none>", Path("varnett.ini")); }

  testing_support::ScriptedUi ui_;
  testing_support::TempFolder played_;
};

TEST_F(TtsSettingsDialogTest, WithoutSettingsTheDialogShowsMinusTwoAndQuitStoresAndAppliesIt) {
  TtsSettingsDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Text to Speech Settings");
  EXPECT_EQ(dialog.Voices()->count(), static_cast<int>(TtsVoice->Voices().size()));
  EXPECT_EQ(dialog.Voices()->currentIndex(), 0);
  // With no key in the file the slider shows the dialog's own default, -2, while the voice still
  // runs at 0. Quit() has to close that gap although the slider is never touched.
  EXPECT_EQ(dialog.Rate()->value(), -2);
  EXPECT_EQ(dialog.Volume()->value(), 100);
  EXPECT_EQ(dialog.PreviewText()->maxLength(), 254);
  EXPECT_EQ(TtsVoice->Rate(), 0);  // what was applied: the defaults of the voice
  dialog.Volume()->setValue(70);
  dialog.Quit();
  EXPECT_EQ(Setting("voice"), "0");
  EXPECT_EQ(Setting("rate"), "-2");
  EXPECT_EQ(Setting("volume"), "70");
  EXPECT_EQ(TtsVoice->Rate(), -2);
  EXPECT_EQ(TtsVoice->Volume(), 70);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(TtsSettingsDialogTest, LoadDefaultWritesAtOnceAndPreviewAppliesAndSpeaks) {
  platform::WriteIniString("tts", "rate", "6", Path("varnett.ini"));
  platform::WriteIniString("tts", "volume", "20", Path("varnett.ini"));
  // The three values differ from the defaults, so LoadDefault() has to change each key: 6 to -2,
  // 20 to 100 and 999 to 0.
  platform::WriteIniString("tts", "voice", "999", Path("varnett.ini"));
  TtsSettingsDialog dialog;
  EXPECT_EQ(dialog.Voices()->currentIndex(), -1);  // past the list: no selection
  EXPECT_EQ(dialog.Rate()->value(), 6);
  dialog.LoadDefault();
  EXPECT_EQ(Setting("rate"), "-2");
  EXPECT_EQ(Setting("voice"), "0");
  EXPECT_EQ(Setting("volume"), "100");
  EXPECT_EQ(TtsVoice->Volume(), 100);  // nothing applied yet (the voice had its default)
  // 3 is neither the value just stored nor the rate in use, so finding it in both places proves
  // that Preview() stores and applies before it speaks.
  dialog.Rate()->setValue(3);
  EXPECT_EQ(dialog.Preview(), 0);
  EXPECT_EQ(TtsVoice->Rate(), 3);
  EXPECT_EQ(Setting("rate"), "3");
  // One preview makes exactly one file.
  EXPECT_EQ(platform::ListFiles(played_.path(), "*.wav").size(), 1u);
  EXPECT_FALSE(dialog.result() == QDialog::Accepted);  // the dialog stays
}

}  // namespace
