/*
 * Runs tone threads against pseudo-terminals that stand in for the channels' serial ports, with
 * the encoder library's own output as the expected bytes. The fixture loads the library, gives
 * channels their ports, resets the shared audio state and records writes through the observer. A
 * typical test opens its channels, asks the library for the samples, starts a thread and reads the
 * terminal before it waits for the thread to end. The transmission code keeps its state in globals
 * that outlast a test, so SetUp and TearDown must put them back. A last test checks the parsing of
 * number fields alone.
 */
#include "station/audio/tone_transmission.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/dynlib.h"
#include "platform/messages.h"
#include "platform/serial_port.h"
#include "station/audio/tone_encoder_library.h"
#include "station/link/channel_ports.h"
#include "station/link/link_test_station.h"
#include "station/link/receive_rings.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/serial_pty.h"

namespace {

using testing_support::SerialPty;

// What the station wrote to one channel just before the write, and the line
// rate the device had then.
struct Seen {
  uint32_t channel;
  // 5 for the "AUDIO" command, otherwise the length of the whole sample buffer: the observer is
  // called once per channel, not once per written piece.
  uint32_t length;
  speed_t speed;
  bool operator==(const Seen&) const = default;
};

// An empty string leaves a field out. Synthesise skips the DTMF part when the digits, tone or gap
// length is empty, and the two-tone part when frequency A or duration A is empty.
struct Tones {
  const char* digits = "";
  const char* toneMs = "";
  const char* gapMs = "";
  const char* frequencyA = "";
  const char* frequencyB = "";
  const char* durationA = "";
  const char* durationB = "";
  bool dtmfTwice = false;
  bool twoToneTwice = false;
};

ToneBlock Block(const Tones& t) {
  // Zeroed first, so fields that stay empty read as absent and both repeat flags start at 0.
  ToneBlock b{};
  EXPECT_LT(std::strlen(t.frequencyA), sizeof b.aToneHz);
  EXPECT_LT(std::strlen(t.durationA), sizeof b.aToneSeconds);
  std::strcpy(b.dtmfDigits, t.digits);
  std::strcpy(b.digitTimeMs, t.toneMs);
  std::strcpy(b.gapTimeMs, t.gapMs);
  std::strcpy(b.aToneHz, t.frequencyA);
  std::strcpy(b.bToneHz, t.frequencyB);
  std::strcpy(b.aToneSeconds, t.durationA);
  std::strcpy(b.bToneSeconds, t.durationB);
  b.dtmfRepeat = t.dtmfTwice ? 1 : 0;
  b.duotoneRepeat = t.twoToneTwice ? 1 : 0;
  return b;
}

class ToneTest : public link_test::LinkStation {
 protected:
  void SetUp() override {
    LinkStation::SetUp();
    encoder_ = LoadLibrary("ZNV_Encoder.dll");
    ASSERT_NE(encoder_, nullptr) << platform::LastLoadError();
    EncoderLibrary = encoder_;
    // Enters every pre-delay: 500 ms before DTMF, 500 + 600 = 1,100 ms before two tones alone, and
    // 2,100 ms when DTMF samples come before them.
    base_->frontPorchMs = 500;
    // With the last frame at time 0 the radio counts as quiet, so WaitForQuietRadio returns at its
    // first look.
    ReceiveActivityTime = 0;
    AudioStartTime = 0;
    AudioExpectedSeconds = 0;
    clock_.SetUtc(kStart);
    SetToneWriteObserverForTest([this](uint32_t channel, const uint8_t*, uint32_t length) {
      std::lock_guard<std::mutex> lock(seenMutex_);
      // Runs on the tone thread, hence the mutex. The count check keeps operator[] from inserting
      // a null terminal for an unknown channel. Tests fill ptys_ before they start a thread.
      seen_.push_back({channel, length, ptys_.count(channel) ? ptys_[channel]->Speed() : B0});
    });
  }
  void TearDown() override {
    // Comes first because it waits for running threads, which may still use the library and the
    // observer that captures this fixture. It also lifts the refusal left by StopToneThreads,
    // which would otherwise block the tone threads of later tests.
    AllowToneThreads();
    SetToneWriteObserverForTest({});
    EncoderLibrary = nullptr;
    FreeLibrary(encoder_);
    LinkStation::TearDown();
    platform::ClearSerialDeviceOverrides();
  }

