// Public address over the IP message servers: the captured blocks and the
// pre-tone leave as 'A' messages to the activation's IP audio destinations,
// against the message-server fixture with the real client library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "station/audio/audio_samples.h"
#include "station/audio/audio_stream_hooks.h"
#include "station/audio/public_address.h"
#include "station/audio/radio_audio_test_station.h"
#include "station/network/audio_stream.h"
#include "station/network/ip_link_test_station.h"

namespace ip_link_test {
namespace {

using testing_support::IpLinkMessageDestinations;
using testing_support::IpLinkMessageValue;

// Runs the public-address sequence without the dialog. A bare window handle takes the dialog's
// place: it passes captured blocks on and counts live-start requests, so a test can observe the
// moment a request is made.
class PublicAddressOverIp : public IpLinkServerTest {
 protected:
  void SetUp() override {
    IpLinkServerTest::SetUp();
    InstallAudioStream();
    setenv("OSSARY_AUDIO", "file", 1);
    std::memset(IpLinkAudioDestinationList, 0, sizeof IpLinkAudioDestinationList);
    SetChannel(3, kChannelIpLink);
    SaveSettings();
    window_ = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg == kPaCaptureBlockMessage) {
        // Takes over the vector that travelled in the message parameter; it is freed when the
        // handler returns.
        const auto block = platform::TakeOwned<std::vector<uint8_t>>(l);
        // Counts just the blocks the handler accepted, which is what the tests wait for.
        if (HandlePaCaptureBlock(static_cast<uint32_t>(w), *block)) ++blocks_;
      } else if (msg == kPaLiveStartMessage) {
        // The request is counted and not acted on, so no capture starts behind the pre-tone test.
        ++liveStarts_;
      }
      return 0;
    });
  }
  void TearDown() override {
    // Public address ends before its window is destroyed, because captured blocks are posted to
    // that handle and its handler uses this fixture.
    EndPublicAddress();
    platform::DestroyWindowHandle(window_);
    KillTimer(MainWindow, kAudioStreamTimer);
    SetAudioStreamHooks(nullptr);
    std::memset(IpLinkAudioDestinationList, 0, sizeof IpLinkAudioDestinationList);
    unsetenv("OSSARY_AUDIO");
    unsetenv("OSSARY_AUDIO_IN");
    IpLinkServerTest::TearDown();
  }
  static bool IsAudio(const Bytes& f) { return IpLinkMessageValue(f, "~C") == TextBytes("A"); }
  std::vector<Bytes> AudioMessages() {
    std::vector<Bytes> out;
    for (const Bytes& f : server_->Frames()) {
      if (IsAudio(f)) out.push_back(f);
    }
    return out;
  }
  // Expected payloads go through the same sample mapping as the station uses, so these tests check
  // block boundaries and addressing, not the mapping itself.
  static Bytes Mapped(const std::string& samples) {
    Bytes out(samples.size());
    MapAudioSamples(reinterpret_cast<const uint8_t*>(samples.data()), out.data(),
                    static_cast<uint32_t>(samples.size()));
    return out;
  }

  HWND window_ = nullptr;
  uint32_t blocks_ = 0;
  uint32_t liveStarts_ = 0;
};

TEST_F(PublicAddressOverIp, EachCapturedBlockGoesAsOneAudioMessageToTheDestinations) {
  Register();
  AddIpAudioDestination(12);
  AddIpAudioDestination(14);
  const std::string mic = radio_audio_test::Ramp(1000, 5);
  const std::string wav = data_.File("mic.wav");
  ASSERT_TRUE(platform::WriteFileAtomic(wav, radio_audio_test::WaveBytes(1, 8000, 8, mic)));
  setenv("OSSARY_AUDIO_IN", wav.c_str(), 1);
  BeginPublicAddress(window_, false, false, nullptr);
  ASSERT_TRUE(StartLivePa());
  // Pumping hands the blocks to the handler, which sends them; the server is asked for its frames
  // afterwards.
  ASSERT_TRUE(PumpUntil([&] { return blocks_ >= 2; }));
  ASSERT_TRUE(server_->WaitForFrames(2, &IsAudio));
  const std::vector<Bytes> sent = AudioMessages();
  // Two blocks for two destinations still make two messages, as each message lists both 12 and 14.
  ASSERT_EQ(sent.size(), 2u);
  for (size_t m = 0; m < 2; ++m) {
    EXPECT_EQ(IpLinkMessageDestinations(sent[m]), (std::vector<uint16_t>{12, 14}));
    // Message 0 carries samples 0 to 499 and message 1 samples 500 to 999, so order and
    // completeness are both checked.
    EXPECT_EQ(IpLinkMessageValue(sent[m], "P"), Mapped(mic.substr(500 * m, 500))) << m;
  }
}

TEST_F(PublicAddressOverIp, ThePreToneStreamsFirstAndLivePaStartsOnceTheStreamHasEnded) {
  Register();
  AddIpAudioDestination(12);
  const std::string tone = data_.File("tone.wav");
  ASSERT_TRUE(platform::WriteFileAtomic(tone, radio_audio_test::WaveBytes(1, 8000, 8, radio_audio_test::Ramp(700))));
  BeginPublicAddress(window_, false, false, tone.c_str());
  // The box is off and its file empty, so the tone given to BeginPublicAddress() is the one that
  // must be chosen.
  SendPreTone(ChoosePreTone(false, ""));
  EXPECT_TRUE(PaState.liveStartPending);
  PaTimerTick();
  // Delivers a request if the tick posted one; without pumping, the zero below would hold even for
  // a premature start.
  platform::PumpMessages();
  EXPECT_EQ(liveStarts_, 0u);  // the stream still goes out
  // Calls the stream's timer procedure directly, so the tone drains without waiting for real time.
  for (int t = 0; t < 3; ++t) AudioStreamTimerProc(MainWindow, WM_TIMER, kAudioStreamTimer, 0);
  ASSERT_TRUE(server_->WaitForFrames(2, &IsAudio));
  EXPECT_EQ(AudioStreamBuffer.load(), nullptr);
  // With the stream buffer gone, the same tick that did nothing before now posts exactly one
  // live-start request.
  PaTimerTick();
  platform::PumpMessages();
  EXPECT_EQ(liveStarts_, 1u);
}

}  // namespace
}  // namespace ip_link_test
