/*
 * Opens the four family windows over a fixture station and checks what their controls show, what
 * their commands queue and how they close. A test typically edits an RTU's record, sets the global
 * SelectedRtu, opens a window, and then reads the controls or clicks them. Refreshes and deletions
 * are posted, so Pump() has to run before their effect can be checked, while handles are cleared
 * at once by Quit. SelectedRtu, RtuCount, the outgoing queue and the window handle tables are
 * shared globals, so loops over several families close each window before the next case.
 */
#include "station/controllers/ui/status_window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "platform/audio.h"
#include "platform/files.h"
#include "platform/wav.h"
#include "station/activation/function_codes.h"
#include "station/activation/quick_activation.h"
#include "station/activation/ui/function_selection_dialog.h"
#include "station/controllers/siren_controller_formatters.h"
#include "station/controllers/ui/status_window_test_station.h"
#include "station/core/base_record.h"
#include "station/core/event_sounds.h"
#include "station/core/ui/skinned_buttons.h"
#include "station/core/ui/station_windows.h"
#include "station/core/ui/status_list_colors.h"
#include "station/core/ui_strings.h"
#include "station/core/window_text_refreshers.h"
#include "station/shell/ui/system_setup_form.h"
#include "tests/support/marked_language.h"
#include "tests/support/rtu_simulator.h"

namespace status_window_test {
namespace {

std::u16string EditText(status_ui::StatusWindow* w, uint32_t id) {
  auto* e = w->Control<QLineEdit>(static_cast<int>(id));
  return e == nullptr ? u"<none>" : e->text().toStdU16String();
}

class StatusWindowTest : public StatusWindowStation {};

// ---- rows and colours per family ------------------------------------------------------------

struct FamilyCase {
  // One row of the family table: how to open the window, the formatter its list must agree with,
  // and the fixed widths of the first two columns. The third column's width is computed from the
  // list.
  const char* unitType;
  StatusFamily family;
  StatusFormatter formatter;
  int (*open)(HWND);
  const char* title;
  int column0;
  int column1;
  StationWindow slot;     // the shell's slot, which closes the window at minimise and shutdown
  const char16_t* label;  // a row of the fixture record, its value and the value's colour
  const char16_t* value;
  uint32_t colour;
};

// Runs the same formatter the window uses and compares its rows with the list, then checks one
// known row per family, so that an error in the shared path would still show in a literal value
// and colour.
TEST_F(StatusWindowTest, EachFamilyShowsItsFormattersRowsAndHeader) {
  const FamilyCase cases[] = {
      {"KTW-5000", StatusFamily::kController, FormatControllerStatus, ShowControllerStatusWindow,
       "Status Detail for Mechanical Siren", 120, 130, StationWindow::kControllerStatus, u"Power", u"Fail", 0xB22222},
      {"BASE-904", StatusFamily::kBaseUnit, FormatBaseStatus, ShowBaseStatusWindow, "Status Detail Base", 150, 150,
       StationWindow::kBaseStatus, u"Last Comm", u"Pass", 0x49C806},
      {"KTW Repeater", StatusFamily::kRepeater, FormatRepeaterStatus, ShowRepeaterStatusWindow,
       "Status Detail KTW Repeater", 150, 250, StationWindow::kRepeaterStatus,
       u"Power", u"Fail", 0xB22222},
      {"DIV-800", StatusFamily::kDigitalRadio, FormatSatelliteTerminalStatus, ShowSatelliteTerminalStatusWindow,
       "Status Detail DIV-800", 110, 130,
       StationWindow::kSatelliteTerminalStatus, u"Last Comm", u"Pass", 0x49C806},
  };
  for (const FamilyCase& c : cases) {
    SCOPED_TRACE(c.unitType);
    SetUnitType(5, c.unitType);
    // Gives the Power row a failing value, which the controller and repeater cases look for; the
    // other two look at Last Comm instead.
    EditRecord(5, [](RtuRecord& r) { std::strcpy(r.powerText, "Fail"); });
    // Index 4 is RTU 5, the record edited above.
    SelectedRtu = 4;
    ASSERT_EQ(c.open(MainWindow), 1);
    status_ui::StatusWindow* w = Window(c.family);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(StatusWindowHandle(c.family), w->handle());
    EXPECT_EQ(StationWindowHandle(c.slot), w->handle());
    EXPECT_EQ(w->windowTitle().toStdString(), c.title);
    const Rows expected = ExpectedRows(FormatterContent(c.formatter, 5));
    // Two empty lists would compare equal, so the formatter must have produced rows before the
    // comparison means anything.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(w->ListRows(), expected);
    EXPECT_EQ(EditText(w, kEditRtuNumber), u"005");
    QTreeWidget* list = w->List();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->columnCount(), 3);
    EXPECT_EQ(list->columnWidth(0), c.column0);
    EXPECT_EQ(list->columnWidth(1), c.column1);
    // The last column takes what is left of the list less 5 pixels: with columns of 120 and 130, a
    // list 400 wide would leave 145.
    EXPECT_EQ(list->columnWidth(2), list->width() - c.column0 - c.column1 - 5);
    // Each cell draws in the colour of its code in the row's item data: the
    // label black, the value in its status colour.
    bool found = false;
    // Rows are found by label and not by position, and found catches the case where the label is
    // missing and the loop would check nothing.
    for (const auto& [texts, itemData] : w->ListRows()) {
      if (texts[0] != c.label) continue;
      found = true;
      EXPECT_EQ(texts[1], c.value);
      EXPECT_EQ(DrawStatusListColors(itemData, 0).text, 0x000000u);
      EXPECT_EQ(DrawStatusListColors(itemData, 1).text, c.colour);
      EXPECT_EQ(DrawStatusListColors(itemData, 1).background, 0xFFFFFFu);
    }
    EXPECT_TRUE(found);
    // Item data packs one 4-bit colour code per column, column 0 in the lowest bits. For 0x120 the
    // codes are 0, 2 and 1 for columns 0, 1 and 2.
    for (const auto& [texts, itemData] : w->ListRows()) {
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(DrawStatusListColors(itemData, k).text, StatusColourRgb((itemData >> (4 * k)) & 0xF));
      }
    }
    // Quit clears the handle and Pump lets the deletion happen, so the next family starts with no
    // status window open.
    w->Quit();
    Pump();
    EXPECT_EQ(StatusWindowHandle(c.family), nullptr);
    EXPECT_EQ(StationWindowHandle(c.slot), nullptr);
  }
}

