/*
 * Drives the IO Board dialog through its own controls and compares what the widgets show, what the
 * settings file holds and what the board driver is sent. A test writes settings or leaves the file
 * missing, opens the dialog, clicks, and then reads the file, the driver's record and the board
 * globals back. The fixture installs a factory whose drivers all record into one Board that it
 * owns, so the record outlives closing and reopening the board. Message boxes take their answers
 * from a queue, and the relay test runs on a fake clock.
 */
#include "station/integrations/ui/io_board_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/messages.h"
#include "station/activation/activation_record.h"
#include "station/core/station_globals.h"
#include "station/core/test_station.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/integrations/io_board.h"
#include "tests/support/fake_clock.h"
#include "tests/support/message_pump.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace io_board_dialog;
using testing_support::ScriptedUi;

// A board that records the relay states it is sent.
struct Board {
  // One entry for each SetOutput call, holding the first eight of the sixteen output bytes, so an
  // entry compares directly with an eight-element vector.
  std::vector<std::vector<uint8_t>> writes;
  int opens = 0;
};

class RecordingDriver final : public IoBoardDriver {
 public:
  // Keeps a reference only: the Board must outlive every driver the factory makes, which TearDown
  // sees to.
  explicit RecordingDriver(Board& board) : board_(board) {}
  bool Open(const IoBoardSettings&) override {
    ++board_.opens;
    return true;
  }
  void Close() override {}
  int32_t Read(uint8_t* inputs) override {
    *inputs = 0;
    return 0;
  }
  void SetOutput(uint32_t, const uint8_t outputs[16]) override { board_.writes.emplace_back(outputs, outputs + 8); }
  void AllOff() override {}
  std::string Name() const override { return "SIM"; }
  bool PolledByTimer() const override { return true; }

 private:
  Board& board_;
};

class IoBoardDialogTest : public StationTest {
 protected:
  // The Qt application has to exist before a widget is built, and the factory has to be in place
  // before a board is opened.
  void SetUp() override {
    StationTest::SetUp();
    EnsureQtApplication();
    LoadDefaultStrings();
    platform::SetUiThread();
    ResetIoBoardState();
    SetIoBoardDriverFactory([this](uint32_t) { return std::make_unique<RecordingDriver>(board_); });
    std::memset(&HotKeyTable[0], 0, 2 * sizeof(ActivationRecord));
    // Copies the letters without their terminator: "Flood" is 5 UTF-16 units, 10 bytes, and "Fire"
    // 4 units, 8 bytes. The zeroing above supplies the end of both names.
    std::memcpy(HotKeyTable[0].name, u"Flood", 10);
    std::memcpy(HotKeyTable[1].name, u"Fire", 8);
  }
  // Order matters: the dialog goes first, then the board and its state, while board_ still exists
  // for the driver to write to. The factory captures this fixture, so it is cleared before the
  // fixture ends.
  void TearDown() override {
    dialog_.reset();
    OpenIoBoard(0);
    ResetIoBoardState();
    SetIoBoardDriverFactory(nullptr);
    std::memset(&HotKeyTable[0], 0, 2 * sizeof(ActivationRecord));
    StationTest::TearDown();
  }
  // On a second call the new dialog is built before the old one is destroyed, so for a moment both
  // exist.
  IoBoardDialog& Open() {
    dialog_ = std::make_unique<IoBoardDialog>();
    return *dialog_;
  }
  // Looks the control up in the dialog opened last. Open() must have run; an unknown id or the
  // wrong widget type gives null.
  template <typename T>
  T* C(int id) const {
    return dialog_->Control<T>(id);
  }
  // Works for push buttons, radio buttons and check boxes alike. The slots run inside click(), so
  // their effect can be checked on the next line; a disabled button ignores it.
  void Click(int id) { C<QAbstractButton>(id)->click(); }

  ScriptedUi ui_;
  Board board_;
  std::unique_ptr<IoBoardDialog> dialog_;
};

