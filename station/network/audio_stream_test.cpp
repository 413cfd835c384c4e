/*
 * Drives the audio stream and the voice relay against a message server and pseudo-terminal
 * captures. The fixture installs the audio senders, resets the globals they share and calls the
 * timer procedures directly, so a test counts ticks instead of waiting for real time. Streaming
 * tests start a buffer, tick it out in chunks and compare what arrives with Mapped(). Relay tests
 * fill IpAudioRing through the server or by hand, tick timer 15 and follow VoiceRelayState while
 * the radio's bytes are captured.
 */
#include "station/network/audio_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "station/audio/audio_samples.h"
#include "station/audio/audio_stream_hooks.h"
#include "station/audio/radio_audio.h"
#include "station/audio/radio_audio_test_station.h"
#include "station/audio/radio_port_writers.h"
#include "station/link/radio_audio_mode.h"
#include "station/network/ip_link.h"
#include "station/network/ip_link_test_station.h"

namespace ip_link_test {
namespace {

using radio_audio_test::PtyCapture;
using testing_support::IpLinkMessageDestinations;
using testing_support::IpLinkMessageValue;

// Runs the production mapping over a copy, so expected values follow the same table as the sender.
// The mapping itself is checked separately by the AudioMapping test.
Bytes Mapped(const Bytes& samples) {
  Bytes out(samples.size());
  MapAudioSamples(samples.data(), out.data(), static_cast<uint32_t>(samples.size()));
  return out;
}
std::string AsText(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The live relay's bytes on a linear radio: the 8 kHz samples resampled.
std::string LiveOnRadio(const Bytes& samples) {
  WaveFormatChunk f{};
  f.channels = 1;
  f.samplesPerSecond = 8000;
  f.bitsPerSample = 8;
  Bytes work = samples;
  const uint32_t n = static_cast<uint32_t>(work.size());
  // The buffer first gets the converter's upper bound for n samples, then shrinks to the count the
  // converter returns, so no unused bytes end up in the expected text.
  Bytes out(ConvertedAudioCapacity(n, f, 0));
  out.resize(ConvertAudioTo8BitMono(work.data(), out.data(), n, f, 0, static_cast<uint32_t>(out.size())));
  return AsText(out);
}

TEST(AudioMapping, RoundTripsThroughTheLinksExpansion) {
  for (int x = 0; x < 256; ++x) {
    uint8_t code = 0;
    const auto sample = static_cast<uint8_t>(x);
    MapAudioSamples(&sample, &code, 1);
    // Mu-law is lossy, so a sample need not come back exactly: 100 may return as anything from 96
    // to 104.
    EXPECT_LE(std::abs(static_cast<int>(MuLawExpansion[code]) - x), 4) << x;
  }
  const uint8_t silence = 128;
  uint8_t code = 0;
  MapAudioSamples(&silence, &code, 1);
  // Silence gets no tolerance: 128 is the midpoint of unsigned 8-bit audio, and an offset there
  // would shift every quiet passage.
  EXPECT_EQ(MuLawExpansion[code], 128);
}

// The IP links' audio against the message server with the real client library.
class AudioStreamTest : public IpLinkServerTest {
 protected:
  void SetUp() override {
    IpLinkServerTest::SetUp();
    InstallAudioStream();
    // These globals outlive a single test in the process, so each test starts from linear radio
    // audio, no destinations and an idle relay.
    MuLawRadioAudio = 0;
    std::memset(IpLinkAudioDestinationList, 0, sizeof IpLinkAudioDestinationList);
    VoiceRelayState = VoiceRelay{};
  }
  void TearDown() override {
    // The senders stop while the ports and captures still exist. Installing again and then setting
    // null hooks leaves the next fixture without this one's senders.
    StopAudioSenders();
    AllowAudioClientsAndWriters();
    SetAudioStreamHooks(nullptr);
    IntercomDevicesOpen = false;
    KillTimer(MainWindow, kAudioPortTimer);
    KillTimer(MainWindow, kRadioChunkTimer);
    // The captures go before the base fixture is torn down, and the device overrides are cleared
    // last, once the station has finished with its ports.
    captures_.clear();
    IpLinkServerTest::TearDown();
    platform::ClearSerialDeviceOverrides();
  }
  static void AllowAudioClientsAndWriters() { InstallAudioStream(); }

  // Opens channel c on a captured port: channel 2 becomes COM33. The capture is created before
  // OpenChannelPorts, so the name already leads to it when the port opens. The returned reference
  // stays valid when captures_ grows, because the vector holds pointers and not the captures
  // themselves.
  PtyCapture& Channel(uint32_t c, uint8_t mode) {
    const std::string com = "COM" + std::to_string(31 + c);
    captures_.push_back(std::make_unique<PtyCapture>(com.c_str()));
    SetChannel(c, mode);
    std::strcpy(base_->channels[c].comPort, com.c_str());
    base_->channelBaud[c] = 9600;
    OpenChannelPorts(static_cast<int8_t>(c), 0);
    EXPECT_NE(ChannelPort(c), nullptr);
    return *captures_.back();
  }
  // The "~C" field holds the message type; "A" marks audio among the other frames the server has
  // collected.
  static bool IsAudio(const Bytes& f) { return IpLinkMessageValue(f, "~C") == TextBytes("A"); }
  std::vector<Bytes> AudioMessages() {
    std::vector<Bytes> out;
    for (const Bytes& f : server_->Frames()) {
      if (IsAudio(f)) out.push_back(f);
    }
    return out;
  }
  // Calls the timer procedure by hand: one call is one step of the stream, whatever the 60 ms
  // interval.
  static void Tick() { AudioStreamTimerProc(MainWindow, WM_TIMER, kAudioStreamTimer, 0); }
  // Fills the ring without a server, as if n equal samples had already been received and expanded.
  static void PutAudio(size_t n, uint8_t sample = 140) {
    for (size_t i = 0; i < n; ++i) PutIpAudioSample(sample);
  }
  void RelayTicks(uint32_t ticks) {
    for (uint32_t i = 0; i < ticks; ++i) AudioPortTimerProc(MainWindow, WM_TIMER, kAudioPortTimer, 0);
  }

  std::vector<std::unique_ptr<PtyCapture>> captures_;
};

TEST_F(AudioStreamTest, RouteOneLeavesAsAudioMessagesOfAtMost500BytesToTheAudioDestinations) {
  Register();
  AddIpAudioDestination(12);
  AddIpAudioDestination(14);
  Bytes samples(1250);
  // The values wrap at 256, so the chunks start differently: sample 500 is 1500 mod 256 = 220 and
  // sample 1000 is 184. A chunk sent twice or from the wrong offset would therefore fail the
  // comparison.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 3);
  StartAudioStream(samples.data(), 1250, 1);
  EXPECT_EQ(AudioStream.total, 1250u);
  for (int t = 0; t < 3; ++t) Tick();
  ASSERT_TRUE(server_->WaitForFrames(3, &IsAudio));
  const std::vector<Bytes> sent = AudioMessages();
  ASSERT_EQ(sent.size(), 3u);
  const size_t sizes[] = {500, 500, 250};
  size_t at = 0;
  for (size_t m = 0; m < 3; ++m) {
    EXPECT_EQ(IpLinkMessageDestinations(sent[m]), (std::vector<uint16_t>{12, 14}));
    const Bytes chunk(samples.begin() + static_cast<long>(at), samples.begin() + static_cast<long>(at + sizes[m]));
    EXPECT_EQ(IpLinkMessageValue(sent[m], "P"), Mapped(chunk)) << m;
    at += sizes[m];
  }
  EXPECT_NE(AudioStreamBuffer.load(), nullptr);  // held until the fourth tick
  Tick();
  EXPECT_EQ(AudioStreamBuffer.load(), nullptr);
  EXPECT_EQ(AudioStream.buffer, nullptr);
}

TEST_F(AudioStreamTest, SendAudioBufferGoesToBothLinksAndTheProgressWindowFollowsTheStream) {
  Register();
  const Bytes live(320, 100);
  SendAudioBuffer(live.data(), 320);
  ASSERT_TRUE(server_->WaitForFrames(1, &IsAudio));
  EXPECT_EQ(IpLinkMessageValue(AudioMessages()[0], "P"), Mapped(live));

  std::vector<LPARAM> progress;
  const HWND dialog = platform::CreateWindowHandle([&](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == kAudioProgressMessage && w == kAudioProgressBar) progress.push_back(l);
    return 0;
  });
  AudioProgressWindow = dialog;
  StartAudioStream(live.data(), 320, 1);
  Tick();
  Tick();
  AudioProgressWindow = nullptr;
  platform::DestroyWindowHandle(dialog);
  // Two ticks give one progress value: the first sends all 320 bytes, the second only frees the
  // buffer and reports nothing.
  EXPECT_EQ(progress, (std::vector<LPARAM>{320}));
}

TEST_F(AudioStreamTest, TheLinkWindowsSendAudioTestStreamsTempWavForReal) {
  StartTimers();
  Register();
  const std::string wav = radio_audio_test::WaveBytes(1, 8000, 8, radio_audio_test::Ramp(900));
  ASSERT_TRUE(platform::WriteFileAtomic(data_.File("temp.wav"), wav));
  // SendMessage returns only after the window has handled the command, so the stream can be
  // checked at once, before a timer tick has been dispatched.
  SendMessage(IpLinks[0].window, WM_COMMAND, kIpLinkSendAudioButton, 0);
  ASSERT_NE(AudioStreamBuffer.load(), nullptr);
  EXPECT_EQ(AudioStream.total, 900u);
  EXPECT_EQ(AudioStream.route, 1u);
}

TEST_F(AudioStreamTest, RouteTwoWritesMuLawToTheFirstAudioPort) {
  // Channel 0 is in use but not in an audio mode, so the search has to pass it and settle on
  // channel 2.
  SetChannel(0, kChannelNq4100Serial);
  PtyCapture& port = Channel(2, kChannelSerial);
  Bytes samples(700, 200);
  StartAudioStream(samples.data(), 700, 2);
  EXPECT_EQ(AudioStream.channel, 2);
  // 700 samples need two ticks, 500 and then 200 bytes; the port must receive them joined without
  // a gap.
  Tick();
  Tick();
  EXPECT_EQ(port.Await(700), AsText(Mapped(samples)));
  // Without any audio channel nothing is held.
  SetChannel(2, kChannelDisabled);
  StartAudioStream(samples.data(), 700, 2);
  EXPECT_EQ(AudioStream.buffer, nullptr);
}

TEST_F(AudioStreamTest, AudioFromLinkOneReachesTheRadioOnceTheMessageHasArrivedWhole) {
  PtyCapture& radio = Channel(0, kChannelNq4100PSerial);
  base_->forwardVoice = 1;
  RegisterLinkOne();
  // 10,000 mu-law bytes from the server, in two messages.
  const Bytes codes(5000, 0x9F);
  Answer(IpLinkMessageBytes({{"~C", TextBytes("A")}, {"P", codes}}));
  Answer(IpLinkMessageBytes({{"~C", TextBytes("A")}, {"P", codes}}));
  ASSERT_TRUE(PumpUntil([] { return IpAudioRing.count == 10000; }));
  const Bytes samples(10000, MuLawExpansion[0x9F]);
  // 10,000 bytes stay below the 24,000 that start the relay at once, so only the unchanged level
  // can start it. Tick 18 must still be idle and tick 19 starts.
  RelayTicks(18);
  EXPECT_EQ(VoiceRelayState.state, kRelayIdle);
  RelayTicks(1);  // 19 ticks after the last byte: the mode command
  EXPECT_EQ(VoiceRelayState.state, kRelayRelaying);
  EXPECT_EQ(radio.Await(5), "AUDIO");
  RelayTicks(1);
  const std::string expected = "AUDIO" + LiveOnRadio(samples);
  EXPECT_EQ(radio.Await(expected.size()), expected);
  EXPECT_EQ(IpAudioRing.count, 0u);
  // Empty for 8 ticks: back to idle.
  RelayTicks(7);
  EXPECT_EQ(VoiceRelayState.state, kRelayRelaying);
  RelayTicks(1);
  EXPECT_EQ(VoiceRelayState.state, kRelayIdle);
}

TEST_F(AudioStreamTest, ThirtyThousandBytesStartTheRelayOncePast24000) {
  PtyCapture& radio = Channel(1, kChannelNq4100PSerial);
  base_->forwardVoice = 1;
  MuLawRadioAudio = 1;
  // 24,000 bytes are exactly 3 s at 8,000 samples a second. The limit has to be exceeded, so this
  // amount alone does not start the relay on the first tick.
  PutAudio(24000);
  RelayTicks(1);
  EXPECT_EQ(VoiceRelayState.state, kRelayIdle);
  PutAudio(6000);
  RelayTicks(1);
  EXPECT_EQ(VoiceRelayState.state, kRelayRelaying);
  EXPECT_EQ(radio.Await(5), "AU8IO");
  RelayTicks(1);
  const uint8_t sample = 140;
  uint8_t code = 0;
  MapAudioSamples(&sample, &code, 1);
  // With MuLawRadioAudio set the samples go out one byte for each sample, without resampling: 5
  // command bytes and 30,000 codes.
  EXPECT_EQ(radio.Await(5 + 30000), "AU8IO" + std::string(30000, static_cast<char>(code)));
}

TEST_F(AudioStreamTest, ForwardVoiceOffOrTheIntercomDiscardsTheWaitingAudio) {
  PtyCapture& radio = Channel(0, kChannelNq4100PSerial);
  base_->forwardVoice = 0;
  PutAudio(10000);
  RelayTicks(30);
  EXPECT_EQ(VoiceRelayState.state, kRelayReset);
  EXPECT_EQ(IpAudioRing.count, 10000u);  // kept until the relay may run again
  base_->forwardVoice = 1;
  // The first tick after the relay is allowed again drops what piled up meanwhile, so old audio is
  // not played late. The 40 ticks that follow are well past the 19 that would start a relay.
  RelayTicks(1);
  EXPECT_EQ(IpAudioRing.count, 0u);
  RelayTicks(40);
  EXPECT_EQ(VoiceRelayState.state, kRelayIdle);

  // The intercom holds the relay off while its device is open and 200 ticks after.
  IntercomDevicesOpen = true;
  PutAudio(30000);
  RelayTicks(1);
  IntercomDevicesOpen = false;
  // The tick with the device open sets the hold; 199 further ticks still keep the relay in reset,
  // and the 200th empties the ring.
  RelayTicks(199);
  EXPECT_EQ(VoiceRelayState.state, kRelayReset);
  RelayTicks(1);
  EXPECT_EQ(IpAudioRing.count, 0u);
  // The writers must be finished before the capture is checked, or bytes still on their way would
  // be missed and the test would pass wrongly.
  EXPECT_TRUE(WaitForRadioWriters(10000));
  EXPECT_TRUE(radio.Bytes().empty());
}

}  // namespace
}  // namespace ip_link_test