// ---- stepping ----------------------------------------------------------------------------------

class SteppingTest : public StatusWindowStation {
 protected:
  // The station is enlarged to 400 RTUs after the base set-up, so that the indexes 299 to 315
  // exist and a step over them is a choice of StepTo and not the end of the range.
  void SetUp() override {
    StatusWindowStation::SetUp();
    FillStation(400);
  }
  // Opens the controller window on a zero-based index. The calls recorded while opening are
  // forgotten, so a test sees just those its own steps cause.
  status_ui::StatusWindow* OpenOn(uint32_t index) {
    SelectedRtu = index;
    EXPECT_EQ(ShowControllerStatusWindow(MainWindow), 1);
    ForgetCalls();
    return Window(StatusFamily::kController);
  }
};

// Stepping up from 298 asks for 299, which becomes 316, shown as RTU 317. Stepping down from there
// asks for 315, which becomes 298, shown as RTU 299.
TEST_F(SteppingTest, WithoutTheExtendedRangeTheGroupAddressesAreJumpedOver) {
  status_ui::StatusWindow* w = OpenOn(298);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->UpDown()->Lower(), 0);
  EXPECT_EQ(w->UpDown()->Upper(), 399);
  EXPECT_EQ(w->UpDown()->Position(), 298);
  w->UpDown()->Step(1);
  EXPECT_EQ(SelectedRtu, 316u);
  // Exactly one selection in the main list: the skipped positions in between must not be selected
  // on the way.
  EXPECT_EQ(Calls("SelectRtuListRow"), (std::vector<std::string>{"SelectRtuListRow(316)"}));
  Pump();  // the refresh the opener posted
  // Both RTUs belong to the same family, so the window is reused and not built again.
  ASSERT_EQ(Window(StatusFamily::kController), w);
  EXPECT_EQ(w->UpDown()->Position(), 316);
  EXPECT_EQ(EditText(w, kEditRtuNumber), u"317");
  w->UpDown()->Step(-1);
  EXPECT_EQ(SelectedRtu, 298u);
  Pump();
  EXPECT_EQ(EditText(w, kEditRtuNumber), u"299");
}

TEST_F(SteppingTest, WithTheExtendedRangeEveryIndexIsShown) {
  // Set before the window opens and steps. With the extended range on, StepTo takes 299 and 300 as
  // they are.
  base_->extendedRange = 1;
  status_ui::StatusWindow* w = OpenOn(298);
  w->UpDown()->Step(1);
  EXPECT_EQ(SelectedRtu, 299u);
  Pump();
  EXPECT_EQ(EditText(w, kEditRtuNumber), u"300");
  w->UpDown()->Step(1);
  EXPECT_EQ(SelectedRtu, 300u);
}