TEST_F(IoBoardDialogTest, ShowsTheStoredSettings) {
  IoBoardSettings s{};
  s.kind = kIoBoardX432;
  std::snprintf(s.address, sizeof s.address, "192.168.1.20:502");
  s.inputHotKeys[0] = 2;
  s.relayHotKeys[3] = 1;
  s.relayDurations[3] = 65535;
  s.cancelLivePaOnOpening = 1;
  ASSERT_TRUE(WriteIoBoardSettings(s));
  IoBoardDialog& d = Open();
  EXPECT_EQ(d.windowTitle(), "IO Board");
  EXPECT_TRUE(C<QRadioButton>(kX432)->isChecked());
  EXPECT_TRUE(C<QLineEdit>(kAddress)->isEnabled());
  EXPECT_EQ(C<QLineEdit>(kAddress)->text(), "192.168.1.20:502");
  EXPECT_FALSE(C<QLabel>(kPicture)->pixmap().isNull());
  QComboBox* input1 = C<QComboBox>(kInputLists[0]);
  // "Disabled" plus 50 hot keys make 51 rows, so the row number equals the stored hot key number:
  // the stored 2 selects row 2 and 0 means disabled.
  ASSERT_EQ(input1->count(), 51);
  EXPECT_EQ(input1->itemText(0), "Disabled");
  EXPECT_EQ(input1->itemText(1), "Hotkey 01: Flood");
  EXPECT_EQ(input1->itemText(50), "Hotkey 50: ");
  EXPECT_EQ(input1->currentIndex(), 2);
  EXPECT_EQ(C<QComboBox>(kRelayLists[3])->currentIndex(), 1);
  EXPECT_EQ(C<QLineEdit>(kDurations[3])->text(), "65535");
  EXPECT_FALSE(C<QCheckBox>(kSupervision)->isChecked());
  EXPECT_TRUE(C<QCheckBox>(kCancelLivePa)->isChecked());
  // The dialog is never shown here, so isVisible() would be false for all its children;
  // isVisibleTo() tells whether the control would appear with the dialog.
  EXPECT_FALSE(C<QPushButton>(kRelayTest)->isVisibleTo(&d));
  // Another kind greys the address but keeps its text.
  Click(kPcie1760);
  EXPECT_FALSE(C<QLineEdit>(kAddress)->isEnabled());
  EXPECT_EQ(C<QLineEdit>(kAddress)->text(), "192.168.1.20:502");
  Click(kDisabled);
  EXPECT_FALSE(C<QLabel>(kPicture)->isVisibleTo(&d));
}

// No settings are written first, so the values come from the defaults: no board, no hot key,
// duration 0.
TEST_F(IoBoardDialogTest, MissingFileShowsTheDefaults) {
  Open();
  EXPECT_TRUE(C<QRadioButton>(kDisabled)->isChecked());
  EXPECT_FALSE(C<QLineEdit>(kAddress)->isEnabled());
  EXPECT_EQ(C<QComboBox>(kInputLists[7])->currentIndex(), 0);
  EXPECT_EQ(C<QLineEdit>(kDurations[0])->text(), "0");
}

TEST_F(IoBoardDialogTest, SupervisionTakesInputAndRelayEight) {
  IoBoardSettings s{};
  s.inputHotKeys[7] = 5;
  s.relayHotKeys[7] = 6;
  ASSERT_TRUE(WriteIoBoardSettings(s));
  Open();
  EXPECT_EQ(C<QComboBox>(kInputLists[7])->currentIndex(), 5);
  // Ticking the box greys the eighth input, relay and duration. The 5 and 6 loaded above must then
  // be saved as 0.
  Click(kSupervision);
  EXPECT_FALSE(C<QComboBox>(kInputLists[7])->isEnabled());
  EXPECT_FALSE(C<QComboBox>(kRelayLists[7])->isEnabled());
  EXPECT_FALSE(C<QLineEdit>(kDurations[7])->isEnabled());
  Click(kMeasurementComputing);
  Click(kSave);
  const IoBoardSettings back = ReadIoBoardSettings();
  EXPECT_EQ(back.kind, kIoBoardMeasurementComputing);
  EXPECT_EQ(back.supervision, 1u);
  EXPECT_EQ(back.inputHotKeys[7], 0);
  EXPECT_EQ(back.relayHotKeys[7], 0);
  // Saving reopened the board with the new settings.
  EXPECT_EQ(IoBoardPresent, 1);
  // The test itself never opens a board, so the single open counted here comes from Save.
  EXPECT_EQ(board_.opens, 1);
  Open();  // a new dialog shows the stored state
  EXPECT_TRUE(C<QCheckBox>(kSupervision)->isChecked());
  EXPECT_FALSE(C<QComboBox>(kInputLists[7])->isEnabled());
}

