/*
 * Drives a ConfigDialog through its controls and window messages, then checks the stored RTU
 * record and rtu_config.ini. The dialog loads the unit named by SelectedRtu when it is
 * constructed, so the fixtures set that first. Modal cases register a callback before
 * RunConfigDialog, because that call returns only once the callback has closed the dialog. Other
 * cases construct the dialog directly and call Command or click controls. The last case replaces
 * the plain record station with a simulated unit reached over UDP.
 */
#include "station/rtuconfig/ui/config_dialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "station/activation/ui/modal_answers_test_support.h"
#include "station/controllers/controllers_test_station.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/rtuconfig/rtu_windows.h"
#include "station/rtuconfig/rtuconfig_test_station.h"
#include "tests/support/rtu_simulator.h"
#include "tests/support/temp_folder.h"

namespace {

using activation_test::WhenModalOpen;
using testing_support::ScriptedUi;
using namespace config_ids;

// Looks a control up by its object name, which is its id in decimal. A missing control fails the
// test with that id in the message.
template <typename W>
W* Find(QWidget* dialog, int id) {
  W* w = dialog->findChild<W*>(QString::number(id));
  EXPECT_NE(w, nullptr) << id;
  return w;
}
// isEnabled also reports false when a parent widget is disabled, so this is the state the operator
// would meet. It does not need the dialog to be shown.
bool Enabled(QWidget* dialog, int id) { return Find<QWidget>(dialog, id)->isEnabled(); }

class ConfigDialogTest : public RtuConfigStation {
 protected:
  // Unit numbers start at 1 while SelectedRtu starts at 0, so unit 4 is selected as 3.
  static constexpr uint32_t kUnit = 4;
  // The Qt application has to exist before a test constructs any widget.
  void SetUp() override {
    EnsureQtApplication();
    RtuConfigStation::SetUp();
    platform::SetUiThread();
    SelectedRtu = kUnit - 1;
  }
  // Both window handles are cleared before the station goes down, so a test that stops early does
  // not leave the next one a handle to its own window.
  void TearDown() override {
    SetLinkWindowHandle(LinkWindow::kConfig, nullptr);
    SetGeneralParametersWindowHandle(nullptr);
    RtuConfigStation::TearDown();
  }
  // Changing the current row is enough to run the type rules; the tests check the controls
  // straight after this call.
  void Select(ConfigDialog& d, const char* type) {
    auto* list = Find<QListWidget>(&d, kUnitTypeList);
    list->setCurrentRow(FindUnitTypeEntry(type));
  }
  // An empty OSSARY_SCREENSHOTS counts as unset, and the temporary folder is used then.
  std::string ShotFolder() {
    const char* env = std::getenv("OSSARY_SCREENSHOTS");
    return env != nullptr && *env != '\0' ? std::string(env) : shots_.path();
  }
  testing_support::TempFolder shots_;
};

// Run modally, the dialog is the link's Config window until Save closes it;
// it shows the record, and Save writes the controls back.
TEST_F(ConfigDialogTest, OpensLoadsSavesAndCloses) {
  {
    auto rec = Rec(kUnit);
    // The record holds a short type text with the registered sign as the single byte AE. The list
    // below shows the same entry with the longer ending "Rotating".
    std::strcpy(rec->unitType, "YLT Whelen\xAE Rot");
    std::strcpy(rec->easLocationCodes[0], "012345");
    rec->decodeFormat = 1;
    Put(kUnit, *rec);
  }
  // Stored amplifier value 4 appears as "1 x 100W" and must be saved as 4 again, so the combo text
  // and the stored number are converted both ways.
  SetIni("rtu_config.ini", kUnit, u"amp2", u"4");
  HWND seen = nullptr;
  WhenModalOpen<ConfigDialog>([&](ConfigDialog& d) {
    seen = d.handle();
    EXPECT_EQ(LinkWindowHandle(LinkWindow::kConfig), d.handle());
    EXPECT_EQ(d.windowTitle(), QStringLiteral("RTU Configuration"));
    EXPECT_EQ(Find<QLineEdit>(&d, kRtuNumber)->text(), QStringLiteral("4"));
    EXPECT_FALSE(Enabled(&d, kRtuNumber));
    auto* list = Find<QListWidget>(&d, kUnitTypeList);
    EXPECT_EQ(list->count(), 57);
    EXPECT_EQ(list->currentRow(), 9);
    EXPECT_EQ(list->currentItem()->text(), QString::fromUtf8("YLT Whelen\u00ae Rotating"));
    EXPECT_TRUE(Find<QRadioButton>(&d, kEas)->isChecked());
    EXPECT_TRUE(Enabled(&d, kEasCode1));
    EXPECT_FALSE(Enabled(&d, kATime));
    EXPECT_EQ(Find<QLineEdit>(&d, kEasCode1)->text(), QStringLiteral("012345"));
    EXPECT_TRUE(Find<QRadioButton>(&d, kCopyThisRtu)->isChecked());
    EXPECT_EQ(Find<QComboBox>(&d, kAmplifier2)->currentText(), QStringLiteral("1 x 100W"));
    EXPECT_EQ(Find<QGroupBox>(&d, kPaGroup)->title(), QStringLiteral("PA (VOIP)"));
    EXPECT_EQ(Find<QPushButton>(&d, kSetPower)->text(), QStringLiteral("Set"));
    Find<QLineEdit>(&d, kPocsagRic)->setText(QStringLiteral("7654321"));
    // click() acts as the operator would, so the dialog's own handling runs and enables the A
    // time; the record's decode format then goes from 1 to 0 on Save.
    Find<QRadioButton>(&d, kDuotone)->click();
    EXPECT_TRUE(Enabled(&d, kATime));
    EXPECT_FALSE(Find<QRadioButton>(&d, kEas)->isChecked());
    // SendMessage returns after the command has been handled, so Save is complete when the
    // callback ends.
    SendMessage(d.handle(), WM_COMMAND, kSave, 0);
  });
  EXPECT_EQ(RunConfigDialog(nullptr), 0);
  // A callback that never ran would skip all its checks silently; the recorded handle shows that
  // it did run.
  EXPECT_NE(seen, nullptr);
  EXPECT_EQ(LinkWindowHandle(LinkWindow::kConfig), nullptr);
  auto rec = Rec(kUnit);
  // Save keeps the short stored text and does not write the longer list text into the record.
  EXPECT_EQ(Text(rec->unitType, 20), "YLT Whelen\xAE Rot");
  EXPECT_EQ(Text(rec->pocsagRic, 8), "7654321");
  EXPECT_EQ(rec->decodeFormat, 0u);
  EXPECT_EQ(Ini("rtu_config.ini", kUnit, u"amp2"), u"4");
}

// Cancelling the question keeps the dialog open with the edit intact; confirming it discards the
// edit.
TEST_F(ConfigDialogTest, QuitAsksAndWritesNothing) {
  const auto before = Rec(kUnit);
  WhenModalOpen<ConfigDialog>([&](ConfigDialog& d) {
    Find<QLineEdit>(&d, kATime)->setText(QStringLiteral("5"));
    // The answer is queued first because the question is asked inside close().
    ui_.Queue(ScriptedUi::Answer::Button(IDCANCEL));
    d.close();  // the close box is Quit
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(ui_.Questions().back().text, u"Changes will not be saved");
    EXPECT_EQ(Find<QLineEdit>(&d, kATime)->text(), QStringLiteral("5"));
    ui_.Queue(ScriptedUi::Answer::Button(IDOK));
    SendMessage(d.handle(), WM_CLOSE, 0, 0);
  });
  EXPECT_EQ(RunConfigDialog(nullptr), 0);
  EXPECT_EQ(LinkWindowHandle(LinkWindow::kConfig), nullptr);
  // Comparing the whole record byte by byte catches a write to any field, not just the edited one.
  // The ini file must not even be created.
  EXPECT_EQ(std::memcmp(Rec(kUnit).get(), before.get(), sizeof(RtuRecord)), 0);
  EXPECT_FALSE(platform::FileExists(Path("rtu_config.ini")));
}

TEST_F(ConfigDialogTest, TheTypeRulesFollowTheSelectedEntry) {
  // Both relays start as set in the file, so an unchecked box below comes from the type rules and
  // not from a missing value.
  SetIni("rtu_config.ini", kUnit, u"voip_relay3", u"1");
  SetIni("rtu_config.ini", kUnit, u"voip_relay4", u"1");
  ConfigDialog d;
  EXPECT_TRUE(Enabled(&d, kDtmfEdits[0]));  // a KTW unit
  // kRelays counts from 0, so index 2 is the box stored as voip_relay3.
  EXPECT_FALSE(Enabled(&d, kRelays[2]));
  EXPECT_FALSE(Find<QCheckBox>(&d, kRelays[2])->isChecked());  // disabled, so unchecked

  Select(d, "YD-5");
  EXPECT_EQ(Find<QGroupBox>(&d, kPaGroup)->title(), QStringLiteral("Local PA"));
  EXPECT_TRUE(Enabled(&d, kSetPower));
  EXPECT_FALSE(Enabled(&d, kSetAmbient));
  EXPECT_TRUE(Enabled(&d, kRelays[3]));
  EXPECT_FALSE(Enabled(&d, kDtmfEdits[0]));

  Select(d, "Orvalent-NXBRU");
  EXPECT_EQ(Find<QGroupBox>(&d, kPaGroup)->title(), QStringLiteral("PA (VOIP)"));
  EXPECT_TRUE(Enabled(&d, kRadioPtt));
  EXPECT_FALSE(Enabled(&d, kHoldOff));
  EXPECT_FALSE(Enabled(&d, kRfFrequency));
  Find<QRadioButton>(&d, kAbort)->setChecked(false);
  // On this type the hold-off follows the radio PTT box: disabled before the click, enabled after
  // it, with Abort selected as well.
  Find<QCheckBox>(&d, kRadioPtt)->click();
  EXPECT_TRUE(Enabled(&d, kHoldOff));
  EXPECT_TRUE(Enabled(&d, kSend));
  EXPECT_TRUE(Find<QRadioButton>(&d, kAbort)->isChecked());

  // Relay 3 is checked while its type allows it, so the next selection has to both disable and
  // uncheck it.
  Find<QCheckBox>(&d, kRelays[2])->setChecked(true);
  Select(d, "Orvalent-NX");
  EXPECT_FALSE(Enabled(&d, kRelays[2]));
  EXPECT_FALSE(Find<QCheckBox>(&d, kRelays[2])->isChecked());
  Select(d, "BASE-903");
  EXPECT_FALSE(Enabled(&d, kToneFile));
  EXPECT_FALSE(Enabled(&d, kSelect));
  EXPECT_FALSE(Enabled(&d, kModule8317));
  Select(d, "YDNT-B");
  EXPECT_TRUE(Enabled(&d, kAmplifier1));
  EXPECT_TRUE(Enabled(&d, kUnderrun));
  EXPECT_TRUE(Enabled(&d, kSetAmbient));
  // This dialog was never run modally, so finished() is what shows that Save ended it.
  d.Command(kSave);
  EXPECT_TRUE(d.finished());
  EXPECT_EQ(Text(Rec(kUnit)->unitType, 20), "YDNT-B");
  // The relay went from 1 in the file to 0, since a box unchecked by the rules is saved that way.
  // The PTT choice outlasts the three later type changes and is saved as 1.
  EXPECT_EQ(Ini("rtu_config.ini", kUnit, u"voip_relay3"), u"0");
  EXPECT_EQ(Ini("rtu_config.ini", kUnit, u"voip_radio_ptt"), u"1");
}

// A copy reloads the dialog and the General Parameters window from the files.
TEST_F(ConfigDialogTest, ACopyReloadsTheWindows) {
  // Unit 2 gets a type at list row 42, while unit 4 starts at row 3, so the row alone tells
  // whether the copy has been shown.
  auto source = Rec(2);
  std::strcpy(source->unitType, "Orvalent-PA");
  Put(2, *source);
  std::vector<UINT> general;
  // This window takes the place of General Parameters and records each message it gets. Its
  // handler refers to the local vector, so it is destroyed before the test ends.
  HWND gp = platform::CreateWindowHandle([&](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
    general.push_back(msg);
    return 0;
  });
  SetGeneralParametersWindowHandle(gp);
  ConfigDialog d;
  // Leading zeros are accepted: "002" names unit 2.
  Find<QLineEdit>(&d, kCopySource)->setText(QStringLiteral("002"));
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  d.Command(kCopy);
  EXPECT_EQ(Find<QListWidget>(&d, kUnitTypeList)->currentRow(), 3);  // shown again once the reload arrives
  platform::PumpMessages();
  EXPECT_EQ(Find<QListWidget>(&d, kUnitTypeList)->currentRow(), 42);
  // Exactly one reload is expected, and no other message.
  EXPECT_EQ(general, std::vector<UINT>{WM_USER + 1});
  platform::DestroyWindowHandle(gp);
}

// The dialog with realistic values, for the documentation.
TEST_F(ConfigDialogTest, Screenshot) {
  auto rec = Rec(kUnit);
  std::strcpy(rec->unitType, "KTW 3917");
  std::strcpy(rec->rfFrequency, "152.450");
  std::strcpy(rec->rfFrequencyTail, "00");
  std::strcpy(rec->aTimeText, "1.0");
  std::strcpy(rec->bTimeText, "3.0");
  std::strcpy(rec->sTimeText, "0");
  std::strcpy(rec->toneFileName, "county.cvnc");
  std::strcpy(rec->dtmfCodes[0], "1234*");
  std::strcpy(rec->dtmfCodes[1], "1234#");
  std::strcpy(rec->dtmfCodes[2], "4321*");
  std::strcpy(rec->dtmfCodes[3], "4321#");
  std::strcpy(rec->dtmfMasterReset, "9999");
  rec->decodeFormat = 0;
  rec->receiverModule = 2;
  Put(kUnit, *rec);
  ConfigDialog d;
  d.show();
  const std::string path = ShotFolder() + "/rtu_configuration.png";
  // grab() renders the widget into an image itself. save() returns false when the file cannot be
  // written, which fails the test.
  ASSERT_TRUE(d.grab().save(QString::fromStdString(path), "PNG"));
}

// "Download from RTU" over UDP: the simulated unit receives the
// read-parameters command and its report shows in the open dialog.
class ConfigDownloadOverUdp : public controllers_test::ControllersStation {
 protected:
  static constexpr uint32_t kUnit = 4;
  void SetUp() override {
    EnsureQtApplication();
    ControllersStation::SetUp();
    SelectedRtu = kUnit - 1;
    // The simulator gets its unit and canned reply before the channel opens, so it can answer from
    // the first request on.
    sim_ = MakeUdpSimulator();
    testing_support::RtuSimulator::Behavior unit;
    testing_support::SimBytes reply(104, 0);
    reply[0] = 18;
    reply[6] = 45;  // A time 1.5 s
    reply[9] = 35;
    // The first DTMF code starts at byte 22. The trailing x is not part of what the dialog shows:
    // "4321x" appears as "4321".
    std::memcpy(reply.data() + 22, "4321x", 5);
    // Replies are keyed by the command byte, the same 5 the test expects as the whole content of
    // the frame.
    unit.requestReplies[5] = {reply};
    AddSimulatedRtu(*sim_, kUnit, unit);
    OpenUdpChannelTo(*sim_);
  }
  void TearDown() override {
    // The channel is reset while the simulator still exists, the reverse of the order in SetUp.
    InitUdpChannel(0);
    sim_.reset();
    SelectedRtu = 0;
    ControllersStation::TearDown();
  }
  std::unique_ptr<testing_support::RtuSimulator> sim_;
};

TEST_F(ConfigDownloadOverUdp, TheReportShowsInTheDialog) {
  ConfigDialog d;
  EXPECT_EQ(LinkWindowHandle(LinkWindow::kConfig), d.handle());
  d.Command(kDownload);
  // The report arrives some time after the command, so the test waits for the field to change
  // before it looks at frames or other fields.
  ASSERT_TRUE(RunUntilAnswered([&] { return Find<QLineEdit>(&d, kDtmfEdits[0])->text() == QStringLiteral("4321"); }));
  const auto frames = sim_->Frames();
  size_t toUnit = 0;
  for (const testing_support::SimFrame& f : frames) {
    // Frames that are invalid or meant for other units are passed over; just one read request may
    // have gone to unit 4.
    if (!f.Valid() || f.destination != kUnit) continue;
    ++toUnit;
    EXPECT_EQ(f.info, (testing_support::SimBytes{5}));
  }
  EXPECT_EQ(toUnit, 1u);
  EXPECT_EQ(Find<QLineEdit>(&d, kATime)->text(), QStringLiteral("1.5"));
  EXPECT_EQ(Count(), 0u);
}

}  // namespace
