/*
 * Drives the public address window's logic end to end, from the stored choices and the pre-tone
 * through live capture, wave files and spoken text to closing. The fixture stands in for the
 * dialog: its window takes the posted capture blocks, hands them to HandlePaCaptureBlock, and
 * records live-start and command messages, so a test must pump messages before it can see any of
 * them. Serial channels end in PtyCapture objects whose bytes are compared exactly. PaState and
 * RadioAudioChunks are globals shared by the tests, which is why setup and teardown put the
 * surroundings back each time.
 */
#include "station/audio/public_address.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ini.h"
#include "station/audio/audio_samples.h"
#include "station/audio/audio_stream_hooks.h"
#include "station/audio/radio_audio_test_station.h"
#include "station/audio/text_to_speech.h"
#include "station/audio/tone_transmission.h"
#include "station/core/stored_secrets.h"
#include "station/core/text_helpers.h"
#include "tests/support/message_pump.h"
#include "tests/support/rtu_simulator.h"
#include "tests/support/scripted_ui.h"

namespace radio_audio_test {
namespace {

using Answer = testing_support::ScriptedUi::Answer;

// The lead-in as a string, so that expected radio output can be built by joining it after the five
// command bytes.
const std::string kLeadIn(kRadioLeadInBytes, static_cast<char>(kRadioLeadInByte));

// A live block as a linear radio gets it: the 8 kHz samples resampled.
std::string OnRadio(const std::string& samples) {
  // Uses the same format values as SendLivePaBuffer, so both go through the same conversion and a
  // 500-sample block comes out as 692 bytes here and on the port.
  WaveFormatChunk f{};
  f.channels = 1;
  f.samplesPerSecond = 8000;
  f.bitsPerSample = 8;
  std::vector<uint8_t> work(samples.begin(), samples.end());
  const auto n = static_cast<uint32_t>(work.size());
  std::vector<uint8_t> out(ConvertedAudioCapacity(n, f, 0));
  // The capacity is an upper bound. Shrinking to the returned count keeps unused bytes out of the
  // comparison.
  out.resize(ConvertAudioTo8BitMono(work.data(), out.data(), n, f, 0, static_cast<uint32_t>(out.size())));
  return std::string(out.begin(), out.end());
}

// Joins runs of equal samples in the order given: {455, 127}, {45, 0} makes a 500-sample block
// whose last 45 samples are at the bottom of the range.
std::vector<uint8_t> Samples(std::initializer_list<std::pair<uint32_t, uint8_t>> runs) {
  std::vector<uint8_t> s;
  for (const auto& [count, value] : runs) s.insert(s.end(), count, value);
  return s;
}

// What the IP audio hook was handed, in place of the IP links.
std::vector<std::string> g_ipBlocks;

// Sets up file-backed audio and a window that plays the part of the PA dialog. handledBlocks_
// counts only blocks that were accepted, so a dropped block never satisfies AwaitBlocks.
class PublicAddressTest : public RadioAudioStation {
 protected:
  void SetUp() override {
    RadioAudioStation::SetUp();
    // Both variables are process-wide, so a capture input left by another test is removed here and
    // both are removed again in TearDown.
    setenv("OSSARY_AUDIO", "file", 1);
    unsetenv("OSSARY_AUDIO_IN");
    g_ipBlocks.clear();
    AudioStartTime = 0;  // no earlier test's audio counts as on air
    // A zero first entry means no IP destination, which keeps WriteRadioStartSequence from sending
    // its lead-in to a link window.
    std::memset(IpLinkAudioDestinationList, 0, sizeof IpLinkAudioDestinationList);
    window_ = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg == kPaCaptureBlockMessage) {
        // The message carries ownership of the block in its LPARAM. Taking it first frees the
        // block when the handler ends, even if it is then refused. The WPARAM is the capture
        // generation that HandlePaCaptureBlock checks.
        const auto block = platform::TakeOwned<std::vector<uint8_t>>(l);
        if (HandlePaCaptureBlock(static_cast<uint32_t>(w), *block)) ++handledBlocks_;
      } else if (msg == kPaLiveStartMessage) {
        ++liveStarts_;
      } else if (msg == WM_COMMAND) {
        commands_.push_back(w);
      }
      return 0;
    });
    StartTimers();
  }
  void TearDown() override {
    // PA ends while its window still exists, and the window goes before the fixture because its
    // handler captures this.
    EndPublicAddress();
    platform::DestroyWindowHandle(window_);
    SetAudioStreamHooks(nullptr);
    std::memset(IpLinkAudioDestinationList, 0, sizeof IpLinkAudioDestinationList);
    unsetenv("OSSARY_AUDIO");
    unsetenv("OSSARY_AUDIO_IN");
    RadioAudioStation::TearDown();
  }
  // The capture's input: an 8 kHz 8-bit mono WAV of the samples.
  void CaptureFrom(const std::string& samples) {
    // Must run before StartLivePa, since the input is picked up when the capture opens.
    setenv("OSSARY_AUDIO_IN", Wave("mic.wav", WaveBytes(1, 8000, 8, samples)).c_str(), 1);
  }
  // Pumps the posted blocks until count have been handled (real time: the
  // capture's worker posts them).
  bool AwaitBlocks(uint32_t count) {
    // Pumping inside the condition is what moves the count: the worker only posts, and the handler
    // runs on this thread.
    return testing_support::Eventually([&] {
      platform::PumpMessages();
      return handledBlocks_ >= count;
    });
  }
  // Milliseconds that pass on the GetTickCount64 clock while step runs. Tests compare the result
  // exactly, as a number of 25 ms ticks plus fixed waits.
  uint64_t Elapsed(const std::function<void()>& step) {
    const uint64_t start = GetTickCount64();
    step();
    return GetTickCount64() - start;
  }
  void WriteBaseFile() {
    // A failed assertion here leaves only this helper. The calling test goes on.
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("base.dat"),
                                          std::string(reinterpret_cast<const char*>(base_.get()), sizeof(BaseRecord))));
  }

  HWND window_ = nullptr;
  uint32_t handledBlocks_ = 0;
  uint32_t liveStarts_ = 0;
  std::vector<WPARAM> commands_;
  testing_support::ScriptedUi ui_;
};

