/*
 * Runs the real speech engine and judges it by the samples it produces, in WAV files and through
 * the file audio backend. The fixture sets the environment before it creates the engine and
 * destroys the engine after each test, since a process may have only one alive. espeak-ng itself
 * stays started from one test to the next, which the start test has to allow for. The resampling
 * test needs no engine.
 */
#include "platform/speech.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/files.h"
#include "platform/wav.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::SpeechEngine;

// Speech runs on the file audio backend, into a folder of its own.
class Speech : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("OSSARY_AUDIO", "file", 1);
    setenv("OSSARY_AUDIO_OUT", out_.path().c_str(), 1);
    unsetenv("OSSARY_SPEECH_DATA");
    engine_ = SpeechEngine::Create(&result_);
    ASSERT_NE(engine_, nullptr);
  }
  void TearDown() override {
    // The engine must go before the next SetUp, whose Create would otherwise fail with -2.
    engine_.reset();
    unsetenv("OSSARY_AUDIO");
    unsetenv("OSSARY_AUDIO_OUT");
  }

  testing_support::TempFolder out_;
  testing_support::TempFolder files_;
  std::unique_ptr<SpeechEngine> engine_;
  // Create does not report -99, so a 0 here shows that it wrote its result.
  int32_t result_ = -99;
};

TEST_F(Speech, TheDefaultVoiceComesFirstAndSpeaksEnglish) {
  EXPECT_EQ(result_, 0);
  ASSERT_FALSE(engine_->Voices().empty());
  const std::string& first = engine_->Voices()[0].identifier;
  // Accepts "en" itself or a path ending in "/en", such as "gmw/en". The size test keeps substr
  // from starting before the string.
  EXPECT_TRUE(first == "en" || first.size() > 3 && first.substr(first.size() - 3) == "/en") << first;
  EXPECT_EQ(engine_->SelectedVoice(), 0u);
  // A voice past the list keeps the voice in use.
  EXPECT_FALSE(engine_->SelectVoice(engine_->Voices().size()));
  EXPECT_EQ(engine_->SelectedVoice(), 0u);
  // Only one engine at a time.
  int32_t second = 0;
  EXPECT_EQ(SpeechEngine::Create(&second), nullptr);
  EXPECT_LT(second, 0);
}

TEST_F(Speech, WaveFilesHaveTheFormatsRateAndOneChannelOfEightBits) {
  const struct {
    uint32_t format;
    uint32_t rate;
  } cases[] = {{platform::kSpeechFormat11kHz, 11025}, {platform::kSpeechFormat8kHz, 8000}};
  const std::string path = files_.File("temp.wav");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    ASSERT_TRUE(engine_->SpeakToWave(u"Evacuate the valley now", c.format, path));
    std::string error;
    const auto sound = platform::ReadWavFile(path, &error);
    ASSERT_TRUE(sound) << error;
    EXPECT_EQ(sound->format, (platform::WavFormat{1, c.rate, 8}));
    // About a second or more of speech, not silence.
    EXPECT_GT(sound->samples.size(), c.rate / 2);
    size_t loud = 0;
    // Silence is 128 in unsigned 8-bit samples. Those more than 10 away count as loud, and over a
    // twentieth of them must be.
    for (uint8_t s : sound->samples) loud += s < 118 || s > 138;
    EXPECT_GT(loud, sound->samples.size() / 20);
  }
  EXPECT_EQ(platform::ListFiles(files_.path(), "*"), (std::vector<std::string>{"temp.wav"}));  // no temporary left
  // The formats are 4 and 8; any other leaves the rate at 0 and is refused before synthesis.
  EXPECT_FALSE(engine_->SpeakToWave(u"Test", 5, path));  // not a format of this engine
}

TEST_F(Speech, RateChangesTheLengthAndAMissingFolderFailsWithoutHarm) {
  const std::string path = files_.File("r.wav");
  auto length = [&](int32_t rate) {
    engine_->SetRate(rate);
    EXPECT_TRUE(engine_->SpeakToWave(u"This is a test of your selected text to speech settings", 4, path));
    const auto sound = platform::ReadWavFile(path);
    return sound ? sound->samples.size() : 0;
  };
  // Before clamping to espeak-ng's range, -10 asks for 175 / 3, about 58 words per minute, and 10
  // for 175 * 3 = 525.
  const size_t slow = length(-10);
  const size_t normal = length(0);
  const size_t fast = length(10);
  EXPECT_GT(slow, normal);
  EXPECT_GT(normal, fast);
  engine_->SetRate(25);
  EXPECT_EQ(engine_->Rate(), 10);

  EXPECT_FALSE(engine_->SpeakToWave(u"Test", 4, files_.File("missing/t.wav")));
  // The failed write just before must leave the engine able to speak.
  EXPECT_EQ(engine_->Speak(u"Still speaking"), 0);
  const auto played = platform::ListFiles(out_.path(), "*.wav");
  ASSERT_EQ(played.size(), 1u);
  const auto sound = platform::ReadWavFile(out_.File(played[0]));
  ASSERT_TRUE(sound);
  EXPECT_EQ(sound->format.bitsPerSample, 16);
  EXPECT_GT(sound->samples.size(), 1000u);
}

// If an earlier test has started espeak-ng, the variable is not read and Create succeeds at once.
// Otherwise the missing phontab is noticed before espeak-ng is touched, so a second Create can
// still start it. Both ways end with result at 0.
TEST(SpeechStart, DataWithoutTheEngineFilesRefusesToStart) {
  testing_support::TempFolder empty;
  setenv("OSSARY_SPEECH_DATA", empty.path().c_str(), 1);
  int32_t result = 0;
  const auto engine = SpeechEngine::Create(&result);
  unsetenv("OSSARY_SPEECH_DATA");
  // Only the first start of a process reads the folder.
  if (engine == nullptr) {
    EXPECT_LT(result, 0);
    EXPECT_NE(SpeechEngine::Create(&result), nullptr);  // and starts once the data is there
  }
  EXPECT_EQ(result, 0);
}

TEST(SpeechResample, HalvesAndThirdsAveragingWhatEachSampleCovers) {
  const std::vector<int16_t> in = {-32768, -32768, 0, 0, 32767, 32767, 256, 512};
  // Each output averages two inputs, keeps the high byte and adds 128. The last pair gives (256 +
  // 512) / 2 = 384, then 1, then 129.
  EXPECT_EQ(platform::ResampleTo8Bit(in, 22050, 11025), (std::vector<uint8_t>{0, 128, 255, 129}));
  EXPECT_EQ(platform::ResampleTo8Bit(in, 8, 2).size(), 2u);
  EXPECT_TRUE(platform::ResampleTo8Bit({}, 22050, 8000).empty());
}

}  // namespace
