/*
 * Checks both windows by calling their methods on dialogs that are mostly never run modally, on
 * top of the fake station of ActivationStation. Answers to confirmation boxes must be queued
 * before the call that asks, and settings saved before the dialog is built, because its
 * constructor reads them again. Results are read from the queued frames, the shared record, the
 * published handles and the dialog's own accessors.
 */
#include "station/activation/ui/manual_activation_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QTabBar>
#include <QTimer>
#include <cstring>

#include "platform/text.h"
#include "station/activation/activation_test_station.h"
#include "station/activation/composer.h"
#include "station/activation/function_codes.h"
#include "station/activation/ui/manual_activation.h"
#include "station/core/ui/station_windows.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/link/command_log.h"
#include "station/link/neighbour_services.h"

namespace activation_test {
namespace {

using Answer = testing_support::ScriptedUi::Answer;

// Adds a Qt application and one named function to the activation station, and a helper that fills
// in the function page.
class ManualActivationTest : public ActivationStation {
 protected:
  void SetUp() override {
    // Qt needs its application object before the first widget is made.
    EnsureQtApplication();
    ActivationStation::SetUp();
    // Names are stored from index 0 and codes start at 1, so entry 4 names code 5.
    platform::CopyU16(base_->functionNames[4], 512, u"05 Wail");
    SaveSettings();
  }
  // Chooses the function entry with the code and puts RTU 3 in the destinations.
  static void Compose(ManualActivationDialog& dialog, uint8_t code) {
    // The entry is looked up by code, so a code that isn't offered gives -1 and leaves nothing
    // chosen.
    FunctionPage* page = dialog.Pages().function;
    page->Functions()->setCurrentIndex(page->Functions()->findData(code));
    // Rows count from 0, so row 2 is RTU 3.
    page->Individual()->item(2)->setSelected(true);
    page->Add();
  }
};

TEST_F(ManualActivationTest, OpeningRegistersTheWindowAndClearsTheWorkingRecord) {
  // Filled with a nonzero pattern, so the zero function code seen below can only come from the
  // opening.
  std::memset(&ManualActivationRecord, 0x11, sizeof ManualActivationRecord);
  {
    ManualActivationDialog dialog;
    const HWND h = dialog.WindowHandle();
    EXPECT_EQ(ManualActivationWindow, h);
    EXPECT_EQ(StationWindowHandle(StationWindow::kManualActivation), h);
    EXPECT_EQ(LinkWindowHandle(LinkWindow::kManualActivation), h);
    EXPECT_EQ(ManualActivationRecord.function, 0);
    EXPECT_EQ(dialog.Tabs()->count(), 2);  // Function, Display: never Mass Notification
    EXPECT_EQ(dialog.windowTitle(), "Manual Activation");
    EXPECT_FALSE(dialog.VoiceSet());
    EXPECT_EQ(dialog.Countdown(), 0u);
    // A second request brings this one back instead of opening another.
    ShowManualActivation(nullptr);
    // The call above returned at once because a window was already open; otherwise it would have
    // waited in exec.
    EXPECT_EQ(ManualActivationWindow, h);
    // Quit must withdraw the handles itself, while the dialog object still exists.
    dialog.Quit();
    EXPECT_EQ(ManualActivationWindow, nullptr);
    EXPECT_EQ(LinkWindowHandle(LinkWindow::kManualActivation), nullptr);
  }
  // The unit type is changed before the second dialog is built, since the picture set is chosen in
  // the constructor.
  SetUnitType(2, "YDNT-B");
  ManualActivationDialog voice;
  EXPECT_TRUE(voice.VoiceSet());
}

TEST_F(ManualActivationTest, SendActivatesBlinksForTheDurationAndListsTheCommandLines) {
  // Code 5 gets a duration of 15, which becomes the countdown expected below.
  SetTiming(5, 15, 0);
  SaveSettings();
  ManualActivationDialog dialog;
  Compose(dialog, 5);
  ui_.Queue(Answer::Button(IDOK));
  dialog.Send();
  // One frame only, to RTU 3, the single destination Compose added.
  EXPECT_EQ(Frames(), (std::vector<Frame>{{16, 4, 3}}));
  EXPECT_EQ(ActivationName(ManualActivationRecord), u"05 Wail");
  EXPECT_EQ(ManualActivationRecord.hotKey, 0);
  EXPECT_EQ(dialog.Countdown(), 15u);
  EXPECT_EQ(dialog.StatusText()->text(), "Activating 05 Wail");
  // The command log's lines reach the Send Status list, each selected.
  AppendProgressLine(LinkWindow::kManualActivation, u"003 Wail Sent");
  ASSERT_GE(dialog.SendStatus()->count(), 1);
  EXPECT_EQ(dialog.SendStatus()->currentItem()->text(), "003 Wail Sent");
  // The picture blinks for 14 seconds; the 15th clears the status text.
  std::vector<bool> pictures;
  // These ticks take the countdown from 15 to 1. The picture starts idle, so odd ticks show active
  // and the 14th is idle again.
  for (int s = 0; s < 14; ++s) {
    dialog.Tick();
    pictures.push_back(dialog.ShowsActivePicture());
  }
  EXPECT_EQ(pictures, (std::vector<bool>{true, false, true, false, true, false, true, false, true, false, true,
                                         false, true, false}));
  EXPECT_EQ(dialog.StatusText()->text(), "Activating 05 Wail");
  dialog.Tick();
  EXPECT_EQ(dialog.Countdown(), 0u);
  EXPECT_TRUE(dialog.StatusText()->text().isEmpty());
  EXPECT_FALSE(dialog.ShowsActivePicture());
}

TEST_F(ManualActivationTest, TheEmptyEntrySendsCodeZeroUnderABlankName) {
  ManualActivationDialog dialog;
  Compose(dialog, 0);
  // A default answer covers however many questions the send asks, where Queue covers one.
  ui_.SetDefault(Answer::Button(IDOK));
  dialog.Send();
  // The name is a single space, not an empty text.
  EXPECT_EQ(ActivationName(ManualActivationRecord), u" ");
  EXPECT_EQ(ManualActivationRecord.function, 0);
}

TEST_F(ManualActivationTest, LivePaGoesToThePublicAddressDialogOnAServerOnly) {
  {
    ManualActivationDialog dialog;
    Compose(dialog, kCodeLivePa);
    dialog.Send();
    // The record already carries its name when it is handed over, so the name must be set before
    // the Live PA branch.
    EXPECT_EQ(Calls("OpenPublicAddressDialog"), (std::vector<std::string>{"OpenPublicAddressDialog(Live PA)"}));
    dialog.Quit();
  }
  // Forgets the call just checked, so the last expectation covers the client part alone.
  ForgetCalls();
  // Set before the dialog is built, because the function list is filled then.
  IsClientStation = 1;
  ManualActivationDialog dialog;
  EXPECT_EQ(dialog.Pages().function->Functions()->findData(kCodeLivePa), -1);  // a client offers no Live PA
  Compose(dialog, 5);
  ui_.SetDefault(Answer::Button(IDCANCEL));
  dialog.Send();
  EXPECT_TRUE(Calls("OpenPublicAddressDialog").empty());
}

TEST_F(ManualActivationTest, CancelAllConfirmsAndCancelsAtTheAllCall) {
  ManualActivationDialog dialog;
  const uint8_t data[] = {3, 1, 5, 0};
  // Puts a frame that is not an activation in the queue, for Cancel All to drop.
  ASSERT_EQ(SendRtuData(12, data, 4, 0, nullptr), 1);
  ui_.Queue(Answer::Button(IDCANCEL));
  dialog.CancelAll();
  EXPECT_EQ(Count(), 0u);  // declined: the queued data frame is still dropped
  ui_.Queue(Answer::Button(IDOK));
  // A running repeat, so that the 0 expected below shows the cancel stopped it.
  RepeatActivation.secondsLeft = 50;
  dialog.CancelAll();
  EXPECT_EQ(Frames(), (std::vector<Frame>{{16, 253, GroupAddressBase}}));
  EXPECT_EQ(RepeatActivation.secondsLeft, 0);
  EXPECT_TRUE(dialog.StatusText()->text().isEmpty());
}

TEST_F(ManualActivationTest, CancelAllDuringTheBlinkShowsTheIdlePicture) {
  SetTiming(5, 15, 0);
  SaveSettings();
  ManualActivationDialog dialog;
  Compose(dialog, 5);
  ui_.Queue(Answer::Button(IDOK));
  dialog.Send();
  // One tick, from 15 to 14, leaves the active picture showing, the state Cancel All has to undo.
  dialog.Tick();
  ASSERT_TRUE(dialog.ShowsActivePicture());
  ui_.Queue(Answer::Button(IDOK));
  dialog.CancelAll();
  EXPECT_EQ(dialog.Countdown(), 0u);
  EXPECT_FALSE(dialog.ShowsActivePicture());
  // With the countdown at 0 a further tick must not start the blinking again.
  dialog.Tick();
  EXPECT_FALSE(dialog.ShowsActivePicture());
}

TEST_F(ManualActivationTest, TheHousekeepingTickAndTheCloseReachTheWindowByItsHandle) {
  SetTiming(5, 4, 0);
  SaveSettings();
  ManualActivationDialog dialog;
  Compose(dialog, 5);
  ui_.Queue(Answer::Button(IDOK));
  dialog.Send();
  ASSERT_EQ(dialog.Countdown(), 4u);
  // Posted to the handle, not called directly, so this covers the way from the message queue
  // through Handle to Tick.
  PostMessage(dialog.WindowHandle(), WM_TIMER, 0, 0);
  platform::PumpMessages();
  EXPECT_EQ(dialog.Countdown(), 3u);
  PostMessage(dialog.WindowHandle(), WM_CLOSE, 0, 0);
  platform::PumpMessages();
  // The dialog object is still alive here, so the cleared handle comes from Quit and not from the
  // destructor.
  EXPECT_EQ(ManualActivationWindow, nullptr);
}

// ---- Select Site(s) ----

TEST_F(ManualActivationTest, SelectSitesStaysOpenWithoutALineAndQuitEndsWithZero) {
  ActivationRecord caller{};
  SelectSitesDialog dialog(&caller);
  EXPECT_EQ(dialog.windowTitle(), "Select Sites to Activate");
  EXPECT_EQ(dialog.Picker()->Individual()->count(), 16);
  EXPECT_EQ(dialog.Picker()->Destinations()->count(), 0);
  // With no destination the send is refused with a message. The result is still the initial 0, and
  // the same dialog is used for the next try.
  dialog.Send();
  EXPECT_EQ(dialog.result(), 0);
  ASSERT_EQ(ui_.Questions().size(), 1u);
  EXPECT_EQ(ui_.Questions()[0].text, u"No site(s) selected");
  base_->voiceRepeater = 1;
  dialog.Picker()->AddAll();
  dialog.Send();
  EXPECT_EQ(dialog.result(), 1);
  // Adding all sites reaches the caller's record as one all-call destination.
  EXPECT_EQ(caller.destinations[0].kind, kDestinationAllCall);
}

TEST_F(ManualActivationTest, SelectSitesProcEndsWithTheDialogsResult) {
  // Queued before the call because exec blocks; the timer fires inside the dialog's own event loop
  // and rejects it there.
  QTimer::singleShot(0, [] {
    if (auto* d = dynamic_cast<SelectSitesDialog*>(QApplication::activeModalWidget())) d->reject();
  });
  EXPECT_EQ(SelectSitesDialogProc(nullptr, nullptr), 0);
}

}  // namespace
}  // namespace activation_test
