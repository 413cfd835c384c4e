#include "station/audio/text_to_speech.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/wav.h"
#include "station/core/test_station.h"
#include "station/core/ui_strings.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_folder.h"

namespace {

// The voice over a temporary data folder, playing into files.
class TextToSpeechTest : public StationTest {
 protected:
  void SetUp() override {
    StationTest::SetUp();
    LoadDefaultStrings();
    setenv("OSSARY_AUDIO", "file", 1);
    setenv("OSSARY_AUDIO_OUT", played_.path().c_str(), 1);
  }
  void TearDown() override {
    InitTextToSpeech(0);
    unsetenv("OSSARY_AUDIO");
    unsetenv("OSSARY_AUDIO_OUT");
    unsetenv("OSSARY_SPEECH_DATA");
    StationTest::TearDown();
  }
  std::optional<platform::WavSound> Sound(const std::string& path) { return platform::ReadWavFile(path); }

  testing_support::ScriptedUi ui_;
  testing_support::TempFolder played_;
};

TEST_F(TextToSpeechTest, WithoutAVoiceNothingIsSpoken) {
  EXPECT_EQ(TtsVoice, nullptr);
  EXPECT_EQ(SpeakText(u"Test"), -1);
  EXPECT_EQ(SpeakTextToWave(u"Test", 4, Path("temp.wav").c_str()), -1);
  ApplyTtsSettings();  // does nothing
  EXPECT_FALSE(platform::FileExists(Path("temp.wav")));
  EXPECT_TRUE(platform::ListFiles(played_.path(), "*").empty());
}

TEST_F(TextToSpeechTest, AnEngineThatCannotStartSaysSoAndSpeaksNothing) {
  testing_support::TempFolder empty;
  setenv("OSSARY_SPEECH_DATA", empty.path().c_str(), 1);
  const int32_t result = InitTextToSpeech(1);
  if (result == 0) {
    // espeak-ng starts once per process and cannot be started again, so a
    // start failure shows only before any other test started it. Its own
    // CTest entry (OSSARY_SPEECH_FIRST_START) runs this test first in a fresh
    // process, where a start is a failure; inside a shard of the whole program
    // another test may have started the engine, and then there is nothing here
    // to check.
    if (std::getenv("OSSARY_SPEECH_FIRST_START") != nullptr) FAIL() << "the engine started without its data";
    GTEST_SKIP() << "the engine had started already in this process";
  }
  EXPECT_LT(result, 0);
  EXPECT_EQ(TtsVoice, nullptr);
  ASSERT_EQ(ui_.Questions().size(), 1u);
  EXPECT_EQ(ui_.Questions()[0].text, u"Error initializing Text to Speech voice.");
  EXPECT_EQ(ui_.Questions()[0].caption, u_strings[34]);
  EXPECT_EQ(SpeakText(u"Test"), -1);
  EXPECT_EQ(SpeakTextToWave(u"Test", 8, Path("temp.wav").c_str()), -1);
}

TEST_F(TextToSpeechTest, WaveFilesOfBothFormatsReplaceTheFileWhole) {
  ASSERT_EQ(InitTextToSpeech(1), 0);
  EXPECT_TRUE(ui_.Questions().empty());
  const std::string path = Path("temp.wav");
  ASSERT_TRUE(platform::WriteFileAtomic(path, "an older announcement"));
  const struct {
    uint32_t format;
    uint32_t rate;
  } cases[] = {{8, 11025}, {4, 8000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(SpeakTextToWave(u"Flood warning for the river banks", c.format, path.c_str()), 1);
    const auto sound = Sound(path);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->format, (platform::WavFormat{1, c.rate, 8}));
    EXPECT_GT(sound->samples.size(), c.rate / 2);
  }
  // A folder that does not exist: nothing written, and the voice still plays.
  EXPECT_EQ(SpeakTextToWave(u"Test", 4, Path("gone/temp.wav").c_str()), 0);
  EXPECT_EQ(SpeakText(u"Still here"), 0);
  EXPECT_EQ(platform::ListFiles(played_.path(), "*.wav").size(), 1u);
  EXPECT_EQ(platform::ListFiles(data_.path(), "*"), (std::vector<std::string>{"temp.wav"}));
}

TEST_F(TextToSpeechTest, SettingsApplyWithTheirDefaultsAndAVoicePastTheListKeepsTheVoice) {
  ASSERT_EQ(InitTextToSpeech(1), 0);
  // No [tts] section: voice 0, rate 0, volume 100.
  EXPECT_EQ(TtsVoice->SelectedVoice(), 0u);
  EXPECT_EQ(TtsVoice->Rate(), 0);
  EXPECT_EQ(TtsVoice->Volume(), 100);

  const std::string ini = Path("varnett.ini");
  const size_t voices = TtsVoice->Voices().size();
  if (voices > 1) {
    platform::WriteIniString("tts", "voice", "1", ini);
    ApplyTtsSettings();
    EXPECT_EQ(TtsVoice->SelectedVoice(), 1u);
  }
  const size_t before = TtsVoice->SelectedVoice();
  platform::WriteIniString("tts", "voice", std::to_string(voices + 4).c_str(), ini);
  platform::WriteIniString("tts", "rate", "-2", ini);
  platform::WriteIniString("tts", "volume", "40", ini);
  ApplyTtsSettings();
  EXPECT_EQ(TtsVoice->SelectedVoice(), before);
  EXPECT_EQ(TtsVoice->Rate(), -2);
  EXPECT_EQ(TtsVoice->Volume(), 40);
}

}  // namespace