TEST_F(IoBoardDialogTest, SaveSwitchesRelaysOffAndStoresEveryField) {
  IoBoardSettings s{};
  s.kind = kIoBoardMeasurementComputing;
  ASSERT_TRUE(WriteIoBoardSettings(s));
  OpenIoBoard(1);
  // Relay index 2, counted from zero, is switched on so that the later all-zero state proves it
  // was switched off. The record is then cleared to count only what the dialog sends.
  IoBoardSetOutput(2, 1);
  board_.writes.clear();
  Open();
  C<QComboBox>(kRelayLists[2])->setCurrentIndex(2);
  C<QLineEdit>(kDurations[2])->setText("65535");
  // An emptied duration is accepted and comes back from the file as 0.
  C<QLineEdit>(kDurations[5])->setText("");
  C<QComboBox>(kInputLists[0])->setCurrentIndex(1);
  Click(kAutoCancel);
  Click(kX432);
  C<QLineEdit>(kAddress)->setText("10.1.2.3:5020");
  Click(kSave);
  // Relays 1..8 off with the old settings, before the close.
  ASSERT_GE(board_.writes.size(), 8u);
  // One write goes out for each relay, so the state after all eight are off is the eighth entry,
  // index 7.
  EXPECT_EQ(board_.writes[7], std::vector<uint8_t>(8, 0));
  const IoBoardSettings back = ReadIoBoardSettings();
  EXPECT_EQ(back.kind, kIoBoardX432);
  EXPECT_STREQ(back.address, "10.1.2.3:5020");
  EXPECT_EQ(back.relayHotKeys[2], 2);
  EXPECT_EQ(back.relayDurations[2], 65535);
  EXPECT_EQ(back.relayDurations[5], 0);
  EXPECT_EQ(back.inputHotKeys[0], 1);
  EXPECT_EQ(back.autoCancelOnHotKey, 1);
  EXPECT_EQ(dialog_->result(), 1);
}

// 65536 is one above the largest duration. Save must stop at the message before it touches
// anything: no settings file appears and no relay is written.
TEST_F(IoBoardDialogTest, ADurationAboveTheRangeIsRefused) {
  Open();
  C<QLineEdit>(kDurations[1])->setText("65536");
  Click(kSave);
  ASSERT_EQ(ui_.Questions().size(), 1u);
  EXPECT_EQ(ui_.Questions()[0].text, u"Duration (0 - 65535 seconds)");
  EXPECT_FALSE(platform::FileExists(IoBoardSettingsPath()));
  EXPECT_TRUE(board_.writes.empty());
}

TEST_F(IoBoardDialogTest, QuitAnsweredOkLeavesTheFileAndTheBoard) {
  IoBoardSettings s{};
  s.kind = kIoBoardMeasurementComputing;
  ASSERT_TRUE(WriteIoBoardSettings(s));
  OpenIoBoard(1);
  board_.writes.clear();
  const std::string before = Contents("ioboard.dat1");
  Open();
  Click(kDisabled);
  // The answer is queued before the click because the click does not return until the message box
  // has been answered.
  ui_.Queue(ScriptedUi::Answer::Button(IDCANCEL));
  Click(kQuit);
  EXPECT_EQ(ui_.Questions().back().text, u"Changes will not be saved");
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  Click(kQuit);
  EXPECT_EQ(dialog_->result(), 0);
  EXPECT_EQ(Contents("ioboard.dat1"), before);
  EXPECT_EQ(IoBoardPresent, 1);
  EXPECT_TRUE(board_.writes.empty());
}