// The countdown is kept in half seconds, so entry 1, 15 s, starts at 30 and entry 7, 180 s, at
// 360.
TEST_F(PublicAddressTest, TheTimeoutListGivesItsHalfSecondTicksAndEntriesZeroAndFourAreBothSixty) {
  const uint32_t seconds[] = {60, 15, 30, 45, 60, 90, 120, 180};
  for (uint32_t i = 0; i < kPaTimeoutEntries; ++i) {
    StartPaCountdown(i);
    EXPECT_EQ(PaState.countdown, 2 * seconds[i]) << i;
  }
  StartPaCountdown(0);
  EXPECT_EQ(PaState.countdown, 120u);
  StartPaCountdown(4);
  EXPECT_EQ(PaState.countdown, 120u);
  StartPaCountdown(200);  // a stored byte outside the list counts as entry 0
  EXPECT_EQ(PaState.countdown, 120u);
}

// The peak is the largest distance from the midpoint 127: 255 gives 128, 200 gives 73 and 0 gives
// 127. Samples of 0 and of 255 both count as full scale.
TEST_F(PublicAddressTest, TheVuMeterShowsThePeakAndColoursByTheFullScaleCount) {
  struct Case {
    std::vector<uint8_t> samples;
    uint32_t peak, fullScale;
    VuColor color;
  };
  // The counts sit on the colour limits: 0 is green, 1 and 45 are yellow, 46 is red. The red case
  // splits its 46 as 23 at each end, which shows that the two ends are added together. An empty
  // block must read as silence.
  const Case cases[] = {
      {Samples({{499, 127}, {1, 255}}), 128, 1, VuColor::kYellow},  // one 255 shows 128
      {Samples({{500, 127}}), 0, 0, VuColor::kGreen},
      {Samples({{400, 127}, {100, 200}}), 73, 0, VuColor::kGreen},
      {Samples({{455, 127}, {45, 0}}), 127, 45, VuColor::kYellow},
      {Samples({{454, 127}, {23, 0}, {23, 255}}), 128, 46, VuColor::kRed},
      {{}, 0, 0, VuColor::kGreen},
  };
  for (const Case& c : cases) {
    const VuMeterReading r = UpdateVuMeter(c.samples.data(), static_cast<uint32_t>(c.samples.size()));
    EXPECT_EQ(r.peak, c.peak);
    EXPECT_EQ(r.fullScale, c.fullScale);
    EXPECT_EQ(r.color, c.color) << c.fullScale;
    EXPECT_EQ(PaState.meter.peak, c.peak);
  }
}

