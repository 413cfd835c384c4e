/*
 * Runs the complete window against a prepared station. A test writes the record of RTU 6, selects
 * it, opens the window by its public function and reads the controls by number; later edits to the
 * record reach the window through a reload message. Expected list rows come from a separate run of
 * the formatter, while bars, texts and widths are compared with fixed values. Clicks and menu
 * commands go through the real buttons and actions, and what they send is read back from the
 * outgoing queue.
 */
#include "station/controllers/ui/dunmeric_status_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "station/controllers/decoder_helpers.h"
#include "station/controllers/ui/buss_monitor_dialogs.h"
#include "station/controllers/ui/status_window_test_station.h"
#include "station/controllers/voice_siren_status.h"
#include "station/core/ui/skinned_buttons.h"
#include "station/core/ui/status_list_colors.h"

namespace status_window_test {
namespace {

class DunmericWindowTest : public StatusWindowStation {
 protected:
  static constexpr uint32_t kRtu = 6;

  // A voice siren of the given type with battery, charger and amplifier data.
  void MakeUnit(const char* type, bool dtmf = false) {
    SetUnitType(kRtu, type);
    EditRecord(kRtu, [&](RtuRecord& r) {
      std::strcpy(r.unitTypeCopy, type);
      std::strcpy(r.overallStatusText, "Pass");
      r.optionBits = dtmf ? 1 : 0;
      r.familyStatusWord = 400;  // 13.67 V
      uint8_t* b = RecordBytes(r);
      // Two batteries, with the charge in byte 3 of each block: 76 is expected on bar 32212 and 40
      // on bar 32213, while bar 32214, beyond the count, must be disabled.
      b[kBatteryCountAt] = 2;
      b[kBatteryBlockAt + 3] = 76;
      b[kBatteryBlockAt + kBatteryBlockSize] = 0x80;
      b[kBatteryBlockAt + kBatteryBlockSize + 3] = 40;
      // Amplifiers count from 1 and each gets values of its own, so a swapped row or column shows:
      // k = 3 has "27", "1.3" and, alone of the eight, "Fail".
      for (uint32_t k = 1; k <= 8; ++k) {
        RtuStatusEntry& amp = AmplifierEntry(r, k);
        std::snprintf(AmplifierVoltageText(amp), kAmplifierValueText, "%u", 24 + k);
        std::snprintf(AmplifierCurrentText(amp), kAmplifierValueText, "1.%u", k);
        std::strcpy(amp.text, k == 3 ? "Fail" : "Pass");
      }
    });
    // SelectedRtu counts from 0, the record helpers from 1, so RTU 6 is selected as 5.
    SelectedRtu = kRtu - 1;
  }
  // The cast gives null if the family's window is missing or of another class, so callers check
  // the result before using it.
  status_ui::DunmericStatusWindow* Open() {
    EXPECT_EQ(ShowDunmericStatusWindow(MainWindow), 1);
    return dynamic_cast<status_ui::DunmericStatusWindow*>(Window(StatusFamily::kVoiceSiren));
  }
  // Joins the files of the log folder in whatever order the directory yields them. That is enough
  // to search for a word without knowing the log's file name.
  std::string ErrorLog() {
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(logs_.path())) {
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      all += text.str();
    }
    return all;
  }
};

TEST_F(DunmericWindowTest, ShowsTheFormattersRowsAmplifiersBarsAndTexts) {
  MakeUnit("YD-8");
  status_ui::DunmericStatusWindow* w = Open();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(StatusWindowHandle(StatusFamily::kVoiceSiren), w->handle());
  EXPECT_EQ(w->windowTitle(), "Status Detail for Electronic Siren");
  EXPECT_FALSE(w->windowIcon().isNull());
  // The formatter runs here apart from the window, for the same RTU, to give the rows the window
  // must show. The check for an empty result keeps two empty lists from passing as equal.
  const StatusWindowContent content = FormatterContent(FormatDunmericStatus, kRtu);
  const Rows status = ExpectedRows(content);
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(w->ListRows(), status);
  const Rows amplifiers = ExpectedRows(content, 4, kAmplifierList);
  ASSERT_EQ(amplifiers.size(), 8u);
  EXPECT_EQ(w->ListRows(static_cast<int>(kAmplifierList)), amplifiers);
  // Rows count from 0, so row 2 is amplifier 3: "Fail", with the voltage 24 + 3 = 27.
  EXPECT_EQ(amplifiers[2].first[1], u"Fail");
  EXPECT_EQ(amplifiers[2].first[2], u"27");
  EXPECT_EQ(DrawStatusListColors(amplifiers[2].second, 1).text, 0xB22222u);
  EXPECT_EQ(DrawStatusListColors(amplifiers[0].second, 1).text, 0x49C806u);
  // The list's columns.
  QTreeWidget* list = w->List();
  EXPECT_EQ(list->columnWidth(0), 120);
  EXPECT_EQ(list->columnWidth(1), 130);
  EXPECT_EQ(list->columnWidth(2), list->width() - 255);
  // Bars and value texts.
  EXPECT_EQ(w->Control<QProgressBar>(32211)->value(), 1367);
  EXPECT_EQ(w->Control<QLabel>(1194)->text(), "13.67V");
  EXPECT_EQ(w->Control<QProgressBar>(32212)->value(), 76);
  EXPECT_EQ(w->Control<QProgressBar>(32213)->value(), 40);
  EXPECT_EQ(w->Control<QLabel>(1196)->text(), "40%");
  EXPECT_TRUE(w->Control<QProgressBar>(32213)->isEnabled());
  EXPECT_FALSE(w->Control<QProgressBar>(32214)->isEnabled());
  // 178, 34, 34 is 0xB22222, the same red that the failed amplifier's text has above.
  EXPECT_EQ(w->Control<QProgressBar>(32213)->palette().color(QPalette::Highlight), QColor(178, 34, 34));
  EXPECT_EQ(w->Control<QLabel>(1195)->palette().color(QPalette::WindowText), QColor(46, 65, 233));
  // The static texts.
  EXPECT_EQ(w->Control<QGroupBox>(31074)->title(), "Amplifier");
  EXPECT_EQ(w->Control<QGroupBox>(31077)->title(), "Battery");
  EXPECT_EQ(w->Control<QGroupBox>(31076)->title(), "Activate");
  EXPECT_EQ(w->Control<QLabel>(36034)->text(), "Last Activation");
  EXPECT_EQ(w->Control<QLabel>(1773)->text(), "Built In Test");
  EXPECT_EQ(w->Control<QLabel>(1795)->text(), "Voltage");
  EXPECT_EQ(w->Control<QLabel>(1798)->text(), "State of Charge 4");
  EXPECT_EQ(skin::GetCaption(w->Control<QPushButton>(1133)), u"Quiet Test");
  EXPECT_EQ(skin::GetCaption(w->Control<QPushButton>(1148)), u"Select Function");
  // The menu: Poll, Notepad, the two monitors, Quit.
  std::vector<QString> menu;
  for (QAction* a : w->findChild<QMenuBar*>("172")->actions()) menu.push_back(a->text());
  EXPECT_EQ(menu, (std::vector<QString>{"Poll", "Notepad", "Battery Buss Monitor", "Charger Buss Monitor", "Quit"}));
}

TEST_F(DunmericWindowTest, TheAmplifierListHasTwoColumnsForADtmfTwoWayUnitElseFour) {
  // The second argument sets optionBits to 1, which the rules turn into two columns.
  MakeUnit("YD-8", true);
  status_ui::DunmericStatusWindow* w = Open();
  ASSERT_NE(w, nullptr);
  QTreeWidget* amps = w->List(static_cast<int>(kAmplifierList));
  ASSERT_EQ(amps->columnCount(), 2);
  EXPECT_EQ(amps->columnWidth(0), 75);
  EXPECT_EQ(amps->columnWidth(1), amps->width() - 80);
  // Row 1 is amplifier 2. Its voltage 24 + 2 = 26 and current "1.2" are in the record all along,
  // but appear only in the four-column check below.
  EXPECT_EQ(w->ListRows(static_cast<int>(kAmplifierList))[1].first, (std::vector<std::u16string>{u"02", u"Pass"}));
  EXPECT_EQ(amps->topLevelItem(1)->textAlignment(0), int(Qt::AlignCenter));

  // Stepping to the same RTU without the flag (a refresh) shows all four columns.
  EditRecord(kRtu, [](RtuRecord& r) { r.optionBits = 0; });
  // An edited record is not seen until the window reads it again, which the reload message causes.
  // The list pointer taken before stays in use, so the refresh must change the columns of the same
  // widget and not build a new one.
  w->Handle(kStatusWindowReload, 0, 0);
  ASSERT_EQ(amps->columnCount(), 4);
  EXPECT_EQ(amps->columnWidth(2), 75);
  EXPECT_EQ(amps->columnWidth(3), amps->width() - 230);
  EXPECT_EQ(w->ListRows(static_cast<int>(kAmplifierList))[1].first,
            (std::vector<std::u16string>{u"02", u"Pass", u"26", u"1.2"}));
}

TEST_F(DunmericWindowTest, AYdntBHasTheShortScaleAndTheAmbientLevel) {
  const struct {
    const char* type;
    int high;
    bool ambient;
    const char* level;
  } cases[] = {{"YDNT-B", 1500, true, "62 dB"}, {"YD-8", 3500, false, "00 dB"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    MakeUnit(c.type);
    // Both types get the same 62, so the "00 dB" of the YD-8 comes from its type and not from
    // missing data.
    EditRecord(kRtu, [](RtuRecord& r) { r.statusBytes[0] = 62; });
    status_ui::DunmericStatusWindow* w = Open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Control<QProgressBar>(32211)->maximum(), c.high);
    EXPECT_EQ(w->Control<QProgressBar>(1787)->minimum(), 40);
    EXPECT_EQ(w->Control<QProgressBar>(1787)->maximum(), 80);
    for (int id : {36043, 1787, 32215, 32216, 1791}) EXPECT_EQ(w->Control<QWidget>(id)->isEnabled(), c.ambient) << id;
    EXPECT_EQ(w->Control<QLabel>(1791)->text().toStdString(), c.level);
    if (c.ambient) {
      EXPECT_EQ(w->Control<QProgressBar>(1787)->value(), 62);
    } else {
      EXPECT_LT(w->Control<QProgressBar>(1787)->value(), 40);  // empty
    }
    // Quit gives up the window, but the object is deleted only when events are processed; Pump
    // does that before the next case opens a window of its own.
    w->Quit();
    Pump();
  }
}

TEST_F(DunmericWindowTest, TheMonitorCommandsFollowTheUnitsFlagsAndOpenTheirDialogs) {
  MakeUnit("YD-8");
  status_ui::DunmericStatusWindow* w = Open();
  ASSERT_NE(w, nullptr);
  // MakeUnit sets no battery or charger flags, so both commands start disabled.
  EXPECT_FALSE(w->MenuAction(36144)->isEnabled());
  EXPECT_FALSE(w->MenuAction(36145)->isEnabled());
  EditRecord(kRtu, [](RtuRecord& r) {
    r.lithiumBatteryFlags = 0x03;
    r.solarChargerFlags = 0x01;
  });
  w->Handle(kStatusWindowReload, 0, 0);
  EXPECT_TRUE(w->MenuAction(36144)->isEnabled());
  EXPECT_TRUE(w->MenuAction(36145)->isEnabled());

  std::vector<std::string> opened;
  // The menu command does not return until its dialog ends, so the step that closes the dialog has
  // to be queued first. The zero timer fires inside the dialog's own event loop, where the dialog
  // is the active modal widget.
  auto closeNext = [&opened] {
    QTimer::singleShot(0, [&opened] {
      auto* dialog = dynamic_cast<BussMonitorDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      opened.push_back(dialog->windowTitle().toStdString());
      opened.push_back(std::to_string(dialog->List()->columnCount()));
      dialog->QuitButton()->click();
    });
  };
  closeNext();
  w->MenuAction(36144)->trigger();
  closeNext();
  w->MenuAction(36145)->trigger();
  // Each dialog adds its title and then its column count, so the four entries also prove that both
  // opened, in this order.
  EXPECT_EQ(opened, (std::vector<std::string>{"Battery Buss Monitor", "3", "Charger Buss Monitor", "2"}));
  EXPECT_EQ(Window(StatusFamily::kVoiceSiren), w);  // the window stays open
}

// The shell may close the window (shutdown sends 4030) while a Buss Monitor
// runs its own event loop over it: the dialog ends, and the window goes only
// once the menu command has returned.
TEST_F(DunmericWindowTest, TheRtuListsConfigureCommandClosesIt) {
  // A QPointer becomes null when its object is destroyed, so the deletion can be checked without
  // touching a freed window.
  QPointer<status_ui::DunmericStatusWindow> w = Open();
  ASSERT_FALSE(w.isNull());
  EXPECT_EQ(SendMessage(w->handle(), WM_COMMAND, kVoiceSirenConfigure, 0), 1);
  // The handle is released at once, while the object lives on until Pump; the two checks keep
  // these stages apart.
  EXPECT_EQ(StatusWindowHandle(StatusFamily::kVoiceSiren), nullptr);
  Pump();
  EXPECT_TRUE(w.isNull());
}

TEST_F(DunmericWindowTest, ClosingTheWindowDuringABussMonitorEndsTheDialogFirst) {
  MakeUnit("YD-8");
  EditRecord(kRtu, [](RtuRecord& r) {
    r.lithiumBatteryFlags = 0x03;
    r.solarChargerFlags = 0x03;
  });
  for (int command : {36144, 36145}) {
    SCOPED_TRACE(command);
    QPointer<status_ui::DunmericStatusWindow> w = Open();
    ASSERT_FALSE(w.isNull());
    const HWND h = w->handle();
    // Statics can be used in the lambda without a capture. They keep their values between passes,
    // so each pass has to reset them.
    static bool dialogShown, dialogEnded;
    dialogShown = dialogEnded = false;
    QTimer::singleShot(0, [h] {
      // Held in a QPointer because the deletions forced below may destroy the dialog before it is
      // looked at again.
      QPointer<QWidget> dialog = dynamic_cast<BussMonitorDialog*>(QApplication::activeModalWidget());
      dialogShown = !dialog.isNull();
      SendMessage(h, WM_COMMAND, kStatusWindowClose, 0);
      // Delivers pending deletions while the menu command is still on the stack, the moment at
      // which deleting the window too early would do harm.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      dialogEnded = dialog.isNull() || !dialog->isVisible();
    });
    w->MenuAction(command)->trigger();
    EXPECT_TRUE(dialogShown);
    EXPECT_TRUE(dialogEnded);
    EXPECT_EQ(StatusWindowHandle(StatusFamily::kVoiceSiren), nullptr);
    Pump();
    EXPECT_TRUE(w.isNull());
  }
}

TEST_F(DunmericWindowTest, FunctionButtonsAreCaptionedFromTheNamesAndNeedARight) {
  // The names are set before the window opens, because the captions are made from them when it
  // refreshes.
  SetFunctionName(1, u"01 WAIL");
  SetFunctionName(3, u"03 ALT-WAIL");
  SetFunctionName(7, u"07");
  MakeUnit("YD-8");
  status_ui::DunmericStatusWindow* w = Open();
  ASSERT_NE(w, nullptr);
  const auto& buttons = w->DunmericFunctionButtons();
  ASSERT_EQ(buttons.size(), 7u);
  // The numbers have gaps, so a button's function follows from its place in the list: 1130 is
  // fourth and stands for function 4.
  const int ids[] = {1115, 1116, 1117, 1130, 1131, 1132, 1167};
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(buttons[i]->objectName().toInt(), ids[i]);
  // A name is split for display: "03 ALT-WAIL" gives the caption "ALT" and the number "03" at
  // position 6, while "07" has a number only and leaves the caption empty.
  EXPECT_EQ(skin::GetCaption(buttons[2]), u"ALT");
  EXPECT_EQ(skin::TextOnPos(buttons[2], 6), u"03");
  EXPECT_EQ(skin::GetCaption(buttons[6]), u"");
  EXPECT_EQ(skin::TextOnPos(buttons[6], 6), u"07");

  // Without the right, a click must put nothing in the queue and show a single message.
  GiveRights(false, false);
  buttons[2]->click();
  EXPECT_EQ(Count(), 0u);
  ASSERT_EQ(ui_.Questions().size(), 1u);
  EXPECT_EQ(ui_.Questions()[0].text, u"Access denied!, you do not have rights to access this function");
  EXPECT_EQ(ui_.Questions()[0].caption, u"Error");

  // With the right: the confirmation names the function by the caption, or
  // by its number when the caption is empty; Quiet Test sends function 52.
  const struct {
    QAbstractButton* button;
    const char16_t* named;
    uint8_t wire;  // as sent: n - 1, 255 for Quiet Test
  } cases[] = {{buttons[2], u"ALT", 2},
               {buttons[6], u"7", 6},
               {w->Control<QPushButton>(1133), u"Quiet Test", 255}};
  GiveRights(true, false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wire);
    // The click asks for confirmation before it returns, so the answer must be waiting beforehand.
    ui_.Queue(testing_support::ScriptedUi::Answer::Button(IDOK));
    c.button->click();
    EXPECT_EQ(ui_.Questions().back().text, std::u16string(u"About to Activate: ") + c.named);
    EXPECT_EQ(Frames(), (std::vector<activation_test::Frame>{{16, c.wire, kRtu}}));
    // Emptied after each case, so that the next comparison finds one frame only, its own.
    std::memset(&OutgoingQueue, 0, sizeof OutgoingQueue);
  }
}