// Three ways of going nowhere: the control stops at its upper limit 399, position 400 is not below
// RtuCount, and position 399 equals the selection. None of them may reselect a row in the main
// list.
TEST_F(SteppingTest, BeyondTheLastRtuOrToTheSameIndexNothingChanges) {
  status_ui::StatusWindow* w = OpenOn(399);
  w->UpDown()->Step(1);
  w->StepTo(400);
  w->StepTo(399);
  // The scroll message carries the position in its high word.
  w->Handle(0x0114, static_cast<WPARAM>(399) << 16, 0);
  EXPECT_EQ(SelectedRtu, 399u);
  EXPECT_TRUE(Calls("SelectRtuListRow").empty());
  EXPECT_EQ(w->UpDown()->Position(), 399);
  // Position 12 in the high word is a real change, which shows that the earlier scroll message was
  // ignored for its value and not for its form.
  w->Handle(0x0114, static_cast<WPARAM>(12) << 16, 0);
  EXPECT_EQ(SelectedRtu, 12u);
}

// RTU 11 is index 10, one step up from index 9. The step goes through OpenStatusWindow, which
// closes the other families' windows before it shows the base unit's.
TEST_F(SteppingTest, SteppingToAnotherFamilysRtuClosesThisWindowAndOpensThatOne) {
  SetUnitType(11, "BASE-911");
  status_ui::StatusWindow* w = OpenOn(9);
  ASSERT_NE(w, nullptr);
  w->UpDown()->Step(1);
  // Lets the closed window be deleted and the new one handle its posted refresh before either is
  // looked at.
  Pump();
  EXPECT_EQ(Window(StatusFamily::kController), nullptr);
  EXPECT_EQ(StatusWindowHandle(StatusFamily::kController), nullptr);
  status_ui::StatusWindow* base = Window(StatusFamily::kBaseUnit);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(EditText(base, kEditRtuNumber), u"011");
}

// ---- one window per family, refresh and close --------------------------------------------

TEST_F(StatusWindowTest, OpeningAnOpenFamilyOnlyFocusesAndRefreshesIt) {
  SelectedRtu = 2;
  ASSERT_EQ(ShowControllerStatusWindow(MainWindow), 1);
  status_ui::StatusWindow* w = Window(StatusFamily::kController);
  // RTU 3 is the selected index 2. The record changes on disk while the window still shows the old
  // number text.
  EditRecord(3, [](RtuRecord& r) { std::strcpy(r.numberText, "077"); });
  ASSERT_EQ(ShowControllerStatusWindow(MainWindow), 1);
  EXPECT_EQ(Window(StatusFamily::kController), w);
  EXPECT_EQ(EditText(w, kEditRtuNumber), u"003");  // the refresh is posted
  Pump();
  EXPECT_EQ(EditText(w, kEditRtuNumber), u"077");
  int windows = 0;
  // Each visible status window adds 1 to the count; other top-level widgets fail the cast and add
  // 0.
  for (QWidget* top : QApplication::topLevelWidgets()) windows += dynamic_cast<status_ui::StatusWindow*>(top) && top->isVisible();
  EXPECT_EQ(windows, 1);
}

// Message 1025 must renew the range as well as the texts, since the number of RTUs can change
// while a window is open.
TEST_F(StatusWindowTest, Message1025RefreshesFromTheRecordAndTheCount) {
  SelectedRtu = 0;
  ASSERT_EQ(ShowBaseStatusWindow(MainWindow), 1);
  status_ui::StatusWindow* w = Window(StatusFamily::kBaseUnit);
  EXPECT_EQ(w->UpDown()->Upper(), 15);
  EditRecord(1, [](RtuRecord& r) { std::strcpy(r.numberText, "042"); });
  // FillStation sets the RTU count itself, so the count of 20 has to be assigned after it. The
  // record is edited once more afterwards, which makes "042" hold whatever the filling wrote.
  FillStation(16);
  EditRecord(1, [](RtuRecord& r) { std::strcpy(r.numberText, "042"); });
  RtuCount = 20;
  NotifyRtuUpdated(nullptr, 1);
  Pump();
  EXPECT_EQ(EditText(w, kEditRtuNumber), u"042");
  // The range ends at RtuCount - 1, so 20 RTUs give an upper limit of 19.
  EXPECT_EQ(w->UpDown()->Upper(), 19);
  EXPECT_EQ(w->ListRows(), ExpectedRows(FormatterContent(FormatBaseStatus, 1)));
}

// The close box takes one step more than the command: WM_CLOSE posts 4030, and that command then
// closes the window. Both routes need Pump() here because the command is posted.
TEST_F(StatusWindowTest, Command4030AndTheCloseBoxCloseTheWindowAndClearItsHandle) {
  for (bool closeBox : {false, true}) {
    SCOPED_TRACE(closeBox);
    ASSERT_EQ(ShowControllerStatusWindow(MainWindow), 1);
    const HWND h = StatusWindowHandle(StatusFamily::kController);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(StationWindowHandle(StationWindow::kControllerStatus), h);
    if (closeBox) {
      Window(StatusFamily::kController)->close();
    } else {
      PostMessage(h, WM_COMMAND, kStatusWindowClose, 0);
    }
    Pump();
    EXPECT_EQ(StatusWindowHandle(StatusFamily::kController), nullptr);
    EXPECT_EQ(StationWindowHandle(StationWindow::kControllerStatus), nullptr);
    EXPECT_EQ(Window(StatusFamily::kController), nullptr);
  }
}