// On an idle link a wait lasts its full length: 60 ticks of 25 ms are 1,500 ms, and a channel of
// mode kChannelTetra2 raises the radio wait to 80 ticks, 2,000 ms. The IP wait is skipped unless a
// routed channel exists.
TEST_F(PublicAddressTest, TheLinkWaitsLastTheirTicksWhileOnlyTheTimersRun) {
  bool posted = false;
  const HWND other = platform::CreateWindowHandle([&](HWND, UINT, WPARAM, LPARAM) -> LRESULT {
    posted = true;
    return 0;
  });
  // Left in the queue as a probe. If a wait dispatched ordinary messages, posted would turn true
  // before the explicit pump below, and a user's click could be handled in the middle of a wait.
  PostMessage(other, WM_USER, 0, 0);
  EXPECT_EQ(Elapsed(PaRadioWait), 60u * 25u);
  EXPECT_EQ(Elapsed([] { WaitForQuietLink(kPaActivationWaitTicks); }), 10u * 25u);
  EXPECT_EQ(Elapsed(PaIpWait), 0u);  // no channel of mode 14 or 15
  EXPECT_FALSE(posted);
  SetChannel(2, kChannelTetra2);
  EXPECT_EQ(Elapsed(PaRadioWait), 80u * 25u);
  SetChannel(3, kChannelNq4100IpRouted);
  EXPECT_EQ(Elapsed(PaIpWait), 60u * 25u);
  platform::PumpMessages();
  EXPECT_TRUE(posted);
  platform::DestroyWindowHandle(other);
}

// With a frame queued, the wait ends when both the queue and the settle countdown reach 0, not
// after a fixed time. An all-call takes 1 tick to leave plus 20 of pause, so 21 ticks or 525 ms.
// The one-way satellite frame takes 1 plus 10, so 11 ticks or 275 ms.
TEST_F(PublicAddressTest, TheLinkWaitsDoNotHoldAQueuedFrameBackAndEndWhenTheCountdownAndTheQueueAreBoth0) {
  struct Case {
    const char* what;
    uint8_t mode;  // of channel 2 (0: none)
    uint32_t destination;
    uint8_t oneWay;
    std::function<void()> wait;
    uint64_t ticks;
  };
  // An all-call leaves the queue once the sequencer's 20-tick pause after it
  // has run out, the countdown long at 0. Over a satellite link a one-way
  // frame leaves on the next tick with no pause, and the countdown its
  // transmission set holds the wait on ten ticks after it.
  const uint32_t all = GroupAddressBase;
  const Case cases[] = {
      {"radio", 0, all, 0, PaRadioWait, 21},
      {"radio, TETRA", kChannelTetra2, all, 0, PaRadioWait, 21},
      {"IP", kChannelNq4100IpRouted, all, 0, PaIpWait, 21},
      {"after an activation", 0, all, 0, [] { WaitForQuietLink(kPaActivationWaitTicks); }, 21},
      {"radio, one-way over a satellite link", kChannelSkyWave, 5, 1, PaRadioWait, 11},
  };
  for (const Case& c : cases) {
    // Clears the queue and countdown of the previous case, which would otherwise lengthen this
    // one.
    ResetLinkState();
    statusTexts_.clear();
    SetChannel(2, c.mode);
    ASSERT_EQ(SendActivation(5, c.destination, 0, c.oneWay), 1);
    const uint64_t start = GetTickCount64();
    EXPECT_EQ(Elapsed(c.wait), c.ticks * 25u) << c.what;
    EXPECT_EQ(SentTicks(), std::vector<uint64_t>{start + 25}) << c.what;  // sent on the first tick
    EXPECT_EQ(Count(), 0u) << c.what;
    EXPECT_EQ(TransmitSettleTicks, 0u) << c.what;
  }
}