  // A radio channel on a pseudo-terminal; flags 0 takes the duotone option away.
  void Radio(uint32_t c, uint8_t mode, SerialPty& pty, uint8_t flags = kChannelFlagDuotone) {
    // Channel 0 becomes COM11, channel 1 COM12 and so on. Each channel needs its own name, since
    // channels that share a port get the audio only once.
    const std::string com = "COM" + std::to_string(11 + c);
    ASSERT_TRUE(platform::SetSerialDeviceOverride(com, pty.Path()));
    SetChannel(c, mode, flags);
    // The name must be in the settings before OpenChannelPorts is called for this channel.
    std::strcpy(base_->channels[c].comPort, com.c_str());
    ptys_[c] = &pty;
    OpenChannelPorts(static_cast<int8_t>(c), 0);
    ASSERT_NE(ChannelPort(c), nullptr);
  }

  // The library's own output for the same calls, taken before any tone thread runs.
  template <typename Fn, typename... Args>
  std::string Library(const char* name, Args... args) {
    // Fn has to match the export's real signature, as the cast checks nothing. These calls bypass
    // g_encoderMutex, so a tone thread running at the same time would mix its samples into the
    // same queue.
    const auto fn = reinterpret_cast<Fn>(GetProcAddress(encoder_, name));
    EXPECT_EQ(fn(args...), 1);
    const auto size = reinterpret_cast<int32_t (*)()>(GetProcAddress(encoder_, "GetSizeOfRawDataBuffer"));
    const auto take = reinterpret_cast<int32_t (*)(uint8_t*)>(GetProcAddress(encoder_, "GetRawDataBuffer"));
    std::string out(static_cast<size_t>(size()), '\0');
    // Taking the samples also keeps them out of the next transmission, which reads the same queue.
    take(reinterpret_cast<uint8_t*>(out.data()));
    return out;
  }
  std::string Dtmf(int32_t tone, int32_t gap, int32_t preDelay, const char* digits) {
    return Library<int32_t (*)(int32_t, int32_t, int32_t, const char*)>("EncodeDTMF", tone, gap, preDelay, digits);
  }
  std::string TwoTone(int32_t preDelay, float a, float b, float da, float db) {
    return Library<int32_t (*)(int32_t, float, float, float, float)>("EncodeTwoTone", preDelay, a, b, da, db);
  }