// The shell closes the family windows through both handle tables: the site
// map sends 4030 to each family handle, System Setup's Save to each of the
// shell's window slots. Either closes every open window before it returns.
TEST_F(StatusWindowTest, TheShellsCloseCommandsCloseEveryOpenFamilyWindowAtOnce) {
  const std::pair<StatusFamily, StationWindow> families[] = {
      {StatusFamily::kController, StationWindow::kControllerStatus},
      {StatusFamily::kBaseUnit, StationWindow::kBaseStatus},
      {StatusFamily::kRepeater, StationWindow::kRepeaterStatus},
      {StatusFamily::kDigitalRadio, StationWindow::kSatelliteTerminalStatus},
  };
  for (bool fromSetup : {false, true}) {
    SCOPED_TRACE(fromSetup);
    ASSERT_EQ(ShowControllerStatusWindow(MainWindow), 1);
    ASSERT_EQ(ShowBaseStatusWindow(MainWindow), 1);
    ASSERT_EQ(ShowRepeaterStatusWindow(MainWindow), 1);
    ASSERT_EQ(ShowSatelliteTerminalStatusWindow(MainWindow), 1);
    for (const auto& [family, slot] : families) {
      ASSERT_NE(StatusWindowHandle(family), nullptr);
      // Both tables must hold the same handle, or one of the two close routes below would miss the
      // window.
      ASSERT_EQ(StationWindowHandle(slot), StatusWindowHandle(family));
    }
    if (fromSetup) {
      CloseRecordWindows();
    } else {
      // Walks the whole family enumeration, as a sender that does not know which windows are open
      // would; families without a window have a null handle and are skipped.
      for (uint8_t f = 0; f < static_cast<uint8_t>(StatusFamily::kCount); ++f) {
        if (HWND w = StatusWindowHandle(static_cast<StatusFamily>(f))) {
          // SendMessage runs the command before it returns, and 1 is the answer for a handled
          // command.
          EXPECT_EQ(SendMessage(w, WM_COMMAND, kStatusWindowClose, 0), 1);
        }
      }
    }
    // Checked before Pump(): the handles must be gone as soon as the close call returns, while the
    // widgets may wait for the event loop.
    for (const auto& [family, slot] : families) {
      EXPECT_EQ(StatusWindowHandle(family), nullptr);
      EXPECT_EQ(StationWindowHandle(slot), nullptr);
    }
    Pump();
    for (const auto& [family, slot] : families) EXPECT_EQ(Window(family), nullptr);
  }
}

TEST_F(StatusWindowTest, ActivationStoresTheWindowAsTheActiveModelessWindow) {
  ASSERT_EQ(ShowRepeaterStatusWindow(MainWindow), 1);
  status_ui::StatusWindow* w = Window(StatusFamily::kRepeater);
  // Activates the window through Qt, so the test does not depend on a window manager giving it the
  // focus.
  QApplication::setActiveWindow(w);
  EXPECT_EQ(ActiveModelessWindow, w->handle());
  w->Quit();
  // No Pump() in between: the global must not keep a closed window's handle even until the next
  // event.
  EXPECT_EQ(ActiveModelessWindow, nullptr);
}

// ---- buttons and menu -------------------------------------------------------------------------

class ButtonsTest : public StatusWindowStation {
 protected:
  // Sends sound output to files in a temporary folder, so that a test can count what was played.
  // The alarm is a short WAV of 80 samples at 11,025 Hz, the rate by which AlarmsPlayed recognises
  // it, and the sound settings are pointed at it.
  void SetUp() override {
    StatusWindowStation::SetUp();
    setenv("OSSARY_AUDIO", "file", 1);
    setenv("OSSARY_AUDIO_OUT", sounds_.path().c_str(), 1);
    MediaFolder = media_.path();
    const std::vector<uint8_t> samples(80, 128);
    platform::WavFormat format;
    format.sampleRate = 11025;
    ASSERT_TRUE(platform::WriteWavFile(media_.File("alarm.wav"), format, samples.data(), samples.size()));
    ASSERT_TRUE(platform::WriteIniString("sound", "alarm", media_.File("alarm.wav").c_str(), SoundIniPath()));
    // RTU 5 is the selected unit in all the button tests.
    SelectedRtu = 4;
  }
  // Playback is stopped first, while the output settings still apply. The environment and
  // MediaFolder belong to the whole process and would otherwise carry over into the tests that
  // follow.
  void TearDown() override {
    platform::StopWaveFile();
    unsetenv("OSSARY_AUDIO_OUT");
    unsetenv("OSSARY_AUDIO");
    MediaFolder.clear();
    StatusWindowStation::TearDown();
  }
  // How often the "alarm" sound (the only one at 11,025 Hz) was played.
  size_t AlarmsPlayed() const {
    size_t n = 0;
    // Each playback is expected as a file of its own, so counting the files with the right rate
    // counts the alarms.
    for (const std::string& name : platform::ListFiles(sounds_.path(), "*.wav")) {
      std::string header(platform::kWavHeaderBytes, '\0');
      // The sample rate takes bytes 24 to 27 of a WAV header, so a file with fewer than 28 bytes
      // cannot be judged and is skipped.
      if (platform::ReadAt(sounds_.File(name), 0, header.data(), header.size()) < 28) continue;
      const auto* b = reinterpret_cast<const uint8_t*>(header.data()) + 24;
      // The rate is stored low byte first. 11,025 is 0x2B11, so the bytes are 0x11 and 0x2B, and
      // the lower two of the four are enough. The comparison adds 1 or 0.
      n += (b[0] | (b[1] << 8)) == 11025;
    }
    return n;
  }
  QPushButton* Button(status_ui::StatusWindow* w, int id) { return w->Control<QPushButton>(id); }

