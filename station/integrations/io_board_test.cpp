/*
 * Runs the I/O board code against a simulated board on a fake clock. A typical test fills
 * settings_, calls Open, sets board_.inputs and moves time on with Polls; the timer poll then
 * reads the inputs through SimDriver, and the window made in SetUp hands input messages to
 * HandleIoBoardInputs. Results are read back as beep tones, recorded calls, relay states and the
 * board's globals. Those globals outlive a test, so SetUp and TearDown both reset them.
 */
#include "station/integrations/io_board.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/beep.h"
#include "platform/messages.h"
#include "station/activation/activation_record.h"
#include "station/activation/recording_publishers_test_support.h"
#include "tests/support/call_recorder.h"
#include "station/core/station_globals.h"
#include "station/core/test_station.h"
#include "station/core/ui_strings.h"
#include "station/logs/io_board_services.h"
#include "tests/support/fake_clock.h"
#include "tests/support/message_pump.h"

namespace {

// A board whose inputs the test sets; it records the outputs it is sent.
struct SimBoard {
  uint8_t inputs = 0;
  // Zero is a good read; a nonzero value, such as the 7 used below, makes the poll fail the board.
  int32_t readStatus = 0;
  bool opens = true;
  std::vector<std::vector<uint8_t>> writes;
  int allOff = 0;
};

// Holds its board by reference. The factory gives the driver away, so the state has to live in the
// fixture for a test to change inputs and read writes afterwards.
class SimDriver final : public IoBoardDriver {
 public:
  explicit SimDriver(SimBoard& board) : board_(board) {}
  bool Open(const IoBoardSettings&) override { return board_.opens; }
  void Close() override {}
  int32_t Read(uint8_t* inputs) override {
    *inputs = board_.inputs;
    return board_.readStatus;
  }
  // The range ends at outputs + 8, so only the first 8 of the 16 output bytes are kept.
  void SetOutput(uint32_t, const uint8_t outputs[16]) override { board_.writes.emplace_back(outputs, outputs + 8); }
  void AllOff() override { ++board_.allOff; }
  std::string Name() const override { return "SIM-24"; }
  bool PolledByTimer() const override { return true; }

 private:
  SimBoard& board_;
};

class IoBoardTest : public StationTest {
 protected:
  void SetUp() override {
    StationTest::SetUp();
    LoadDefaultStrings();
    SetCallRecording(true);
    SetPublicAddressOpener(&activation_test::RecordingPublicAddressOpener);  // the hot key's PA window
    ResetIoBoardState();
    // Input changes arrive as window messages, so they are acted on only when the message queue is
    // pumped, which Polls does.
    window_ = platform::CreateWindowHandle([](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg == kIoBoardInputMessageId) HandleIoBoardInputs(static_cast<uint8_t>(w), static_cast<uint32_t>(l));
      return 0;
    });
    MainWindow = window_;
    SetIoBoardDriverFactory([this](uint32_t) { return std::make_unique<SimDriver>(board_); });
    platform::SetBeepHook([this](uint32_t hz, uint32_t) { tones_.push_back(hz); });
    std::memset(&HotKeyTable[0], 0, sizeof(ActivationRecord));
    HotKeyTable[0].function = ':';
    // Six bytes are two UTF-16 characters and their terminator.
    std::memcpy(HotKeyTable[0].name, u"PA", 6);
    settings_.kind = kIoBoardMeasurementComputing;  // polled by timer 13 on the fake clock
    // Hot key numbers count from 1: the value 1 means HotKeyTable[0], the PA entry filled above.
    settings_.inputHotKeys[0] = 1;
    settings_.inputHotKeys[1] = 60;  // no hot key: tones only
  }
  // Closes the board first, while board_, the window and the hooks that its driver and messages
  // use still exist. The hooks capture this fixture, so they must be gone before it is destroyed.
  void TearDown() override {
    OpenIoBoard(0);
    ResetIoBoardState();
    SetIoBoardDriverFactory(nullptr);
    platform::SetBeepHook(nullptr);
    std::memset(&HotKeyTable[0], 0, sizeof(ActivationRecord));
    MainWindow = nullptr;
    platform::DestroyWindowHandle(window_);
    SetPublicAddressOpener(nullptr);
    SetCallRecording(false);
    StationTest::TearDown();
  }
  // A failed write leaves only this helper, not the test, and the board then stays unopened.
  void Open() {
    ASSERT_TRUE(WriteIoBoardSettings(settings_));
    OpenIoBoard(1);
  }
  // One poll is 500 ms of fake time, so Polls(3) is 1.5 s.
  void Polls(int n) { testing_support::AdvanceAndPump(clock_, static_cast<uint64_t>(n) * 500); }
  // Matches by prefix, so a name without its argument counts calls with any argument. Taking the
  // calls also empties the record: each count covers only what happened since the previous one.
  int Count(const std::string& call) {
    int n = 0;
    for (const std::string& c : TakeTestCalls()) n += c.rfind(call, 0) == 0 ? 1 : 0;
    return n;
  }

