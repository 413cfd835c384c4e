/*
 * Drives the radio route end to end: a fixture channel is a pseudo-terminal with an open port,
 * SendWaveFile or SendLivePaBuffer queues audio for it, and the checks compare what arrived with
 * what the port writers saw. Run moves the timers on, and with them the 500-byte chunks, while
 * Await waits in real time for the writer threads to deliver. A test therefore runs the timers
 * first and awaits the bytes after. WritesTo adds what the byte stream can't show: where one write
 * ends and the next begins, and the line rate of each.
 */
#include "station/audio/radio_audio.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "station/audio/audio_samples.h"
#include "station/audio/radio_audio_test_station.h"
#include "station/audio/tone_transmission.h"

namespace radio_audio_test {
namespace {

const std::string kLeadIn(kRadioLeadInBytes, static_cast<char>(kRadioLeadInByte));

// The expected codes come from MapAudioSamples itself, so a comparison with them checks that the
// mapped bytes are sent whole and in order, not that the mapping's values are right.
std::string MuLaw(const std::string& samples) {
  std::string out(samples.size(), '\0');
  MapAudioSamples(reinterpret_cast<const uint8_t*>(samples.data()), reinterpret_cast<uint8_t*>(out.data()),
                  static_cast<uint32_t>(samples.size()));
  return out;
}

using RadioAudioTest = RadioAudioStation;

// The file is already 8-bit mono at 11,025 Hz, so its 1,200 samples must arrive unchanged and the
// returned count equals their number. One plain serial radio and one modem show that only the
// modem's line changes its rate.
TEST_F(RadioAudioTest, RouteZeroGivesEachRadioTheCommandTheLeadInAndThenEveryChunk) {
  PtyCapture& radio = Channel(0, kChannelNq4100PSerial);
  PtyCapture& modem = Channel(1, kChannelModem);
  const std::string audio = Ramp(1200);
  const std::string path = Wave("voice.wav", WaveBytes(1, 11025, 8, audio));
  const uint64_t start = GetTickCount64();
  EXPECT_EQ(SendWaveFile(nullptr, path.c_str(), kRouteRadio, 0, 0), 1200u);
  // About 2.1 s per channel, and only then do the chunks start.
  EXPECT_EQ(GetTickCount64() - start, 2u * 2100u);
  // The start time is stamped per channel just before its lead-in, so after the call it is the
  // last channel's and equals the present second.
  EXPECT_EQ(AudioStartTime.load(), UnixTimeNow());
  EXPECT_EQ(radio.Await(5 + kRadioLeadInBytes), "AUDIO" + kLeadIn);
  EXPECT_EQ(modem.Await(5 + kRadioLeadInBytes), "AUDIO" + kLeadIn);
  // The modem's command at 1,200 Bd, its lead-in at 115,200 Bd.
  const std::vector<Written> toModem = WritesTo(modem);
  // Rate changes don't reach the write observer, so the modem shows two writes here, the command
  // and the lead-in, each with the rate it met.
  ASSERT_EQ(toModem.size(), 2u);
  EXPECT_EQ(toModem[0].bytes, "AUDIO");
  EXPECT_EQ(toModem[0].baud, 1200u);
  EXPECT_EQ(toModem[1].baud, 115200u);

  // Timer 19 at 43 ms: 500, 500 and 200 bytes, then it frees the buffer and stops.
  Run(3 * kLinearChunkMs);
  EXPECT_EQ(radio.Await(5 + kRadioLeadInBytes + 1200), "AUDIO" + kLeadIn + audio);
  EXPECT_EQ(modem.Await(5 + kRadioLeadInBytes + 1200), "AUDIO" + kLeadIn + audio);
  // Three ticks have handed out all 1,200 bytes, yet the buffer stays until a fourth tick finds
  // nothing left.
  ASSERT_NE(RadioAudioChunks.buffer, nullptr);
  Run(kLinearChunkMs);
  EXPECT_EQ(RadioAudioChunks.buffer, nullptr);
  // A timer still set would fire 23 more times in this second, and the count of five writes below
  // would show it.
  Run(1000);
  const std::vector<Written> toRadio = WritesTo(radio);
  ASSERT_EQ(toRadio.size(), 5u);  // command, lead-in, three chunks: nothing after
  EXPECT_EQ(toRadio[4].bytes.size(), 200u);
  EXPECT_EQ(radio.Bytes().size(), 5 + kRadioLeadInBytes + 1200);
}

// At 8,000 Hz the 700 samples keep their number, and two ticks of 60 ms carry them as 500 and 200
// bytes.
TEST_F(RadioAudioTest, MuLawRadiosGetAu8ioAndTheCodesEvery60Ms) {
  PtyCapture& radio = Channel(2, kChannelNq4100PSerial);
  MuLawRadioAudio = 1;
  const std::string audio = Ramp(700);
  const std::string path = Wave("voice.wav", WaveBytes(1, 8000, 8, audio));
  EXPECT_EQ(SendWaveFile(nullptr, path.c_str(), kRouteRadio, 0, 0), 700u);
  Run(2 * kMuLawChunkMs);
  EXPECT_EQ(radio.Await(5 + kRadioLeadInBytes + 700), "AU8IO" + kLeadIn + MuLaw(audio));
}

// One open channel makes the start last 2,100 ms, in which a 25 ms timer must fire 84 times. Each
// tick probes the lock of channel 3, which has no port here, to show that the start holds more
// than the lock of the channel it writes to.
TEST_F(RadioAudioTest, TheWaitsRunOnlyTheTimersWithEveryKeyingLockHeld) {
  Channel(0, kChannelNq4100PSerial);
  const std::string path = Wave("voice.wav", WaveBytes(1, 11025, 8, Ramp(100)));
  // Static because the timer callback is a plain function pointer and its lambda can capture
  // nothing. They are set again below so that a repeated run of the test starts afresh.
  static int ticks;
  static bool othersKept;
  ticks = 0;
  othersKept = true;
  SetTimer(MainWindow, 77, 25, [](HWND, UINT, UINT_PTR, DWORD) {
    ++ticks;
    // Another thread (a frame's transmit thread) finds the channels keyed.
    const bool free = std::async(std::launch::async, [] {
                        if (!ChannelKeyingLock[3].TryEnter()) return false;
                        ChannelKeyingLock[3].Leave();
                        return true;
                      }).get();
    if (free) othersKept = false;
  });
  bool posted = false;
  const HWND window = platform::CreateWindowHandle([&](HWND, UINT, WPARAM, LPARAM) -> LRESULT {
    posted = true;
    return 0;
  });
  // Posted before the send, so the message is already waiting through both waits and would be
  // delivered if either of them pumped more than timers.
  PostMessage(window, WM_USER, 0, 0);
  EXPECT_EQ(SendWaveFile(nullptr, path.c_str(), kRouteRadio, 0, 0), 100u);
  KillTimer(MainWindow, 77);
  EXPECT_EQ(ticks, 2100 / 25);
  EXPECT_TRUE(othersKept);
  EXPECT_FALSE(posted);  // posted messages wait
  platform::DestroyWindowHandle(window);
}

// The 2,000 bytes need four chunks. One tick sends the first, so three must be lost with the
// cancel.
TEST_F(RadioAudioTest, ACancelStopsTheChunks) {
  PtyCapture& radio = Channel(0, kChannelNq4100PSerial);
  const std::string path = Wave("voice.wav", WaveBytes(1, 11025, 8, Ramp(2000)));
  ASSERT_EQ(SendWaveFile(nullptr, path.c_str(), kRouteRadio, 0, 0), 2000u);
  Run(kLinearChunkMs);
  radio.Await(5 + kRadioLeadInBytes + 500);
  // Command, lead-in and one chunk. The count is taken once the writers are idle, so a later rise
  // could come only from a further tick.
  const size_t before = WritesTo(radio).size();
  DiscardPendingAudio();
  EXPECT_EQ(RadioAudioChunks.buffer, nullptr);
  Run(10 * kLinearChunkMs);
  EXPECT_EQ(WritesTo(radio).size(), before);
}

TEST_F(RadioAudioTest, DemoModeAndUnreadableFilesSendNothing) {
  PtyCapture& radio = Channel(0, kChannelNq4100PSerial);
  const std::string good = Wave("good.wav", WaveBytes(1, 11025, 8, Ramp(300)));
  std::string noRiff = WaveBytes(1, 11025, 8, Ramp(300));
  noRiff[0] = 'X';
  std::string noData = WaveBytes(1, 11025, 8, Ramp(300));
  // The RIFF header takes 12 bytes and the format chunk 24, so byte 36 is the first letter of the
  // data chunk's name.
  noData[36] = 'D';
  struct Case {
    std::string path;
    uint32_t route;
    uint8_t sizeOnly;
    bool demo;
    uint32_t expected;
  };
  // The count follows the route's rate: 300 samples at 11,025 Hz become 300 * 8000 / 11025 = 217
  // at 8,000 Hz, fraction dropped, while the radio route keeps all 300.
  const Case cases[] = {
      {good, kRouteRadio, 0, true, 0},
      {data_.File("missing.wav"), kRouteRadio, 0, false, 0},
      {Wave("noriff.wav", noRiff), kRouteRadio, 0, false, 0},
      {Wave("nodata.wav", noData), kRouteRadio, 0, false, 0},
      {Wave("empty.wav", WaveBytes(1, 11025, 8, "")), kRouteRadio, 0, false, 0},
      {Wave("stereo24.wav", WaveBytes(2, 11025, 24, Ramp(300))), kRouteRadio, 0, false, 0},
      // Size only counts what route 1 would send (resampled to 8 kHz) and writes nothing.
      {good, kRouteIpLinks, 1, false, 217},
      {good, kRouteRadio, 1, false, 300},
      // A route of its own converts and sends nothing.
      {good, 7, 0, false, 217},
  };
  for (const Case& c : cases) {
    SetDemoMode(c.demo);
    EXPECT_EQ(SendWaveFile(nullptr, c.path.c_str(), c.route, 0, c.sizeOnly), c.expected) << c.path;
  }
  SetDemoMode(false);
  // The first check catches anything queued for any port, the second anything that reached the
  // radio's line.
  EXPECT_TRUE(Writes().empty());
  EXPECT_TRUE(radio.Bytes().empty());
}

// The header declares nearly 2 GB for four bytes, and the result must be 4. Gain doubles the
// distance from 127 and clamps: 100 becomes 127 - 54 = 73, 191 becomes 255, and 63 would be -1 and
// becomes 0.
TEST_F(RadioAudioTest, ADataChunkLongerThanTheFileGivesTheBytesPresentAndDoubleGainDoubles) {
  PtyCapture& radio = Channel(0, kChannelNq4100PSerial);
  const std::string audio = {char(127), char(100), char(191), char(63)};
  const std::string path = Wave("short.wav", WaveBytes(1, 11025, 8, audio, 0x7FFFFFF0u));
  EXPECT_EQ(SendWaveFile(nullptr, path.c_str(), kRouteRadio, 1, 0), 4u);
  Run(2 * kLinearChunkMs);
  EXPECT_EQ(radio.Await(5 + kRadioLeadInBytes + 4).substr(5 + kRadioLeadInBytes),
            (std::string{char(127), char(73), char(255), char(0)}));
}

TEST_F(RadioAudioTest, LiveBuffersGoToEveryRadioAtOnce) {
  PtyCapture& a = Channel(0, kChannelNq4100PSerial);
  PtyCapture& b = Channel(3, kChannelModem);
  const std::string live(500, char(128));
  SendLivePaBuffer(reinterpret_cast<const uint8_t*>(live.data()), 500);
  // The live path has no command and no lead-in, so the audio starts at the first byte. The 500
  // captured bytes become 692 for linear radios, but stay 500 with MuLawRadioAudio, where the
  // middle value 128 maps to 0xFF.
  EXPECT_EQ(a.Await(692), std::string(692, char(128)));
  EXPECT_EQ(b.Await(692).size(), 692u);
  MuLawRadioAudio = 1;
  SendLivePaBuffer(reinterpret_cast<const uint8_t*>(live.data()), 500);
  EXPECT_EQ(a.Await(692 + 500).substr(692), std::string(500, char(0xFF)));
  SetDemoMode(true);
  SendLivePaBuffer(reinterpret_cast<const uint8_t*>(live.data()), 500);
  SetDemoMode(false);
  // Two live buffers gave two writes, and the third, sent in Demo Mode, added none.
  EXPECT_EQ(WritesTo(a).size(), 2u);
}

}  // namespace
}  // namespace radio_audio_test