// Two radios and an IP link share one live session. Only the first radio is sent the command and
// lead-in, while each block reaches both radios resampled and the IP hook as the original 8 kHz
// samples.
TEST_F(PublicAddressTest, LiveStartKeysTheFirstRadioWithTheLeadInAndEveryBlockGoesToEachRadioAndTheIpLinks) {
  PtyCapture& first = Channel(0, kChannelNq4100PSerial);
  PtyCapture& second = Channel(1, kChannelModem);
  SetChannel(2, kChannelIpLink);
  IpLinkAudioDestinationList[0] = 12;
  // The hook lambda captures nothing, so it records into the namespace-level g_ipBlocks, which
  // SetUp empties.
  static const AudioStreamHooks hooks = {nullptr, nullptr,
                                         [](const uint8_t* b, uint32_t n) {
                                           g_ipBlocks.emplace_back(reinterpret_cast<const char*>(b), n);
                                         },
                                         nullptr};
  SetAudioStreamHooks(&hooks);
  const std::string mic = Ramp(1000, 3);
  CaptureFrom(mic);
  // A null last argument means no pre-tone path from the caller, and StartLivePa is then called
  // directly.
  BeginPublicAddress(window_, false, false, nullptr);
  // Radio wait, 1,000 ms, the command, 100 ms, the lead-in.
  EXPECT_EQ(Elapsed([] { EXPECT_TRUE(StartLivePa()); }), 60u * 25u + 1000u + 100u);
  // The start time is stamped when the lead-in is queued, after all the waits, so it equals the
  // present time here.
  EXPECT_EQ(AudioStartTime.load(), UnixTimeNow());
  ASSERT_TRUE(AwaitBlocks(2));
  // The capture delivers 500-sample blocks, so the 1,000-sample ramp arrives as exactly two, in
  // order.
  const std::string a = mic.substr(0, 500), b = mic.substr(500);
  EXPECT_EQ(OnRadio(a).size(), 692u);
  EXPECT_EQ(first.Await(5 + kRadioLeadInBytes + 2 * 692), "AUDIO" + kLeadIn + OnRadio(a) + OnRadio(b));
  EXPECT_EQ(second.Await(2 * 692), OnRadio(a) + OnRadio(b));  // the blocks only
  EXPECT_EQ(g_ipBlocks, (std::vector<std::string>{a, b}));
  const std::vector<Written> toModem = WritesTo(second);
  // Each block must reach the port as one write, not in pieces.
  ASSERT_EQ(toModem.size(), 2u);
  StopPa();
  EXPECT_EQ(PaState.capture, nullptr);
  EXPECT_EQ(PaState.meter.peak, 0u);
}

// In mu-law mode 500 samples leave as 500 bytes, where linear mode makes 692 of them, and the
// silent sample 128 becomes 0xFF.
TEST_F(PublicAddressTest, MuLawRadiosGetAu8ioAndTheModemItsCommandAt1200Baud) {
  PtyCapture& modem = Channel(0, kChannelModem);
  MuLawRadioAudio = 1;
  CaptureFrom(std::string(500, char(128)));
  BeginPublicAddress(window_, false, false, nullptr);
  ASSERT_TRUE(StartLivePa());
  ASSERT_TRUE(AwaitBlocks(1));
  EXPECT_EQ(modem.Await(5 + kRadioLeadInBytes + 500), "AU8IO" + kLeadIn + std::string(500, char(0xFF)));
  const std::vector<Written> w = WritesTo(modem);
  ASSERT_GE(w.size(), 2u);
  // The modem needs two rates in one sequence: the command goes out at the command baud and the
  // lead-in after it at the audio baud.
  EXPECT_EQ(w[0].bytes, "AU8IO");
  EXPECT_EQ(w[0].baud, kModemCommandBaud);
  EXPECT_EQ(w[1].baud, kRadioAudioBaud);
}

