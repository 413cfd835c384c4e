// Test fixture of the intercom: the link's test station with RTUs 1 to 6 as
// IP speaker units (1 to 4 "Orvalent-NX", 5 "Orvalent-PA", 6 "Orvalent-NX400"),
// an IP link channel, the audio senders' table with a ring of its own and a
// record of the buffers sent, the file audio backend (output into a folder of
// the test's, capture from a WAV file the test writes), an audio capture
// folder, beeps swallowed, and a view that records what the logic shows.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/beep.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/wav.h"
#include "station/audio/audio_stream_hooks.h"
#include "station/audio/intercom.h"
#include "station/audio/ip_audio_ring.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/link/link_test_station.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_folder.h"

namespace intercom_test {

inline IpAudioRingBuffer g_ring;
inline std::vector<std::vector<uint8_t>> g_sent;
inline void RecordSent(const uint8_t* buffer, uint32_t length) { g_sent.emplace_back(buffer, buffer + length); }
inline const AudioStreamHooks kTestHooks = {nullptr, nullptr, &RecordSent, &g_ring};

// What the logic showed.
class RecordingView : public IntercomView {
 public:
  void SetStatusText(std::u16string_view text) override { status = text; }
  void AddLogLine(std::u16string_view line) override { log.emplace_back(line); }
  void SetTalkMeter(uint32_t value, MeterColour) override { talk = value; }
  void SetListenMeter(uint32_t value, MeterColour) override { listen = value; }
  void EnableCallControls(bool enable) override { controls = enable; }
  void EnableTalk(bool enable) override { talkEnabled = enable; }
  void EnableListen(bool enable) override { listenEnabled = enable; }
  void ShowRecordIndicator(bool shown) override { indicator = shown; }
  bool RecordChecked() const override { return recordChecked; }

  std::u16string status;
  std::vector<std::u16string> log;
  uint32_t talk = 0, listen = 0;
  bool controls = true, talkEnabled = true, listenEnabled = true, indicator = false, recordChecked = false;
};

class IntercomStation : public link_test::LinkStation {
 protected:
  void SetUp() override {
    LinkStation::SetUp();
    for (uint32_t n = 1; n <= 4; ++n) SetType(n, "Orvalent-NX");
    SetType(5, "Orvalent-PA");
    SetType(6, "Orvalent-NX400");
    SetChannel(0, 4);  // the IP server link
    std::memset(&g_ring, 0, sizeof g_ring);
    g_sent.clear();
    SetAudioStreamHooks(&kTestHooks);
    AudioCaptureFolder = capture_.path();
    TemplatesFolder = templates_.path();
    setenv("OSSARY_AUDIO", "file", 1);
    setenv("OSSARY_AUDIO_OUT", played_.path().c_str(), 1);
    unsetenv("OSSARY_AUDIO_IN");
    platform::SetBeepHook([this](uint32_t hertz, uint32_t ms) { beeps_.push_back(hertz * 1000 + ms); });
    ResetIntercom();
  }
  void TearDown() override {
    CloseIntercomCapture();
    CloseIntercomPlayback();
    if (Intercom.recording) FinishIntercomRecording();
    ResetIntercom();
    platform::SetBeepHook(nullptr);
    SetAudioStreamHooks(nullptr);
    unsetenv("OSSARY_AUDIO_IN");
    unsetenv("OSSARY_AUDIO_OUT");
    unsetenv("OSSARY_AUDIO");
    AudioCaptureFolder.clear();
    TemplatesFolder.clear();
    LinkStation::TearDown();
  }
  static void ResetIntercom() {
    Intercom.talking = Intercom.listening = Intercom.buffering = Intercom.starved = false;
    Intercom.callUnit = 0;
    Intercom.callRequestAlert = 0;
    Intercom.listenTimeout = 0;
    Intercom.playbackPrebufferSeconds = 0;
    Intercom.recording = false;
    Intercom.recordedBytes = 0;
  }

  void SetType(uint32_t n, const char* type) {
    EditRecord(n, [&](RtuRecord& r) {
      std::memset(r.unitType, 0, sizeof r.unitType);
      std::strcpy(r.unitType, type);
    });
  }
  void SetListen(uint32_t n, char option, uint16_t delay) {
    EditRecord(n, [&](RtuRecord& r) {
      r.listenOption = option;
      r.voiceUnderrunDelay = delay;
    });
  }
  void SetCallRequest(uint32_t n, uint32_t on) {
    EditRtuMapEntry(n - 1, [on](RtuMapEntry& e) { e.callRequest = on; });
  }
  // The capture file: seconds of a steady tone level.
  void CaptureFrom(double seconds, uint8_t level = 200) {
    const std::vector<uint8_t> samples(static_cast<size_t>(seconds * 8000), level);
    const std::string path = platform::JoinPath(input_.path(), "microphone.wav");
    ASSERT_TRUE(platform::WriteWavFile(path, platform::WavFormat{1, 8000, 8}, samples.data(), samples.size()));
    setenv("OSSARY_AUDIO_IN", path.c_str(), 1);
  }
  // Puts bytes of a level into the ring as the IP link does.
  static void Receive(uint32_t bytes, uint8_t level = 180) {
    for (uint32_t i = 0; i < bytes; ++i) {
      g_ring.samples[g_ring.writeIndex] = level;
      g_ring.writeIndex = g_ring.writeIndex + 1 == kIpAudioRingBytes ? 0 : g_ring.writeIndex + 1;
      if (g_ring.count < kIpAudioRingBytes) g_ring.count += 1;
    }
  }
  // The samples of every playback file, in the order they were written.
  std::vector<uint8_t> Played() const {
    std::vector<uint8_t> all;
    for (const std::string& name : platform::ListFiles(played_.path(), "*.wav")) {
      if (auto sound = platform::ReadWavFile(platform::JoinPath(played_.path(), name)); sound) {
        all.insert(all.end(), sound->samples.begin(), sound->samples.end());
      }
    }
    return all;
  }
  // The queued frames' information fields.
  std::vector<std::vector<uint8_t>> Frames() {
    std::vector<std::vector<uint8_t>> out;
    for (uint32_t i = 0; i < Count(); ++i) out.push_back(Info(i));
    return out;
  }
  // The recordings in the capture folder.
  std::vector<std::string> Recordings() const { return platform::ListFiles(capture_.path(), "*.wav"); }
  std::string RecordingBytes(const std::string& name) const {
    std::string bytes;
    platform::ReadWholeFile(platform::JoinPath(capture_.path(), name), bytes);
    return bytes;
  }
  static uint32_t Le32(const std::string& bytes, size_t offset) {
    uint32_t v = 0;
    if (bytes.size() >= offset + 4) std::memcpy(&v, bytes.data() + offset, 4);
    return v;
  }

  testing_support::ScriptedUi ui_;
  testing_support::TempFolder capture_, templates_, played_, input_;
  std::vector<uint32_t> beeps_;
};

}  // namespace intercom_test