  testing_support::TempFolder media_, sounds_;
};

// Covers the edge cases of the name format: "04 --PULSE-X" gives number 04 and caption PULSE, as
// leading dashes are dropped and the next dash ends the name. "05 " gives a number with no
// caption, and functions 2 and 6, which have no name here, give neither.
TEST_F(ButtonsTest, FunctionButtonsAreNumberedAndCaptionedFromTheFunctionNames) {
  SetFunctionName(1, u"01 WAIL");
  SetFunctionName(3, u"03 ALT-WAIL");
  SetFunctionName(4, u"04 --PULSE-X");
  SetFunctionName(5, u"05 ");
  // The controller and the DIV-800 window share the function buttons, so both must label them
  // alike.
  for (auto open : {ShowControllerStatusWindow, ShowSatelliteTerminalStatusWindow}) {
    SetUnitType(5, open == ShowControllerStatusWindow ? "KTW-5000" : "DIV-800");
    ASSERT_EQ(open(MainWindow), 1);
    status_ui::StatusWindow* w =
        Window(open == ShowControllerStatusWindow ? StatusFamily::kController : StatusFamily::kDigitalRadio);
    ASSERT_NE(w, nullptr);
    const std::pair<std::u16string, std::u16string> expected[] = {
        {u"01", u"WAIL"}, {u"", u""}, {u"03", u"ALT"}, {u"04", u"PULSE"}, {u"05", u""}, {u"", u""}};
    for (int n = 1; n <= 6; ++n) {
      // Function n sits on control 4020 + n, that is 4021 to 4026.
      QPushButton* b = Button(w, 4020 + n);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(skin::TextOnPos(b, 6), expected[n - 1].first) << n;
      EXPECT_EQ(skin::GetCaption(b), expected[n - 1].second) << n;
      EXPECT_EQ(skin::TemplateFile(b), templates_.File("blue.3bt"));
    }
    EXPECT_EQ(skin::GetCaption(Button(w, 4036)), u"Quiet Test");
    EXPECT_EQ(skin::GetCaption(Button(w, 4040)), u"Select Function");
    EXPECT_EQ(skin::TemplateFile(Button(w, 4040)), templates_.File("cyan.3bt"));
    w->Quit();
    Pump();
  }
}