// Posted blocks can still be waiting in the queue when a capture ends or a new one begins, so
// acceptance needs both an open capture and a matching generation.
TEST_F(PublicAddressTest, BlocksOfAnEarlierCaptureOrAfterStopAreDropped) {
  Channel(0, kChannelNq4100PSerial);
  BeginPublicAddress(window_, false, false, nullptr);
  const std::vector<uint8_t> block(500, 200);
  // The generation matches here, but that alone is not enough without a capture.
  EXPECT_FALSE(HandlePaCaptureBlock(PaState.captureGeneration, block));  // no capture open
  CaptureFrom(std::string(500, char(128)));
  ASSERT_TRUE(StartLivePa());
  EXPECT_FALSE(HandlePaCaptureBlock(PaState.captureGeneration - 1, block));
  EXPECT_TRUE(HandlePaCaptureBlock(PaState.captureGeneration, block));
  EXPECT_EQ(PaState.meter.peak, 73u);
  StopPa();
  EXPECT_FALSE(HandlePaCaptureBlock(PaState.captureGeneration, block));
}

// The failure is reported in one message box, and the stop command is posted rather than run
// directly, so it shows up only after the pump.
TEST_F(PublicAddressTest, ACaptureDeviceThatCannotOpenShowsItsErrorAndPostsStopPa) {
  setenv("OSSARY_AUDIO_IN", data_.File("missing.wav").c_str(), 1);
  BeginPublicAddress(window_, false, false, nullptr);
  EXPECT_FALSE(StartLivePa());
  EXPECT_EQ(PaState.capture, nullptr);
  ASSERT_EQ(ui_.Questions().size(), 1u);
  EXPECT_EQ(ui_.Questions()[0].text, u"The sound file cannot be read or written.");
  EXPECT_EQ(ui_.Questions()[0].caption, u"Error");
  platform::PumpMessages();
  EXPECT_EQ(commands_, (std::vector<WPARAM>{kPaStopCommand}));
}

// The pre-tone is sent from its copy in temp.wav. Live PA stays pending until PaTimerTick finds
// the chunks finished, then one start message is posted.
TEST_F(PublicAddressTest, ThePreToneGoesOutFirstAndLivePaStartsOnceItHasBeenSent) {
  PtyCapture& radio = Channel(0, kChannelNq4100PSerial);
  const std::string tone = Ramp(1200);
  const std::string path = Wave("pretone.wav", WaveBytes(1, 11025, 8, tone));
  BeginPublicAddress(window_, false, false, path.c_str());
  EXPECT_EQ(ChoosePreTone(false, ""), path);  // the caller's path wins
  SendPreTone(path);
  EXPECT_TRUE(PaState.liveStartPending);
  EXPECT_EQ(radio.Await(5 + kRadioLeadInBytes).substr(0, 5), "AUDIO");
  std::string temp;
  ASSERT_TRUE(platform::ReadWholeFile(data_.File("temp.wav"), temp));
  EXPECT_EQ(temp, WaveBytes(1, 11025, 8, tone));
  PaTimerTick();
  platform::PumpMessages();
  EXPECT_EQ(liveStarts_, 0u);  // the chunks still go out
  // Four timer periods cover the chunks of the 1,200 bytes and the further tick on which
  // PaChunkTimerProc frees the buffer. At 11,025 Hz, 8-bit mono, the tone reaches the radio
  // unchanged.
  Run(4 * kLinearChunkMs);
  EXPECT_EQ(radio.Await(5 + kRadioLeadInBytes + 1200), "AUDIO" + kLeadIn + tone);
  PaTimerTick();
  platform::PumpMessages();
  EXPECT_EQ(liveStarts_, 1u);
  EXPECT_FALSE(PaState.liveStartPending);
}

