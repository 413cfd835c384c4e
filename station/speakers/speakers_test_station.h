// Test fixture of the IP speaker unit families: the siren controllers' test
// station (events with their repeat flags, the link's tables, the stand-in
// journal) with these families registered, orvalent.ini and templates.dat in
// the data folder, a main window and an intercom window that record what they
// are posted, and the alarm sounds written by the file audio backend.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/wav.h"
#include "station/activation/activation_record.h"
#include "station/controllers/controllers_test_station.h"
#include "station/core/event_sounds.h"
#include "station/speakers/input_actions.h"
#include "station/speakers/register_speaker_families.h"
#include "station/speakers/speakers_test_notices.h"

namespace speakers_test {

class SpeakersStation : public controllers_test::ControllersStation {
 protected:
  void SetUp() override {
    ControllersStation::SetUp();
    RegisterSpeakerFamilies();
    ResetInputActionState();
    SetNoticeTable(&kRecordingNotices);
    setenv("OSSARY_AUDIO", "file", 1);
    setenv("OSSARY_AUDIO_OUT", sounds_.path().c_str(), 1);
    MediaFolder = media_.path();
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("orvalent.ini"), std::string("\xFF\xFE", 2)));
    ASSERT_NO_FATAL_FAILURE(WriteSound(media_.File("ding.wav"), kDefaultSoundRate));
    shownMain_ = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg == WM_COMMAND) mainCommands_.push_back({msg, w, l, {}});
      return 0;
    });
    MainWindow = shownMain_;
    ASSERT_TRUE(platform::WriteFileAtomic(
        data_.File("base.dat"), std::string(reinterpret_cast<const char*>(base_.get()), sizeof(BaseRecord))));
  }
  void TearDown() override {
    platform::StopWaveFile();
    ResetInputActionState();
    SetNoticeTable(nullptr);
    MainWindow = mainWindow_;
    platform::DestroyWindowHandle(shownMain_);
    unsetenv("OSSARY_AUDIO_OUT");
    unsetenv("OSSARY_AUDIO");
    MediaFolder.clear();
    ControllersStation::TearDown();
  }

  static constexpr uint32_t kDefaultSoundRate = 22050;

  // A short WAV file whose sample rate tells it apart.
  static void WriteSound(const std::string& path, uint32_t rate) {
    const std::vector<uint8_t> samples(40, 128);
    platform::WavFormat format;
    format.sampleRate = rate;
    ASSERT_TRUE(platform::WriteWavFile(path, format, samples.data(), samples.size()));
  }
  // The sample rates of the sounds played so far, in no particular order.
  std::vector<uint32_t> SoundsPlayed() const {
    std::vector<uint32_t> rates;
    for (const std::string& name : platform::ListFiles(sounds_.path(), "*.wav")) {
      std::string header(platform::kWavHeaderBytes, '\0');
      if (platform::ReadAt(sounds_.File(name), 0, header.data(), header.size()) < 28) continue;
      const auto* b = reinterpret_cast<const uint8_t*>(header.data()) + 24;
      rates.push_back(static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16));
    }
    return rates;
  }
  // orvalent.ini [RTU nnn] key = value (UTF-16, as the input options write it).
  void SetOption(uint32_t rtu, const std::string& key, const std::string& value) {
    char section[16];
    std::snprintf(section, sizeof section, "RTU %03u", rtu);
    ASSERT_TRUE(platform::WriteIniString(platform::Cp1252ToU16(section).c_str(), platform::Cp1252ToU16(key).c_str(),
                                         platform::Utf8ToU16(value).c_str(), data_.File("orvalent.ini")));
  }
  // templates.dat with one template per name, template i to RTU i + 1 with function 1.
  void WriteTemplates(const std::vector<std::u16string>& names) {
    std::string bytes;
    for (size_t i = 0; i < names.size(); ++i) {
      ActivationRecord rec{};
      rec.function = 1;
      SetActivationName(rec, names[i]);
      AddDestination(rec, kDestinationRtu, static_cast<uint32_t>(i + 1));
      rec.flags = kActivationHasDestinations;
      rec.number = static_cast<uint16_t>(i + 1);
      std::memcpy(rec.marker, kTemplateMarker, sizeof kTemplateMarker);
      bytes.append(reinterpret_cast<const char*>(&rec), sizeof rec);
    }
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("templates.dat"), bytes));
  }
  // The destinations of the activations queued so far (and empties the queue).
  std::vector<uint32_t> Activations() {
    std::vector<uint32_t> out;
    platform::CriticalSectionLock lock(QueueLock);
    for (uint32_t i = 0; i < Count(); ++i) out.push_back(Entry(i).destination);
    std::memset(&OutgoingQueue, 0, sizeof OutgoingQueue);
    return out;
  }
  uint32_t CallRequest(uint32_t rtu) { return ReadRtuMapEntry(rtu - 1).callRequest; }

  testing_support::TempFolder media_, sounds_;
  HWND shownMain_ = nullptr;
  std::vector<Received> mainCommands_;
};

}  // namespace speakers_test