  testing_support::FakeClock clock_;
  HWND window_ = nullptr;
  SimBoard board_;
  IoBoardSettings settings_{};
  std::vector<uint32_t> tones_;
};

TEST_F(IoBoardTest, ThirdPollActsOnceAndShorterChangesAreIgnored) {
  Open();
  ASSERT_EQ(IoBoardPresent, 1);
  EXPECT_STREQ(IoBoardName, "SIM-24");
  EXPECT_EQ(board_.allOff, 1);
  board_.inputs = 0x01;
  // Two polls are one short of the three that make a change count, so neither this closing nor the
  // return to 0 may sound a tone.
  Polls(2);
  board_.inputs = 0;
  Polls(3);
  EXPECT_TRUE(tones_.empty());
  board_.inputs = 0x01;
  Polls(2);
  EXPECT_EQ(Count("OpenPublicAddressDialog"), 0);
  Polls(1);
  EXPECT_EQ(Count("OpenPublicAddressDialog(PA)"), 1);
  Polls(5);
  EXPECT_EQ(Count("OpenPublicAddressDialog"), 0);
  board_.inputs = 0;
  Polls(3);
  // Closing sounds 1000 Hz and opening 500 Hz, each once, although the input stayed closed for
  // eight polls.
  EXPECT_EQ(tones_, (std::vector<uint32_t>{1000, 500}));
}

HWND g_paWindow = nullptr;
// A plain function without captures, which is why the window it returns is kept in a global.
HWND PaWindow() { return g_paWindow; }

TEST_F(IoBoardTest, LivePaInputOpensTheDialogAndItsOpeningClosesIt) {
  settings_.cancelLivePaOnOpening = 1;
  int closes = 0;
  g_paWindow = platform::CreateWindowHandle([&closes](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == WM_CLOSE) ++closes;
    return 0;
  });
  // Static because the board code is given the address of the table, not a copy made here.
  static const IoBoardUiHooks hooks{PaWindow};
  SetIoBoardUiHooks(&hooks);
  Open();
  board_.inputs = 0x01;
  Polls(3);
  EXPECT_EQ(Count("OpenPublicAddressDialog(PA)"), 1);
  board_.inputs = 0;
  Polls(3);
  // Delivers whatever is still queued for the PA window before the closes are counted.
  platform::PumpMessages();
  EXPECT_EQ(closes, 1);
  SetIoBoardUiHooks(nullptr);
  platform::DestroyWindowHandle(g_paWindow);
  g_paWindow = nullptr;
}

TEST_F(IoBoardTest, InputsClosedAtOpenTriggerNothing) {
  // Set before Open, so both inputs belong to the starting state and are not changes.
  board_.inputs = 0x03;
  Open();
  Polls(10);
  EXPECT_TRUE(tones_.empty());
  board_.inputs = 0x01;  // input 2 opens: the 500 Hz tone, no hot key
  Polls(3);
  EXPECT_EQ(tones_, (std::vector<uint32_t>{500}));
}