// The box's path counts only when it is ticked, and is cut to 255 characters. An empty path from
// the caller is treated like none, so the box still decides.
TEST_F(PublicAddressTest, WithoutACallerPathTheTickedBoxChoosesAndAnEmptyBoxMeansNoPreTone) {
  BeginPublicAddress(window_, false, false, nullptr);
  EXPECT_EQ(ChoosePreTone(true, ""), "");
  EXPECT_EQ(ChoosePreTone(false, "/x/tone.wav"), "");
  EXPECT_EQ(ChoosePreTone(true, "/x/tone.wav"), "/x/tone.wav");
  EXPECT_EQ(ChoosePreTone(true, std::string(300, 'a')).size(), 255u);
  BeginPublicAddress(window_, false, false, "");
  EXPECT_EQ(ChoosePreTone(true, "/x/tone.wav"), "/x/tone.wav");
  // A pre-tone that cannot be read, or with no route to take it, starts live PA at once.
  SendPreTone(data_.File("missing.wav"));
  platform::PumpMessages();
  EXPECT_EQ(liveStarts_, 1u);
  // This file is readable, but no channel is open, so no chunk buffer is made and there is nothing
  // to wait for.
  SendPreTone(Wave("tone.wav", WaveBytes(1, 8000, 8, Ramp(100))));
  platform::PumpMessages();
  EXPECT_EQ(liveStarts_, 2u);
  EXPECT_FALSE(PaState.liveStartPending);
}

// 15 s are 30 ticks. The first tick shows 15, the second 14 and the thirtieth 0, and that last one
// both reports ended and posts the commands. A template posts stop and then quit, a normal window
// only stop.
TEST_F(PublicAddressTest, TheCountdownShowsItsSecondsAndItsEndStopsAndClosesATemplate) {
  for (const bool isTemplate : {false, true}) {
    commands_.clear();
    BeginPublicAddress(window_, true, isTemplate, nullptr);
    StartPaCountdown(1);  // 15 s
    std::vector<uint32_t> shown;
    PaTick tick;
    for (int i = 0; i < 30; ++i) {
      tick = PaTimerTick();
      ASSERT_TRUE(tick.counting);
      shown.push_back(tick.shown);
    }
    EXPECT_TRUE(tick.ended);
    EXPECT_EQ(shown.front(), 15u);
    EXPECT_EQ(shown[1], 14u);
    EXPECT_EQ(shown.back(), 0u);
    // One tick past the end must not count or post again, or the command lists below would hold
    // duplicates.
    EXPECT_FALSE(PaTimerTick().counting);
    platform::PumpMessages();
    if (isTemplate) {
      EXPECT_EQ(commands_, (std::vector<WPARAM>{kPaStopCommand, kPaQuitCommand}));
    } else {
      EXPECT_EQ(commands_, (std::vector<WPARAM>{kPaStopCommand}));
    }
  }
}

// The question depends on audio still being sent. Forced closing and templates skip it, which the
// cases prove by preparing Cancel as the answer and closing all the same.
TEST_F(PublicAddressTest, ClosingDuringATransmissionAsksUnlessForcedOrATemplateAndStoresTheChoices) {
  Channel(0, kChannelNq4100PSerial);
  WriteBaseFile();
  const std::string path = Wave("voice.wav", WaveBytes(1, 11025, 8, Ramp(5000)));
  const PaChoices choices{6, true, "/media/tone.wav"};
  struct Case {
    bool forced, isTemplate;
    int answer;
    bool asked, closes;
  };
  const Case cases[] = {
      {false, false, IDCANCEL, true, false},
      {false, false, IDOK, true, true},
      {true, false, IDCANCEL, false, true},
      {false, true, IDCANCEL, false, true},
  };
  for (const Case& c : cases) {
    BeginPublicAddress(window_, c.isTemplate, c.isTemplate, nullptr);
    ASSERT_TRUE(SendPaWaveFile(path));
    // A held chunk buffer is what makes the message count as in progress. Without it the cases
    // would pass or fail for the wrong reason.
    ASSERT_NE(RadioAudioChunks.buffer, nullptr);
    const size_t before = ui_.Questions().size();
    ui_.SetDefault(Answer::Button(c.answer));
    EXPECT_EQ(ClosePublicAddress(c.forced, choices), c.closes);
    const bool asked = ui_.Questions().size() > before;
    EXPECT_EQ(asked, c.asked);
    if (asked) {
      EXPECT_EQ(ui_.Questions().back().text, u"Closing this window will terminate PA message in progress");
      EXPECT_EQ(ui_.Questions().back().caption, u"Warning");
    }
    // Closing must drop the rest of the audio, and a refused close must leave it running.
    EXPECT_EQ(RadioAudioChunks.buffer == nullptr, c.closes);
    // After a cancelled close the buffer is still held, so it is dropped here before the next case
    // sends its own.
    DiscardPendingAudio();
  }
  auto stored = std::make_unique<BaseRecord>();
  // Reads the record back from disk, because the choice has to reach both base.dat and the
  // settings in memory.
  ASSERT_EQ(platform::ReadAt(data_.File("base.dat"), 0, stored.get(), sizeof(BaseRecord)),
            static_cast<int64_t>(sizeof(BaseRecord)));
  EXPECT_EQ(stored->paTimeoutIndex, 6);
  EXPECT_EQ(ActiveSettings->paTimeoutIndex, 6);
  EXPECT_EQ(StoredPaTimeoutIndex(), 6u);
  EXPECT_TRUE(StoredPreToneEnabled());
  EXPECT_EQ(StoredPreToneFile(), "/media/tone.wav");
  // No choice stores entry 0; an unticked box "0".
  EXPECT_TRUE(ClosePublicAddress(true, PaChoices{-1, false, ""}));
  EXPECT_EQ(StoredPaTimeoutIndex(), 0u);
  EXPECT_FALSE(StoredPreToneEnabled());
  char value[8] = {};
  platform::GetIniString("voip", "pretone_enabled", "", value, sizeof value, MainIniPath());
  EXPECT_STREQ(value, "0");
}