// Each button is clicked with no right, with the manual activation right and with the
// administrator right. Without a right the denied box appears and nothing is queued or played;
// with either one the confirmation names the function, one frame goes out and the alarm sounds
// once.
TEST_F(ButtonsTest, ActivationsNeedTheManualActivationOrTheAdministratorRight) {
  SetFunctionName(3, u"03 ALT-WAIL");
  SetFunctionName(5, u"05 ");
  struct Case {
    const char* what;
    int (*open)(HWND);
    StatusFamily family;
    int button;
    uint8_t wire;           // the function as sent (n - 1; 255 Quiet Test, 254 Master Reset)
    const char16_t* named;  // the confirmation's name
    const char16_t* caption;
  };
  // Button 4023 is function 3 and is sent as 2. Function 5 has a number but no name, so the
  // confirmation falls back to "5" without the leading zero. Control 1700 is a button in the
  // repeater window, although the shared header uses that number for its status label by default.
  const Case cases[] = {
      {"function 3", ShowControllerStatusWindow, StatusFamily::kController, 4023, 2, u"ALT", u"Error"},
      {"function 5 unnamed", ShowControllerStatusWindow, StatusFamily::kController, 4025, 4, u"5", u"Error"},
      {"quiet test", ShowControllerStatusWindow, StatusFamily::kController, 4036, 255, u"Quiet Test", u"Error"},
      {"master reset", ShowRepeaterStatusWindow, StatusFamily::kRepeater, 1700, 254, u"Master Reset", u"Warning"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUnitType(5, c.family == StatusFamily::kRepeater ? "KTW Repeater" : "KTW-5000");
    ASSERT_EQ(c.open(MainWindow), 1);
    status_ui::StatusWindow* w = Window(c.family);
    ASSERT_NE(w, nullptr);
    for (int rights = 0; rights < 3; ++rights) {
      GiveRights(rights == 1, rights == 2);
      // Both counts are taken anew in each round, so boxes and sounds of earlier rounds do not
      // matter.
      const size_t asked = ui_.Questions().size();
      const size_t played = AlarmsPlayed();
      // Queued before the click, because the confirmation is asked and answered inside click().
      ui_.Queue(testing_support::ScriptedUi::Answer::Button(IDOK));
      Button(w, c.button)->click();
      const auto questions = ui_.Questions();
      // One box in every round, either the refusal or the confirmation, but not both.
      ASSERT_EQ(questions.size(), asked + 1);
      if (rights == 0) {
        EXPECT_EQ(questions.back().text, u"Access denied!, you do not have rights to access this function");
        EXPECT_EQ(questions.back().caption, c.caption);
        // The mask keeps the icon bits of the message box flags and leaves out the button bits.
        EXPECT_EQ(questions.back().flags & 0xF0, MB_ICONEXCLAMATION);
        EXPECT_EQ(Count(), 0u);
        EXPECT_EQ(AlarmsPlayed(), played);
        ui_.SetDefault({});
        while (ui_.PendingAnswers() > 0) ui_.MessageBox(nullptr, u"", u"", MB_OK);  // drop the unused answer
      } else {
        EXPECT_EQ(questions.back().text, std::u16string(u"About to Activate: ") + c.named);
        // Exactly one frame, with the function code as sent and RTU 5 as its target.
        ASSERT_EQ(Frames(), (std::vector<activation_test::Frame>{{16, c.wire, 5}}));
        EXPECT_EQ(AlarmsPlayed(), played + 1);
        // Empties the queue, since the next round expects either no entry or a single frame and
        // would otherwise still see this one.
        std::memset(&OutgoingQueue, 0, sizeof OutgoingQueue);
      }
    }
    w->Quit();
    Pump();
  }
}

// The first click comes without rights and must end in the denied box. The second has the manual
// activation right and must open the dialog for RTU 5 with no further box.
TEST_F(ButtonsTest, SelectFunctionOpensTheFunctionDialogForTheRtuOnlyWithRights) {
  ASSERT_EQ(ShowControllerStatusWindow(MainWindow), 1);
  status_ui::StatusWindow* w = Window(StatusFamily::kController);
  // Static, so that the lambdas can write to it without a capture; it is reset explicitly because
  // a static keeps its value if the test is repeated.
  static uint32_t shownFor;
  shownFor = 0;
  const auto closeDialog = [] {
    // click() does not return while the modal dialog is open, so the closing step is queued
    // beforehand and runs in the dialog's own event loop.
    QTimer::singleShot(0, [] {
      if (auto* d = dynamic_cast<FunctionSelectionDialog*>(QApplication::activeModalWidget())) {
        shownFor = d->VirtualNumber();
        d->reject();
      }
    });
  };
  Button(w, 4040)->click();
  ASSERT_EQ(ui_.Questions().size(), 1u);
  EXPECT_EQ(ui_.Questions()[0].caption, u"Error");
  GiveRights(true, false);
  closeDialog();
  Button(w, 4040)->click();
  // The dialog gets the RTU number and not the index: index 4 gives 5.
  EXPECT_EQ(shownFor, 5u);
  EXPECT_EQ(ui_.Questions().size(), 1u);
  EXPECT_EQ(AlarmsPlayed(), 0u);  // no sound before the dialog
}

// The shell may close the window (shutdown sends 4030) while Select Function
// runs its own event loop over it: the dialog ends, and the window goes only
// once the command has returned.
TEST_F(ButtonsTest, ClosingTheWindowDuringSelectFunctionEndsTheDialogFirst) {
  GiveRights(true, false);
  ASSERT_EQ(ShowControllerStatusWindow(MainWindow), 1);
  // A QPointer turns null when the window is deleted, so the test can ask about the window
  // afterwards without touching freed memory.
  QPointer<status_ui::StatusWindow> w = Window(StatusFamily::kController);
  const HWND h = w->handle();
  static bool dialogShown, dialogEnded;
  dialogShown = dialogEnded = false;
  // Runs inside the dialog's event loop, with the click and its command still on the stack.
  QTimer::singleShot(0, [h] {
    QPointer<QWidget> dialog = dynamic_cast<FunctionSelectionDialog*>(QApplication::activeModalWidget());
    dialogShown = !dialog.isNull();
    SendMessage(h, WM_COMMAND, kStatusWindowClose, 0);
    // Carries out pending deferred deletions at once, giving a window that was released too early
    // the chance to disappear under its running command.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The dialog may be deleted or merely hidden; the null test comes first because a deleted
    // dialog can no longer be asked.
    dialogEnded = dialog.isNull() || !dialog->isVisible();
  });
  Button(w, 4040)->click();
  EXPECT_TRUE(dialogShown);
  EXPECT_TRUE(dialogEnded);
  // The handle is gone already, so nobody can send to the window, although the object itself may
  // last until the event loop runs below.
  EXPECT_EQ(StatusWindowHandle(StatusFamily::kController), nullptr);
  Pump();
  EXPECT_TRUE(w.isNull());
}

// Polling needs no right: the button and the menu command each queue one entry of kind 12 for RTU
// 5, and no box appears.
TEST_F(ButtonsTest, PollQueuesAPollOfTheSelectedRtuWithoutRights) {
  SetUnitType(5, "BASE-905");
  ASSERT_EQ(ShowBaseStatusWindow(MainWindow), 1);
  status_ui::StatusWindow* w = Window(StatusFamily::kBaseUnit);
  // The base unit window has one button, Poll, and no function buttons.
  EXPECT_EQ(w->findChildren<QPushButton*>().size(), 1);
  EXPECT_EQ(skin::GetCaption(Button(w, 1701)), u"Poll");
  Button(w, 1701)->click();
  w->MenuAction(4029)->trigger();
  ASSERT_EQ(Count(), 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(Entry(i).kind, 12);
    EXPECT_EQ(Entry(i).destination, 5u);
  }
  EXPECT_TRUE(ui_.Questions().empty());
  // Nor does it take the reference window's button commands.
  GiveRights(true, true);
  EXPECT_EQ(w->Handle(WM_COMMAND, 4036, 0), 0);
  EXPECT_EQ(w->Handle(WM_COMMAND, 4021, 0), 0);
  EXPECT_EQ(w->Handle(WM_COMMAND, 1700, 0), 0);
  EXPECT_EQ(Count(), 2u);
  EXPECT_TRUE(ui_.Questions().empty());
  w->Quit();
  Pump();
  SetUnitType(5, "KTW Repeater");
  ASSERT_EQ(ShowRepeaterStatusWindow(MainWindow), 1);
  w = Window(StatusFamily::kRepeater);
  // The repeater window has Poll 1701 and Master Reset 1700.
  EXPECT_EQ(w->findChildren<QPushButton*>().size(), 2);
  EXPECT_EQ(skin::TemplateFile(Button(w, 1701)), templates_.File("blue.3bt"));
  w->Handle(WM_COMMAND, 1701, 0);
  // The two earlier polls are still in the queue, so this one makes three.
  EXPECT_EQ(Count(), 3u);
}

TEST_F(ButtonsTest, MenuCommandsAreRelabelled) {
  ASSERT_EQ(ShowControllerStatusWindow(MainWindow), 1);
  status_ui::StatusWindow* w = Window(StatusFamily::kController);
  EXPECT_EQ(w->MenuAction(4029)->text(), "Poll");
  EXPECT_EQ(w->MenuAction(4051)->text(), "Notepad");
  EXPECT_EQ(w->MenuAction(4030)->text(), "Quit");
  w->MenuAction(4030)->trigger();
  // Triggering Quit runs the command directly, so the handle is cleared without Pump().
  EXPECT_EQ(StatusWindowHandle(StatusFamily::kController), nullptr);
}

// ---- language change -----------------------------------------------------------------------

using testing_support::MarkedText;

TEST_F(StatusWindowTest, ALanguageChangeRenewsTheTextsOfTheOpenWindow) {
  ASSERT_EQ(ShowControllerStatusWindow(MainWindow), 1);
  status_ui::StatusWindow* w = Window(StatusFamily::kController);
  ASSERT_NE(w, nullptr);
  // Confirms the built-in English text first, so that the checks below show a real change.
  EXPECT_EQ(w->Control<QLabel>(status_ui::kSiteLabel)->text(), "Site #");
  // A destructor does the restoring because a failing ASSERT leaves the test function early, and
  // the loaded strings and registered refreshers are global.
  struct Restore {  // the built-in texts for the tests that follow
    ~Restore() {
      ClearWindowTextRefreshers();
      LoadDefaultStrings();
    }
  } restore;
  ASSERT_TRUE(testing_support::WriteMarkedLanguage(program_.path(), DataFolder));
  ASSERT_EQ(LoadStringFile(), 1);
  // The refresher must be registered before RefreshOpenWindowTexts runs, or the open window would
  // not be reached.
  status_ui::RegisterStatusWindowTexts();
  RefreshOpenWindowTexts();

  auto text = [](const QString& q) { return q.toStdU16String(); };
  // The title follows the slot of the window's look, so this check also holds for a family with
  // another title.
  EXPECT_EQ(text(w->windowTitle()), MarkedText(w->look().titleSlot));
  EXPECT_EQ(text(w->Control<QLabel>(status_ui::kSiteLabel)->text()), MarkedText(166));
  EXPECT_EQ(text(w->Control<QLabel>(status_ui::kNameLabel)->text()), MarkedText(85));
  EXPECT_EQ(text(w->Control<QLabel>(status_ui::kAddressLabel)->text()), MarkedText(167));
  EXPECT_EQ(text(w->Control<QLabel>(status_ui::kLegendGreen)->text()), MarkedText(408));
  EXPECT_EQ(text(w->Control<QGroupBox>(status_ui::kActivateGroup)->title()), MarkedText(14));
  EXPECT_EQ(text(w->MenuAction(status_ui::kMenuPoll)->text()), MarkedText(168));
  EXPECT_EQ(text(w->MenuAction(status_ui::kMenuQuit)->text()), MarkedText(6));
  EXPECT_EQ(skin::GetCaption(w->Control<QAbstractButton>(status_ui::kQuietTestButton)), MarkedText(54));
  // This caption is built from two texts, so it must be composed again from the new strings and
  // cannot be a single lookup.
  EXPECT_EQ(skin::GetCaption(w->Control<QAbstractButton>(status_ui::kSelectFunctionButton)),
            MarkedText(144) + u" " + MarkedText(145));
  const QTreeWidgetItem* header = w->List()->headerItem();
  for (int k = 0; k < w->List()->columnCount(); ++k) {
    // The columns' text slots are not spelled out here; it is enough that each header begins with
    // the marked language's prefix.
    EXPECT_TRUE(header->text(k).startsWith('L')) << "column " << k << ": " << header->text(k).toStdString();
  }
}

// ---- notes -------------------------------------------------------------------------------------

TEST_F(StatusWindowTest, NotepadCopiesTheDefaultNotesOnceAndNeverOverwrites) {
  SelectedRtu = 6;
  ASSERT_EQ(ShowControllerStatusWindow(MainWindow), 1);
  status_ui::StatusWindow* w = Window(StatusFamily::kController);
  // Without notepad.dfl no file is made.
  EXPECT_EQ(w->OpenNotes(), program_.File("rtu7.txt"));
  EXPECT_FALSE(platform::FileExists(program_.File("rtu7.txt")));
  ASSERT_TRUE(platform::WriteFileAtomic(program_.File("notepad.dfl"), "Notes:\r\n"));
  w->MenuAction(4051)->trigger();
  std::string text;
  ASSERT_TRUE(platform::ReadWholeFile(program_.File("rtu7.txt"), text));
  EXPECT_EQ(text, "Notes:\r\n");
  // Stands for notes the user has edited: opening them again must not bring the default text back.
  ASSERT_TRUE(platform::WriteFileAtomic(program_.File("rtu7.txt"), "siren rebuilt 2026\r\n"));
  EXPECT_EQ(w->OpenNotes(), program_.File("rtu7.txt"));
  ASSERT_TRUE(platform::ReadWholeFile(program_.File("rtu7.txt"), text));
  EXPECT_EQ(text, "siren rebuilt 2026\r\n");
  EXPECT_TRUE(ui_.Questions().empty());
}

// A shell would break this folder name at the blanks, the semicolon and the ampersand and run the
// part in $( ). The editor must instead receive the whole path unchanged as its first and sole
// argument.
TEST_F(StatusWindowTest, TheEditorGetsTheNotesFileAsOneArgumentWithoutAShell) {
  // A program folder whose name a shell would split and run.
  const std::string folder = program_.File("notes; $(exit 1) & y");
  ASSERT_TRUE(platform::CreateFolder(folder));
  // Notes now belong in the new folder, while the editor script and its output file stay in the
  // outer one.
  platform::SetProgramFolder(folder);
  const std::string editor = program_.File("editor.sh");
  const std::string seen = program_.File("seen.txt");
  ASSERT_TRUE(platform::WriteFileAtomic(editor, "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + seen + "'\n"));
  // The script needs the execute permission to be started as a program.
  ASSERT_EQ(::chmod(editor.c_str(), 0700), 0);
  platform::SetTextEditorCommand(editor);
  SelectedRtu = 11;
  ASSERT_EQ(ShowControllerStatusWindow(MainWindow), 1);
  Window(StatusFamily::kController)->MenuAction(4051)->trigger();
  std::string text;
  // The editor is not waited for, so the test polls. The redirection creates the file before
  // printf fills it, which is why an empty file does not count yet.
  ASSERT_TRUE(testing_support::Eventually([&] { return platform::ReadWholeFile(seen, text) && !text.empty(); }));
  // Index 11 is RTU 12, and the count of 1 shows that the path was not split.
  EXPECT_EQ(text, "1|" + platform::JoinPath(folder, "rtu12.txt"));
}

}  // namespace
}  // namespace status_window_test