TEST_F(DunmericWindowTest, ARecordThatCannotBeReadIsLoggedAndTheWindowOpens) {
  // The index lies beyond the file's records, and RtuCount is raised to one above it so that the
  // selection still lies within the count. The read is then what fails.
  SelectedRtu = kRtus + 3;  // past the end of rtu.dat
  RtuCount = kRtus + 4;
  status_ui::DunmericStatusWindow* w = Open();
  ASSERT_NE(w, nullptr);
  const std::string log = ErrorLog();
  // Both the message and the source name given to LogError must appear in the log.
  EXPECT_NE(log.find("File error"), std::string::npos) << log;
  EXPECT_NE(log.find("statusyd"), std::string::npos) << log;
}

// The picture of the documentation: OSSARY_DOC_SCREENSHOTS names a folder.
TEST_F(DunmericWindowTest, DrawsOffscreen) {
  SetFunctionName(1, u"01 WAIL");
  SetFunctionName(2, u"02 YELP");
  SetFunctionName(3, u"03 ALT-WAIL");
  SetFunctionName(4, u"04 PULSE");
  SetFunctionName(5, u"05 FIRE");
  SetFunctionName(6, u"06 ALERT");
  SetFunctionName(7, u"07 ATTACK");
  MakeUnit("YD-8");
  EditRecord(kRtu, [](RtuRecord& r) {
    std::strcpy(r.stationName, "Harbour Point");
    std::strcpy(r.stationAddress, "12 Quay Road");
    r.lithiumBatteryFlags = 1;
  });
  status_ui::DunmericStatusWindow* w = Open();
  ASSERT_NE(w, nullptr);
  // grab draws the widget into a pixmap, so no visible screen is needed.
  const QPixmap picture = w->grab();
  EXPECT_FALSE(picture.isNull());
  // The picture is saved only when the variable is set. The folder must exist already, since
  // QPixmap::save does not create it, and a failed save fails the test.
  if (const char* folder = std::getenv("OSSARY_DOC_SCREENSHOTS")) {
    EXPECT_TRUE(picture.save(QString::fromUtf8(folder) + "/status-112.png"));
  }
}

}  // namespace
}  // namespace status_window_test
