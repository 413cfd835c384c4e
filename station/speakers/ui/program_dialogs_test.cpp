/*
 * Runs the Program window and its two parameter dialogs against a simulated station, with no
 * operator present. The fixture writes an ini file and function names first, then a test picks the
 * unit type, builds the window and works its controls by numeric id. Message boxes take answers
 * queued in ui_, and a nested dialog is worked by a callback given to WhenModalOpen; both must be
 * in place before the call that opens the box or dialog. The link's kProgramEntry handle is state
 * shared with the station, so several tests check that it is set while the window lives and
 * cleared afterwards.
 */
#include "station/speakers/ui/program_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "station/activation/ui/modal_answers_test_support.h"
#include "station/core/station_globals.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/speakers/program_test_station.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_folder.h"

namespace speakers_test {
namespace {

using activation_test::WhenModalOpen;
using testing_support::ScriptedUi;

// GoogleTest builds a new fixture object for each test, so queued answers and the temporary folder
// do not carry over from one test to the next.
class ProgramDialogTest : public ProgramStation {
 protected:
  static constexpr uint32_t kUnit = 4;
  void SetUp() override {
    // Qt needs its application object before the first widget is built.
    EnsureQtApplication();
    ProgramStation::SetUp();
    const char16_t* names[] = {u"01 WAIL-3 MIN", u"02 TORNADO", u"03 FIRE", u"04 TEST-QUIET", u"05 ALL CLEAR"};
    for (size_t i = 0; i < 5; ++i) {
      std::u16string n(names[i]);
      // Copies the characters without a terminator, two bytes each; the rest of the name's slot
      // keeps what it held before.
      std::memcpy(base_->functionNames[i], n.data(), n.size() * 2);
    }
    // Describes codes 1 to 3 with three, two and one commands. The tests below count on this: code
    // 1 lists Wail, Delay-180 and Cancel.
    ASSERT_TRUE(platform::WriteFileAtomic(
        RtuIniPath(),
        Utf16File("[RTU 004]\r\nName=North\r\n"
                  "Code01_Opcode01=02\r\nCode01_String01=Wail\r\nCode01_Opcode02=18\r\nCode01_String02=Delay-180\r\n"
                  "Code01_Opcode03=12\r\nCode01_String03=Cancel\r\n"
                  "Code02_Opcode01=09\r\nCode02_String01=Digital Voice-17\r\nCode02_Opcode02=19\r\n"
                  "Code02_String02=Relay 1 Cycle-5,5,60\r\n"
                  "Code03_Opcode01=05\r\nCode03_String01=Steady\r\n"
                  "input1=1\r\ninput_mode1=1\r\ninput2=3\r\n")));
  }
  void TearDown() override {
    // Clears the shared handle even when a test stopped early, before the base class takes the
    // station down.
    SetLinkWindowHandle(LinkWindow::kProgramEntry, nullptr);
    ProgramStation::TearDown();
  }
  template <typename W>
  static W* Find(QWidget* dialog, int id) {
    // Gives null when the window has no such control of type W, which the template check on field
    // 5010 uses. Elsewhere the result is dereferenced at once, so a wrong id ends the test run.
    return dialog->findChild<W*>(QString::number(id));
  }
  static std::vector<QString> Items(QListWidget* list) {
    std::vector<QString> out;
    for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text());
    return out;
  }
  std::string ShotFolder() {
    const char* env = std::getenv("OSSARY_SCREENSHOTS");
    // A non-empty variable sends the pictures to a folder that outlives the test; unset or empty
    // falls back to the temporary one.
    return env != nullptr && *env != '\0' ? std::string(env) : shots_.path();
  }