std::vector<std::string> g_waves;

// SendWaveFile calls the observer before it checks anything, so an empty g_waves proves that it
// was not called at all, not merely that it sent nothing.
TEST_F(PublicAddressTest, SpokenTextGoesOutOnlyOnceItWasSpokenAndAWaveFileAsACopy) {
  Channel(0, kChannelNq4100PSerial);
  g_waves.clear();
  SetWaveFileObserverForTest([](const char* path, uint32_t route) {
    g_waves.push_back(std::string(FileNamePart(path)) + "," + std::to_string(route));
  });
  const std::string old = WaveBytes(1, 8000, 8, Ramp(200));
  // A leftover temp.wav is a valid file. If the result of speaking were ignored, this old message
  // would go on air.
  Wave("temp.wav", old);
  BeginPublicAddress(window_, false, false, nullptr);
  InitTextToSpeech(0);
  EXPECT_FALSE(SendPaSpokenText(u"Shelter in place"));  // no voice: the old temp.wav stays unsent
  EXPECT_TRUE(g_waves.empty());
  EXPECT_FALSE(SendPaWaveFile(data_.File("missing.wav")));
  EXPECT_TRUE(g_waves.empty());
  // Runs only where a voice can be initialised, so the test also passes on a machine without
  // speech.
  if (InitTextToSpeech(1) == 0) {
    EXPECT_TRUE(SendPaSpokenText(u"Shelter in place"));
    EXPECT_EQ(g_waves, (std::vector<std::string>{"temp.wav,0"}));
    std::string spoken;
    ASSERT_TRUE(platform::ReadWholeFile(data_.File("temp.wav"), spoken));
    // Different contents show that the speech replaced the old file before it was sent.
    EXPECT_NE(spoken, old);
    InitTextToSpeech(0);
  }
  SetWaveFileObserverForTest(nullptr);
}

TEST_F(PublicAddressTest, TtsTxtGivesItsFirstThousandLinesCutTo255) {
  std::vector<std::u16string> lines;
  // No file has been written yet, so reading must report failure.
  EXPECT_FALSE(ReadTtsMessages(lines));
  std::u16string text = u"\xFEFF";
  for (int i = 0; i < 1005; ++i) text += (i == 1 ? std::u16string(300, u'x') : u"Message " + platform::Utf8ToU16(std::to_string(i))) + u"\r\n";
  ASSERT_TRUE(platform::WriteFileAtomic(data_.File("tts.txt"),
                                        std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2)));
  ASSERT_TRUE(ReadTtsMessages(lines));
  ASSERT_EQ(lines.size(), 1000u);
  // The byte order mark must not end up in the first message.
  EXPECT_EQ(lines[0], u"Message 0");
  EXPECT_EQ(lines[1], std::u16string(255, u'x'));
  EXPECT_EQ(lines[999], u"Message 999");
}

}  // namespace
}  // namespace radio_audio_test