TEST_F(IoBoardDialogTest, SaveWithNoBoardLeavesItClosed) {
  IoBoardSettings s{};
  s.kind = kIoBoardMeasurementComputing;
  ASSERT_TRUE(WriteIoBoardSettings(s));
  // A board is opened first, so the final check shows that Save closed it and did not merely leave
  // it absent.
  OpenIoBoard(1);
  Open();
  Click(kDisabled);
  Click(kSave);
  EXPECT_EQ(ReadIoBoardSettings().kind, kIoBoardNone);
  EXPECT_EQ(IoBoardPresent, 0);
}

// The relay test on the fake clock: 8.2 s of one-shot steps with the dialog
// disabled, then the relays as they were.
TEST_F(IoBoardDialogTest, RelayTestRunsFromTimersAndRestoresTheRelays) {
  // Set up before the dialog starts its timers, so that the steps follow this clock and not real
  // time.
  testing_support::FakeClock clock;
  IoBoardSettings s{};
  s.kind = kIoBoardMeasurementComputing;
  ASSERT_TRUE(WriteIoBoardSettings(s));
  OpenIoBoard(1);
  // Relay index 4 is the one state that must be back at the end; the other seven are off.
  IoBoardSetOutput(4, 1);
  board_.writes.clear();
  IoBoardDialog& d = Open();
  ui_.Queue(ScriptedUi::Answer::Button(IDCANCEL));
  d.RelayTest();
  EXPECT_EQ(ui_.Questions()[0].text, u"This option will close all relays on the IO Board");
  EXPECT_TRUE(board_.writes.empty());
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  d.RelayTest();
  EXPECT_TRUE(d.RelayTestRunning());
  EXPECT_FALSE(d.isEnabled());
  EXPECT_EQ(board_.writes.size(), 8u);  // all off at once
  testing_support::AdvanceAndPump(clock, 100);
  EXPECT_EQ(IoOutputStates[0], 1);
  // One opening step, 80 switching steps and one restoring step, each followed by 100 ms, make
  // 8200 ms. 8100 ms have passed after this call, so only the last wait remains.
  testing_support::AdvanceAndPump(clock, 8000);
  EXPECT_TRUE(d.RelayTestRunning());  // the last 100 ms wait
  testing_support::AdvanceAndPump(clock, 100);
  EXPECT_FALSE(d.RelayTestRunning());
  EXPECT_TRUE(d.isEnabled());
  // 8 off, 5 x 16 steps, 8 back.
  EXPECT_EQ(board_.writes.size(), 8u + 80u + 8u);
  std::vector<uint8_t> restored(8, 0);
  restored[4] = 1;
  EXPECT_EQ(board_.writes.back(), restored);
  // Entries 0 to 7 are the opening offs and 8 to 15 switch the relays on one by one, so entry 15
  // is the first with all eight on.
  EXPECT_EQ(board_.writes[8 + 7], std::vector<uint8_t>(8, 1));  // all eight on at the top of a round
}

// The picture of the documentation: into $OSSARY_SCREENSHOTS when set
// (docs/screenshots/io_board_dialog.png), else a temporary folder.
TEST_F(IoBoardDialogTest, RendersTheDialog) {
  IoBoardSettings s{};
  s.kind = kIoBoardX432;
  std::snprintf(s.address, sizeof s.address, "192.168.1.20:502");
  s.inputHotKeys[0] = 1;
  s.inputHotKeys[1] = 2;
  s.relayHotKeys[0] = 1;
  s.relayDurations[0] = 60;
  s.relayHotKeys[1] = 2;
  s.relayDurations[1] = 300;
  s.supervision = 1;
  s.cancelLivePaOnOpening = 1;
  ASSERT_TRUE(WriteIoBoardSettings(s));
  IoBoardDialog& d = Open();
  d.show();
  // Lets the pending show and layout events run, so that the grab below catches the finished
  // dialog.
  QCoreApplication::processEvents();
  const char* env = std::getenv("OSSARY_SCREENSHOTS");
  // Deletes its folder only when it leaves scope, so the picture's size can still be checked
  // below.
  testing_support::TempFolder out;
  const std::string folder = env != nullptr && *env != '\0' ? std::string(env) : out.path();
  const std::string png = folder + "/io_board_dialog.png";
  ASSERT_TRUE(d.grab().save(QString::fromStdString(png)));
  EXPECT_GT(platform::FileSize(png), 0);
  d.hide();
}

}  // namespace