  // Reads count bytes from the pseudo-terminal (fewer when nothing comes for 5 s).
  static std::string Read(SerialPty& pty, size_t count) {
    std::string out;
    while (out.size() < count) {
      struct pollfd p{pty.master(), POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) break;
      char buf[4096];
      // Never takes more than count, so later bytes stay in the terminal for the next Read or
      // ReadAll.
      const ssize_t n = read(pty.master(), buf, std::min(sizeof buf, count - out.size()));
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  std::vector<Seen> TakeSeen() {
    std::lock_guard<std::mutex> lock(seenMutex_);
    return std::move(seen_);
  }
  // Tells something only after WaitForToneThreads: a running thread holds its locks rightly, and
  // toneThread has released them before ThreadEnded counts it out.
  static bool NoKeyingLockHeld() {
    bool free = true;
    for (auto& lock : ChannelKeyingLock) {
      if (!lock.TryEnter()) {
        free = false;
      } else {
        lock.Leave();
      }
    }
    return free;
  }

  // Far from 0, so a stamped AudioStartTime cannot be confused with the 0 that SetUp leaves.
  static constexpr int64_t kStart = 1773576000;
  HMODULE encoder_ = nullptr;
  std::map<uint32_t, SerialPty*> ptys_;
  std::mutex seenMutex_;
  std::vector<Seen> seen_;
};

TEST_F(ToneTest, TheChannelGetsTheModeCommandAndExactlyTheLibrarysSamples) {
  SerialPty pty;
  ASSERT_NO_FATAL_FAILURE(Radio(0, kChannelNq4100PSerial, pty));
  struct Case {
    Tones tones;
    std::function<std::string()> expected;
  };
  const std::vector<Case> cases = {
      {{.digits = "123", .toneMs = "100", .gapMs = "100"}, [&] { return Dtmf(100, 100, 500, "123"); }},
      {{.digits = "123", .toneMs = "100", .gapMs = "100", .dtmfTwice = true},
       [&] { return Dtmf(100, 100, 500, "123") + Dtmf(100, 100, 500, "123"); }},
      {{.frequencyA = "1000", .frequencyB = "2000", .durationA = "1", .durationB = "1"},
       [&] { return TwoTone(1100, 1000, 2000, 1, 1); }},
      // Both parts, each twice; numbers with blanks, fractions and trailing text.
      {{.digits = "1,2", .toneMs = " 50", .gapMs = "60m", .frequencyA = " 999.5", .frequencyB = "2000",
        .durationA = ".5x", .durationB = "1", .dtmfTwice = true, .twoToneTwice = true},
       [&] {
         const std::string d = Dtmf(50, 60, 500, "1,2");
         const std::string t = TwoTone(2100, 999.5f, 2000, 0.5f, 1);  // front porch + 1,600 ms
         return d + d + t + t;
       }},
      // Tone B absent: tone A alone.
      {{.frequencyA = "1000", .durationA = "1"}, [&] { return TwoTone(1100, 1000, 0, 1, 0); }},
      // Rejected and absent parts add nothing; the mode command still goes.
      {{.digits = "1a", .toneMs = "100", .gapMs = "100", .frequencyA = "1000"}, [] { return std::string(); }},
  };
  for (const Case& c : cases) {
    const std::string samples = c.expected();
    StartToneThread(Block(c.tones));
    // Reading comes before waiting because a full terminal blocks the writer, and the tone thread
    // joins its writer before it ends.
    const std::string got = Read(pty, 5 + samples.size());
    WaitForToneThreads();
    EXPECT_EQ(got.substr(0, 5), "AUDIO") << c.tones.digits << c.tones.frequencyA;
    EXPECT_TRUE(got.substr(5) == samples) << c.tones.digits << c.tones.frequencyA << " " << got.size();
    // The rejected case has no samples but still passes through SendSamples, so it stamps 0 + 3 =
    // 3 s.
    EXPECT_EQ(AudioExpectedSeconds.load(), samples.size() / 11025 + 3);
  }
  // At 11,025 samples a second the 500 ms front porch gives 5,512 samples, and each of the three
  // tones and two gaps of 100 ms gives 1,102, fractions dropped. With the 1,654 at the end that
  // makes 12,676 samples, so 1 + 3 = 4 expected seconds.
  EXPECT_EQ(Dtmf(100, 100, 500, "123").size(), 5512u + 3 * 1102 + 2 * 1102 + 1654);
  EXPECT_TRUE(NoKeyingLockHeld());
}

TEST_F(ToneTest, AModemTakesTheModeCommandAt1200AndTheSamplesAt115200) {
  SerialPty modem, radio, plain;
  ASSERT_NO_FATAL_FAILURE(Radio(0, kChannelModem, modem));
  ASSERT_NO_FATAL_FAILURE(Radio(1, kChannelNq4100PSerial, radio));
  ASSERT_NO_FATAL_FAILURE(Radio(2, kChannelNq4100PSerial, plain, 0));  // no duotone option
  const std::string samples = Dtmf(100, 100, 500, "1");
  StartToneThread(Block({.digits = "1", .toneMs = "100", .gapMs = "100"}));
  EXPECT_EQ(Read(modem, 5 + samples.size()), "AUDIO" + samples);
  EXPECT_EQ(Read(radio, 5 + samples.size()), "AUDIO" + samples);
  WaitForToneThreads();
  const uint32_t n = static_cast<uint32_t>(samples.size());
  // The order is fixed: one loop sends all commands, the rates change after it, and SendSamples
  // observes each channel on the tone thread before starting its writer. Channel 2 has no entry
  // because it lacks the option.
  EXPECT_EQ(TakeSeen(), (std::vector<Seen>{{0, 5, B1200}, {1, 5, B115200}, {0, n, B115200}, {1, n, B115200}}));
  // The tone thread does not set the modem's rate back; only reopening the port does, as the
  // reopen test shows.
  EXPECT_EQ(ChannelPort(0)->BaudRate(), 115200u);
  EXPECT_EQ(plain.ReadAll(50), "");
}

TEST_F(ToneTest, TheAudioWaitsForAQuietRadio) {
  SerialPty pty;
  ASSERT_NO_FATAL_FAILURE(Radio(0, kChannelNq4100PSerial, pty));
  const std::string samples = Dtmf(100, 100, 500, "1");
  struct Case {
    int64_t frameBegan;  // 0: no frame arriving
    int64_t audioBegins;
  };
  // A frame begun 1 s ago is 2 s old at kStart + 1, and one begun 2 s ago holds nothing up. A time
  // in the future never grows old enough, so the 10 s limit ends that wait.
  for (const Case& c : {Case{0, kStart}, Case{kStart - 1, kStart + 1}, Case{kStart - 2, kStart},
                        Case{kStart + 1000, kStart + 10}}) {
    clock_.SetUtc(kStart);
    ReceiveActivityTime = c.frameBegan;
    StartToneThread(Block({.digits = "1", .toneMs = "100", .gapMs = "100"}));
    EXPECT_EQ(Read(pty, 5 + samples.size()).size(), 5 + samples.size());
    WaitForToneThreads();
    EXPECT_EQ(AudioStartTime.load(), c.audioBegins) << c.frameBegan;
  }
}

TEST_F(ToneTest, AudioIsOnAirForItsExpectedLengthAndNeverPastAMinute) {
  struct Case {
    uint16_t expected;
    int64_t elapsed;
    int32_t onAir;
  };
  // Both limits are tested at their edges: 10 s elapsed of 10 is already off air, while 60 s of
  // 100 is still on air and 61 is not.
  for (const Case& c : {Case{10, 0, 1}, Case{10, 9, 1}, Case{10, 10, 0}, Case{10, 11, 0}, Case{100, 60, 1},
                        Case{100, 61, 0}, Case{0, 0, 0}, Case{3, 2, 1}}) {
    AudioExpectedSeconds = c.expected;
    AudioStartTime = UnixTimeNow() - c.elapsed;
    EXPECT_EQ(IsAudioTransmitting(), c.onAir) << c.expected << " " << c.elapsed;
  }
}

TEST_F(ToneTest, ACancelOfThePortEndsTheRunningWrite) {
  SerialPty pty;
  ASSERT_NO_FATAL_FAILURE(Radio(0, kChannelNq4100PSerial, pty));
  // Twice the library's output, because the repeat copies the pre-delay along with the tones.
  const size_t total = 2 * TwoTone(1100, 1000, 2000, 10, 10).size();
  StartToneThread(Block({.frequencyA = "1000", .frequencyB = "2000", .durationA = "10", .durationB = "10",
                         .twoToneTwice = true}));
  ASSERT_EQ(Read(pty, 2000).size(), 2000u);  // the samples are going out
  ChannelPort(0)->CancelOutput();            // as a new activation does
  // Without the cancel the rest would follow as fast as it is read.
  const std::string rest = pty.ReadAll(300);
  WaitForToneThreads();
  // Less than one of the two copies arrived. The writer notices the changed cancel count before
  // its next piece, and the hold ends early because every writer was cut.
  EXPECT_LT(2000 + rest.size(), total / 2);
  EXPECT_TRUE(NoKeyingLockHeld());
}

TEST_F(ToneTest, AMissingLibraryOrExportIsLoggedAndLeavesNoLockHeld) {
  SerialPty pty, second;
  ASSERT_NO_FATAL_FAILURE(Radio(0, kChannelNq4100PSerial, pty));
  ASSERT_NO_FATAL_FAILURE(Radio(1, kChannelNq4100PSerial, second));
  // A library that loads but lacks the encoder's exports. EncodeDTMF is checked first, so that is
  // the name logged.
  const HMODULE other = LoadLibrary("znv_aes.dll");
  ASSERT_NE(other, nullptr);
  for (HMODULE library : {static_cast<HMODULE>(nullptr), other}) {
    EncoderLibrary = library;
    StartToneThread(Block({.digits = "123", .toneMs = "100", .gapMs = "100"}));
    WaitForToneThreads();
    EXPECT_TRUE(NoKeyingLockHeld());
  }
  EncoderLibrary = encoder_;
  FreeLibrary(other);
  EXPECT_EQ(pty.ReadAll(50), "");
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("Tones not sent: the tone encoder library is not loaded (DTMF \"123\""), std::string::npos);
  EXPECT_NE(log.find("Tones not sent: the tone encoder library has no EncodeDTMF"), std::string::npos);
  EXPECT_EQ(AudioStartTime.load(), 0);
}

TEST_F(ToneTest, AudioOf57SecondsOrMoreIsNeitherWrittenNorStamped) {
  SerialPty pty;
  ASSERT_NO_FATAL_FAILURE(Radio(0, kChannelNq4100PSerial, pty));
  // About 2 x 21 s of pauses and 2 x 21 s of two tones.
  StartToneThread(Block({.digits = ",,,,,,,,,,,,,,,,,,,,1", .toneMs = "100", .gapMs = "100", .frequencyA = "1000",
                         .frequencyB = "2000", .durationA = "10", .durationB = "10", .dtmfTwice = true,
                         .twoToneTwice = true}));
  // The command still goes out, since the length is checked only in SendSamples. About 84 s of
  // audio gives some 87 expected seconds, over the limit of 60.
  EXPECT_EQ(Read(pty, 5), "AUDIO");
  WaitForToneThreads();
  EXPECT_EQ(pty.ReadAll(50), "");
  EXPECT_EQ(AudioStartTime.load(), 0);
  EXPECT_EQ(AudioExpectedSeconds.load(), 0);
  EXPECT_NE(ErrorLog().find("longer than 56 s"), std::string::npos);
  EXPECT_TRUE(NoKeyingLockHeld());
}

TEST_F(ToneTest, AClockSetBackDuringTheAudioDoesNotKeepTheChannelsPastAMinute) {
  SerialPty pty;
  ASSERT_NO_FATAL_FAILURE(Radio(0, kChannelNq4100PSerial, pty));
  const std::string samples = Dtmf(100, 100, 500, "1");
  SetToneWriteObserverForTest([this](uint32_t, const uint8_t*, uint32_t length) {
    // Only the sample write exceeds 5 bytes, and AudioStartTime is stamped just before it. Elapsed
    // time is then about -3,600 s, so IsAudioTransmitting stays 1 and only the count of 122
    // half-second sleeps, 61 s, ends the hold.
    if (length > 5) clock_.SetUtc(kStart - 3600);
  });
  StartToneThread(Block({.digits = "1", .toneMs = "100", .gapMs = "100"}));
  EXPECT_EQ(Read(pty, 5 + samples.size()).size(), 5 + samples.size());
  WaitForToneThreads();
  EXPECT_LE(UnixTimeNow(), kStart - 3600 + 62);
}

TEST_F(ToneTest, WithoutAToneChannelNothingIsWrittenOrStamped) {
  StartToneThread(Block({.digits = "1", .toneMs = "100", .gapMs = "100"}));
  // With no channels neither thread holds a keying lock, so g_encoderMutex alone keeps the two
  // apart in the library.
  StartToneThread(Block({.frequencyA = "1000", .durationA = "1"}));
  WaitForToneThreads();
  EXPECT_TRUE(TakeSeen().empty());
  EXPECT_EQ(AudioStartTime.load(), 0);
}

TEST_F(ToneTest, ShutdownEndsTheRunningThreadsAndRefusesNewOnes) {
  SerialPty pty;
  ASSERT_NO_FATAL_FAILURE(Radio(0, kChannelNq4100PSerial, pty));
  StartToneThread(Block({.frequencyA = "1000", .frequencyB = "2000", .durationA = "10", .durationB = "10"}));
  ASSERT_EQ(Read(pty, 2000).size(), 2000u);
  StopToneThreads();  // the writer is blocked on a full terminal; the stop ends it within a piece
  EXPECT_TRUE(NoKeyingLockHeld());
  // Refused before it is counted as running, so the wait below returns at once.
  StartToneThread(Block({.digits = "1", .toneMs = "100", .gapMs = "100"}));
  WaitForToneThreads();
  pty.ReadAll(50);
  EXPECT_NE(ErrorLog().find("Tones not sent: the station is shutting down"), std::string::npos);
}

TEST_F(ToneTest, APortReopenDuringATransmissionWaitsForItsEnd) {
  testing_support::ScriptedUi ui;
  SerialPty modem;
  ASSERT_NO_FATAL_FAILURE(Radio(0, kChannelModem, modem));
  // About 21 s of audio, more than the terminal takes unread, so the thread is still running when
  // the reopen is asked for.
  const Tones long10s = {.frequencyA = "1000", .frequencyB = "2000", .durationA = "10", .durationB = "10"};
  // Without a transmission the ports reopen at once.
  EXPECT_EQ(OpenChannelPortsAfterTones(1), 1);
  ASSERT_NE(ChannelPort(0), nullptr);

  // During one, the station keeps the port the tone thread writes to (left at
  // 115,200 Bd) until the transmission ends; then the port reopens at its
  // mode's 1,200 Bd, with no error box.
  StartToneThread(Block(long10s));
  ASSERT_EQ(Read(modem, 2000).size(), 2000u);  // the samples are going out
  EXPECT_EQ(OpenChannelPortsAfterTones(1), 0);
  EXPECT_TRUE(IsPortReopenPending());
  ASSERT_NE(ChannelPort(0), nullptr);
  EXPECT_EQ(ChannelPort(0)->BaudRate(), 115200u);
  ChannelPort(0)->CancelOutput();  // ends the transmission
  WaitForToneThreads();
  // Discards the rest of the cut audio; the second transmission must find "AUDIO" as its first
  // five bytes.
  modem.ReadAll(50);
  // Runs the reopen on this thread, which created the window. ThreadEnded posts the message under
  // the mutex the wait needs, so it is already queued here.
  platform::PumpMessages();
  EXPECT_FALSE(IsPortReopenPending());
  ASSERT_NE(ChannelPort(0), nullptr);
  EXPECT_EQ(ChannelPort(0)->BaudRate(), 1200u);
  EXPECT_TRUE(ui.Questions().empty());
  const std::string log = ErrorLog();
  EXPECT_NE(log.find("Channel ports reopen when the running tone transmission ends"), std::string::npos);
  EXPECT_NE(log.find("Channel ports reopened after the tone transmission"), std::string::npos);

  // At shutdown a pending reopen is dropped: the ports close instead.
  StartToneThread(Block(long10s));
  ASSERT_EQ(Read(modem, 5 + 2000).substr(0, 5), "AUDIO");
  EXPECT_EQ(OpenChannelPortsAfterTones(1), 0);
  StopToneThreads();
  platform::PumpMessages();
  EXPECT_FALSE(IsPortReopenPending());
  // A reopen would have set 1,200 Bd again, so the unchanged rate shows that none ran.
  EXPECT_EQ(ChannelPort(0)->BaudRate(), 115200u);
  modem.ReadAll(50);
}

TEST(ToneFieldTest, NumbersAreReadFromTheStartOfTheFieldWithoutTheLocale) {
  struct Case {
    const char* text;
    int32_t integer;
    double number;
  };
  // Parsing stops at the first character that does not fit: "1000,5" gives 1000, and "1e3" gives 1
  // because exponents are not read. A sign without digits is 0.
  for (const Case& c : {Case{"", 0, 0}, Case{"abc", 0, 0}, Case{"100", 100, 100}, Case{"  42ms", 42, 42},
                        Case{"+7", 7, 7}, Case{"-3", -3, -3}, Case{"1.25", 1, 1.25}, Case{".5", 0, 0.5},
                        Case{"7.", 7, 7}, Case{"1000,5", 1000, 1000}, Case{"1e3", 1, 1}, Case{"-", 0, 0},
                        Case{"\t 2.5x", 2, 2.5}}) {
    EXPECT_EQ(ToneFieldInteger(c.text), c.integer) << c.text;
    EXPECT_DOUBLE_EQ(ToneFieldNumber(c.text), c.number) << c.text;
  }
}

}  // namespace