  ScriptedUi ui_;
  testing_support::TempFolder shots_;
};

TEST_F(ProgramDialogTest, OpensForTheUnitWithItsControls) {
  struct Case {
    const char* type;
    int templateId;
    int spinMax;
    bool inputs;
    int commands;
  } cases[] = {{"Orvalent-NX400", 32151, 49, true, 30}, {"Orvalent-NX", 32151, 199, false, 29},
               {"LN300", 32208, 49, true, 39}, {"Orvalent-PA", 32151, 49, false, 28}};
  for (const Case& c : cases) {
    // The type has to be set before the window is built, since the constructor chooses template
    // and limits by it.
    SetUnitType(kUnit, c.type);
    OrvalentFunctionsDialog d(kUnit);
    ASSERT_TRUE(d.opened());
    EXPECT_EQ(d.templateId(), c.templateId) << c.type;
    EXPECT_EQ(LinkWindowHandle(LinkWindow::kProgramEntry), d.handle());
    EXPECT_EQ(ProgramWindowRtu(), kUnit);
    EXPECT_EQ(Find<QSpinBox>(&d, 1447)->maximum(), c.spinMax) << c.type;
    EXPECT_EQ(Find<QGroupBox>(&d, 36046)->isEnabled(), c.inputs) << c.type;
    EXPECT_EQ(Find<QListWidget>(&d, 5014)->count(), c.commands) << c.type;
    EXPECT_EQ(Find<QLineEdit>(&d, 5010) != nullptr, c.templateId == 32208);
    // Five names are set, but the box lists three entries, as many as the ini file has codes.
    EXPECT_EQ(Find<QComboBox>(&d, 1656)->count(), 3);
    // The stored name is "01 WAIL-3 MIN"; the part from the dash on is not shown.
    EXPECT_EQ(Find<QComboBox>(&d, 1656)->itemText(0), QStringLiteral("01 WAIL"));
    EXPECT_EQ(Items(Find<QListWidget>(&d, 5013)),
              (std::vector<QString>{QStringLiteral("Wail"), QStringLiteral("Delay-180"), QStringLiteral("Cancel")}));
    // The ini file has input1=1 for every type, yet the box is checked only where the unit's
    // inputs are enabled. The mode below is shown either way.
    EXPECT_EQ(Find<QCheckBox>(&d, 1361)->isChecked(), c.inputs);
    EXPECT_EQ(Find<QComboBox>(&d, 1648)->currentIndex(), 1);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Program"));
  }
  // Each window went out of scope at the end of its pass, so its destructor must have released
  // both the handle and the RTU number.
  EXPECT_EQ(LinkWindowHandle(LinkWindow::kProgramEntry), nullptr);
  EXPECT_EQ(ProgramWindowRtu(), 0u);
}

TEST_F(ProgramDialogTest, CloseAsksBeforeDroppingTheEdits) {
  SetUnitType(kUnit, "Orvalent-PA");
  OrvalentFunctionsDialog d(kUnit);
  d.show();
  // The first try answers Cancel, and the window must stay open and registered. The second goes
  // through WM_CLOSE with OK, so both ways of closing are shown to ask.
  ui_.Queue(ScriptedUi::Answer::Button(IDCANCEL));
  d.close();
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(ui_.Questions().back().text, u"Changes will not be saved");
  EXPECT_EQ(LinkWindowHandle(LinkWindow::kProgramEntry), d.handle());
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  SendMessage(d.handle(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(LinkWindowHandle(LinkWindow::kProgramEntry), nullptr);
  EXPECT_EQ(platform::FileSize(RtuIniPath()) > 0, true);
}

TEST_F(ProgramDialogTest, RelayTimingKeepsValuesInRange) {
  struct Case {
    bool wide;
    const char* total;
    const char* kept;
  } cases[] = {{true, "65535", "65535"}, {true, "65536", "6553"}, {false, "255", "255"}, {false, "256", "25"}};
  // Types the total digit by digit, as an operator would. For "65536" the field accepts 6, 65, 655
  // and 6553, then refuses the fifth digit and keeps 6553; for "256" with the narrow limit it
  // keeps 25.
  for (const Case& c : cases) {
    RelayTimingDialog d(c.wide);
    d.edit(0)->setText("3");
    d.edit(0)->setText("30");
    d.edit(0)->setText("300");  // above 255: the previous text comes back
    EXPECT_EQ(d.edit(0)->text(), QStringLiteral("30"));
    for (const char* step : {"2", "25", c.total[2] != '\0' ? "" : nullptr}) {
      if (step != nullptr && *step != '\0') d.edit(2)->setText(step);
    }
    std::string typed;
    for (const char* p = c.total; *p != '\0'; ++p) {
      typed.push_back(*p);
      d.edit(2)->setText(QString::fromStdString(typed));
    }
    EXPECT_EQ(d.edit(2)->text(), QString::fromLatin1(c.kept)) << c.total;
  }
}

TEST_F(ProgramDialogTest, HoldOffAcceptsZeroToThirty) {
  HoldOffDialog d;
  EXPECT_EQ(d.seconds()->text(), QStringLiteral("10"));
  // 31 is the first value above the range and 0 its lowest, so both ends of the rule are touched.
  // The refused try leaves the dialog usable for the second.
  d.seconds()->setText("31");
  EXPECT_FALSE(d.Accept());
  EXPECT_EQ(ui_.Questions().back().text, u"Invalid Value");
  d.seconds()->setText("0");
  d.ChooseSend(true);
  EXPECT_TRUE(d.Accept());
  EXPECT_EQ(d.setting.seconds, 0);
  EXPECT_EQ(d.setting.action, u'S');
}

TEST_F(ProgramDialogTest, AddingARelayCycleAsksItsTimes) {
  SetUnitType(kUnit, "Orvalent-NX400");
  OrvalentFunctionsDialog d(kUnit);
  QListWidget* offered = Find<QListWidget>(&d, 5014);
  // The row is looked up by its text because the list of offered commands differs between unit
  // types.
  for (int i = 0; i < offered->count(); ++i) {
    if (offered->item(i)->text() == QStringLiteral("Relay 1 Cycle")) offered->setCurrentRow(i);
  }
  // Must be armed before Command, which does not return until the nested dialog has closed.
  WhenModalOpen<RelayTimingDialog>([](RelayTimingDialog& r) {
    r.edit(0)->setText("5");
    r.edit(1)->setText("5");
    r.edit(2)->setText("60");
    r.Accept();
  });
  d.Command(31159);
  EXPECT_EQ(Items(Find<QListWidget>(&d, 5013)).back(), QStringLiteral("Relay 1 Cycle-5,5,60"));
  // Wail takes 1 slot, Delay-180 takes 2, Cancel 1 and the new relay cycle 5, which makes 9.
  EXPECT_EQ(d.model().SlotsUsed(), 1u + 2u + 1u + 5u);
  // A cancelled parameter adds nothing.
  WhenModalOpen<RelayTimingDialog>([](RelayTimingDialog& r) { r.reject(); });
  d.Command(31159);
  EXPECT_EQ(Find<QListWidget>(&d, 5013)->count(), 4);
}

TEST_F(ProgramDialogTest, AReadBackFillsTheWindowAndSaveCloses) {
  SetUnitType(kUnit, "LN300");
  OrvalentFunctionsDialog d(kUnit);
  d.Command(kProgramDownload);
  EXPECT_EQ(Count(), 1u);
  EXPECT_EQ(Entry(0).destination, kUnit);
  // Asking for a download empties the function box; it fills again only once a table for this RTU
  // is accepted.
  EXPECT_EQ(Find<QComboBox>(&d, 1656)->count(), 0);
  std::vector<ProgramEntry> table(kProgramEntries);
  // Starts from zeros so that the strings copied in below are terminated and the other entries are
  // blank.
  std::memset(table.data(), 0, sizeof(ProgramEntry) * kProgramEntries);
  std::strcpy(table[0].dtmf, "123");
  std::strcpy(table[0].toneA, "700");
  std::strcpy(table[0].easEvent, "TOR");
  // Another RTU's table is not the window's: refused, nothing shown.
  EXPECT_EQ(SendMessage(d.handle(), kReadBackMessage, kUnit + 1, reinterpret_cast<LPARAM>(table.data())), 0);
  EXPECT_EQ(Find<QLineEdit>(&d, 5010)->text(), QStringLiteral(""));
  EXPECT_EQ(Find<QComboBox>(&d, 1656)->count(), 0);
  EXPECT_EQ(SendMessage(d.handle(), kReadBackMessage, kUnit, reinterpret_cast<LPARAM>(table.data())), 1);
  EXPECT_EQ(Find<QLineEdit>(&d, 5010)->text(), QStringLiteral("123"));
  EXPECT_EQ(Find<QComboBox>(&d, 1377)->currentText(), QStringLiteral("TOR - Tornado Warning"));
  EXPECT_EQ(Find<QComboBox>(&d, 1656)->count(), 3);
  d.Command(kProgramSave);
  EXPECT_EQ(d.result(), 0);
  EXPECT_EQ(LinkWindowHandle(LinkWindow::kProgramEntry), nullptr);
  EXPECT_EQ(platform::FileSize(RtuStagingPath()), -1);
  // The code typed in the table as dtmf ends up at offset 4 of the function's head in the
  // station's record.
  EXPECT_STREQ(Record(kUnit).functions[0].head + 4, "123");
}

TEST_F(ProgramDialogTest, RendersScreenshots) {
  for (const char* type : {"Orvalent-NX400", "LN300"}) {
    SetUnitType(kUnit, type);
    EditRecord(kUnit, [](RtuRecord& r) {
      std::strcpy(r.functions[0].head + 4, "1234");
      std::strcpy(r.functions[0].head + 17, "800");
      std::strcpy(r.functions[0].head + 24, "1200");
    });
    OrvalentFunctionsDialog d(kUnit);
    d.resize(760, 620);
    d.show();
    // Lets Qt handle the pending show and layout events, so that the grab gets the finished
    // window.
    QApplication::processEvents();
    // The template number keeps the two pictures apart: program-32151.png and program-32208.png.
    const std::string path = ShotFolder() + "/program-" + std::to_string(d.templateId()) + ".png";
    ASSERT_TRUE(d.grab().save(QString::fromStdString(path), "PNG"));
    EXPECT_GT(platform::FileSize(path), 0);
    d.hide();
  }
}

}  // namespace
}  // namespace speakers_test