TEST_F(IoBoardTest, RelayDurationOnTheClockAndAutoCancel) {
  settings_.relayHotKeys[0] = 4;
  settings_.relayDurations[0] = 10;
  settings_.relayHotKeys[1] = 5;
  settings_.relayDurations[1] = 10;
  settings_.autoCancelOnHotKey = 1;
  Open();
  DriveHotkeyRelays(4);  // as the activation calls it, through the logs' table
  EXPECT_EQ(IoOutputStates[0], 1);
  IoBoardHotkeyRelays(5);  // auto cancel switches relay 1 off
  EXPECT_EQ(IoOutputStates[0], 0);
  EXPECT_EQ(IoOutputStates[1], 1);
  Polls(20);  // 10 s: not more than 10 whole seconds yet
  EXPECT_EQ(IoOutputStates[1], 1);
  // Now 23 polls or 11.5 s have passed, so 11 whole seconds exceed the duration of 10.
  Polls(3);
  EXPECT_EQ(IoOutputStates[1], 0);
}

TEST_F(IoBoardTest, SupervisionFailsAtThe21stPollAndPasses) {
  settings_.supervision = 1;
  Open();
  EXPECT_TRUE(IoBoardSupervisionOn());
  // Twenty polls without the loop answering are still accepted; the next one, at 10.5 s, is the
  // failure.
  Polls(20);
  EXPECT_EQ(IoBoardFailed, 0);
  Polls(1);
  EXPECT_EQ(IoBoardFailed, 1);
  // Relay 8 wired back to input 8 from now on.
  for (int i = 0; i < 40 && IoBoardFailed != 0; ++i) {
    // Index 7 and bit 0x80 are both number 8. The input follows the relay state left by the
    // previous poll, and the limit of 40 polls turns a missing recovery into a failed check, not
    // an endless loop.
    board_.inputs = IoOutputStates[7] != 0 ? 0x80 : 0;
    Polls(1);
  }
  EXPECT_EQ(IoBoardFailed, 0);
  EXPECT_TRUE(tones_.empty());  // input 8 is the loop's, no tone
}

TEST_F(IoBoardTest, ReadFailureClosesTheBoardAndAlarmResetClearsTheLatch) {
  Open();
  board_.readStatus = 7;
  Polls(1);
  EXPECT_EQ(IoBoardFailed, 1);
  EXPECT_EQ(IoBoardPresent, 0);
  EXPECT_FALSE(IoBoardIsOpen());
  IoBoardSetOutput(2, 1);  // no board: only recorded
  EXPECT_EQ(IoOutputStates[2], 1);
  // Clears the failure flag only; nothing here opens the board again.
  IoBoardClearFailedLatch();
  EXPECT_EQ(IoBoardFailed, 0);
}

TEST_F(IoBoardTest, MissingBoardIsNotPresent) {
  board_.opens = false;
  Open();
  EXPECT_EQ(IoBoardPresent, 0);
  // With no open board the relay call must not reach the driver.
  IoBoardHotkeyRelays(1);
  EXPECT_TRUE(board_.writes.empty());
}

TEST_F(IoBoardTest, SettingsRecordRoundTrips) {
  // The largest 16-bit value would come back changed if the record kept it in a narrower or signed
  // field.
  settings_.relayDurations[7] = 65535;
  std::snprintf(settings_.address, sizeof settings_.address, "192.168.1.20:502");
  ASSERT_TRUE(WriteIoBoardSettings(settings_));
  const IoBoardSettings back = ReadIoBoardSettings();
  EXPECT_EQ(back.relayDurations[7], 65535);
  EXPECT_STREQ(back.address, "192.168.1.20:502");
}

}  // namespace
