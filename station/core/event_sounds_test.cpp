#include "station/core/event_sounds.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/wav.h"
#include "station/core/station_globals.h"
#include "tests/support/temp_folder.h"

namespace {

// A station with data and media folders, and the file audio backend writing
// every sound played into its own folder. Each sound file has its own sample
// rate, so the header of an output file tells which file was played.
class EventSoundsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("OSSARY_AUDIO", "file", 1);
    setenv("OSSARY_AUDIO_OUT", out_.path().c_str(), 1);
    DataFolder = data_.path();
    MediaFolder = media_.path();
  }
  void TearDown() override {
    platform::StopWaveFile();
    unsetenv("OSSARY_AUDIO_OUT");
    unsetenv("OSSARY_AUDIO");
    DataFolder.clear();
    MediaFolder.clear();
  }

  std::string MakeSound(const std::string& name, uint32_t rate) {
    const std::vector<uint8_t> samples(80, 128);
    platform::WavFormat format;
    format.sampleRate = rate;
    const std::string path = media_.File(name);
    EXPECT_TRUE(platform::WriteWavFile(path, format, samples.data(), samples.size()));
    return path;
  }

  // Sample rates of the sounds played so far, in order.
  std::vector<uint32_t> PlayedRates() const {
    std::vector<uint32_t> rates;
    for (const std::string& name : platform::ListFiles(out_.path(), "*.wav")) {
      std::string header(platform::kWavHeaderBytes, '\0');
      if (platform::ReadAt(out_.File(name), 0, header.data(), header.size()) < 28) continue;
      const auto* b = reinterpret_cast<const uint8_t*>(header.data()) + 24;
      rates.push_back(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24));
    }
    return rates;
  }

  testing_support::TempFolder data_;
  testing_support::TempFolder media_;
  testing_support::TempFolder out_;
};

TEST_F(EventSoundsTest, DefaultsAreWrittenOnceWithFullMediaPaths) {
  WriteSoundDefaults();
  const std::string ini = SoundIniPath();
  ASSERT_TRUE(platform::FileExists(ini));
  for (const EventSoundKey& key : kEventSoundKeys) {
    EXPECT_EQ(platform::IniString("sound", key.key, "", ini), media_.File(key.defaultFile)) << key.key;
  }
  EXPECT_EQ(platform::IniString("sound", "activation", "", ini), media_.File("Dcsir8b.wav"));

  // A later start leaves the file alone, even with keys removed meanwhile.
  ASSERT_TRUE(platform::WriteIniString("sound", "alarm", nullptr, ini));
  WriteSoundDefaults();
  EXPECT_EQ(platform::IniString("sound", "alarm", "absent", ini), "absent");
}

TEST_F(EventSoundsTest, PlaysTheFileItsKeyNames) {
  MakeSound("ding.wav", 8000);
  const std::string siren = MakeSound("siren.wav", 11025);
  ASSERT_TRUE(platform::WriteIniString("sound", "activation", siren.c_str(), SoundIniPath()));

  EXPECT_NE(PlayEventSound("incoming"), 0);  // key missing: ding.wav
  EXPECT_NE(PlayEventSound("activation"), 0);
  EXPECT_NE(PlayEventSound("error"), 0);  // no key of its own: ding.wav
  EXPECT_EQ(PlayedRates(), (std::vector<uint32_t>{8000, 11025, 8000}));
}

TEST_F(EventSoundsTest, MissingFileGivesTheDefaultSound) {
  MakeSound("ding.wav", 8000);
  ASSERT_TRUE(platform::WriteIniString("sound", "alarm", media_.File("gone.wav").c_str(), SoundIniPath()));
  EXPECT_NE(PlayEventSound("alarm"), 0);
  EXPECT_EQ(PlayedRates(), (std::vector<uint32_t>{8000}));

  // Without even the default sound nothing plays, and nothing fails loudly.
  ASSERT_TRUE(platform::DeleteFile(media_.File("ding.wav")));
  EXPECT_EQ(PlayEventSound("alarm"), 0);
}

TEST_F(EventSoundsTest, IncomingNeverCutsAnotherSoundShort) {
  MakeSound("ding.wav", 8000);
  const std::string alarm = MakeSound("softalarm.wav", 16000);
  WriteSoundDefaults();

  // A sound that plays until stopped stands for a long alarm.
  ASSERT_TRUE(platform::PlayWaveFile(alarm, platform::kPlayLoop));
  EXPECT_EQ(PlayEventSound("incoming"), 0);
  EXPECT_TRUE(platform::IsWaveFilePlaying());

  // Any other event cuts it off.
  EXPECT_NE(PlayEventSound("keypress"), 0);
  EXPECT_EQ(PlayedRates(), (std::vector<uint32_t>{16000, 8000}));
}

TEST(EventSoundFlags, ShutdownWaitsIncomingNeverStopsOthers) {
  EXPECT_EQ(EventSoundFlags("shutdown"), platform::kPlaySync);
  EXPECT_EQ(EventSoundFlags("incoming"), platform::kPlayAsync | platform::kPlayNoStop);
  for (const char* name : {"alarm", "comm fail", "startup", "activation", "keypress", "invalid", "error"}) {
    EXPECT_EQ(EventSoundFlags(name), platform::kPlayAsync) << name;
  }
}

}  // namespace
