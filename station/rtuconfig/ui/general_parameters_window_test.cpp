/*
 * Drives the RTU general parameters window through its window messages, menu commands and Qt
 * controls, and checks what ends up in the RTU records, in rtu.ini and rtu_config.ini, and in the
 * messages to the RTU list. The first fixture records sounds and dialog openings instead of
 * running them; the second adds seeded RTUs 4 and 7 to prove that a save goes to the shown RTU.
 * SelectedRtu, spin positions and list rows count from 0, while EditRecord, Record, Ini and the
 * recorded PublishRtuStatus calls take the station number, which is one higher. Posted messages
 * take effect in Pump, so checks on a closed or reloaded window come after it.
 */
#include "station/rtuconfig/ui/general_parameters_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/ini.h"
#include "station/core/ui/station_windows.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/rtuconfig/ui/audio_dialog_openers.h"
#include "station/link/link_test_station.h"
#include "tests/support/call_recorder.h"
#include "station/rtuconfig/rtu_staging.h"
#include "station/rtuconfig/rtu_windows.h"
#include "station/rtuconfig/ui/activation_code_dialog.h"
#include "station/rtuconfig/ui/config_dialog.h"
#include "station/rtuconfig/ui/parameter_dialogs.h"
#include "station/rtuconfig/ui/program_dialog_openers.h"
#include "station/rtuconfig/ui/siren_program_dialog.h"
#include "station/shell/ui/window_openers.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_folder.h"

namespace {

// Global because the sound hook is a plain function pointer, which cannot carry a fixture with it;
// SetUp empties it for each test.
std::vector<std::string> g_sounds;
int RecordSound(const char* name) {
  g_sounds.emplace_back(name);
  return 1;
}

// Owns the replaced hooks and the open window for the length of a test. Tests start on RTU 003
// unless they set SelectedRtu themselves before OpenWindow.
class GeneralParametersWindowTest : public link_test::LinkStation {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    LinkStation::SetUp();
    // The two bytes are the UTF-16 little-endian byte order mark, so the file starts as Unicode
    // text without a section. Names and addresses are then missing until a test writes them.
    ASSERT_TRUE(platform::WriteFileAtomic(RtuIniPath(), std::string("\xFF\xFE", 2)));
    SetGeneralParametersSoundPlayer(&RecordSound);
    g_sounds.clear();
    // Index 2 is RTU 003, the record that the tests edit with EditRecord(3).
    SelectedRtu = 2;
    RegisterRtuListOpeners();
    // The input options and Digital Voice dialogs run modally: here only
    // their openings are noted.
    AudioDialogs().inputOptions = [](HWND, uint32_t rtu) {
      RecordTestCall("InputOptionsDialogProc(" + std::to_string(rtu) + ")");
      return 0;
    };
    AudioDialogs().digitalVoice = [](HWND) {
      RecordTestCall("DigitalVoiceDialogProc");
      return 0;
    };
    // The speakers' function dialog lives above this folder: its opening is noted.
    savedOrvalentFunctions_ = ProgramDialogs().orvalentFunctions;
    // The opener table outlives the test, so the previous entry is kept above and put back in
    // TearDown.
    ProgramDialogs().orvalentFunctions = [](QWidget*) {
      RecordTestCall("OrvalentFunctionsDialogProc");
      return 0;
    };
    // Last step of the setup: calls recorded while the station was being built must not show up in
    // the exact call lists that the tests compare.
    ForgetCalls();
  }
  void TearDown() override {
    ProgramDialogs().orvalentFunctions = savedOrvalentFunctions_;
    // Some tests, such as the spin test, end with the window open. At most one can exist, so it
    // has to go before the next test opens its own.
    if (GeneralParametersDialog* d = OpenGeneralParametersDialog()) delete d;
    Pump();
    SetGeneralParametersSoundPlayer(nullptr);
    SetStationWindowHandle(StationWindow::kRtuList, nullptr);
    LinkStation::TearDown();
  }
  // Goes through the public opener, so it also passes when a window is already open; it then
  // returns that same window.
  GeneralParametersDialog* OpenWindow() {
    EXPECT_TRUE(ShowGeneralParametersWindow(MainWindow));
    GeneralParametersDialog* d = OpenGeneralParametersDialog();
    EXPECT_NE(d, nullptr);
    return d;
  }
  // The controls carry their dialog ids as Qt object names in decimal, so id 223 is looked up as
  // "223". The widget type must match too, otherwise the search finds nothing and the test fails
  // with the id.
  template <typename W>
  static W* Find(QWidget* d, int id) {
    W* w = d->findChild<W*>(QString::number(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
  }
  static void Pump() {
    // A handled message may post another: WM_CLOSE posts Quit, and Quit's own work may post more.
    // One round could stop halfway through such a chain.
    for (int i = 0; i < 3; ++i) platform::PumpMessages();  // also what the messages post
    QApplication::processEvents();
    // Qt does not run deleteLater() from a bare processEvents() call at this level. The deferred
    // deletions are sent explicitly, so that an object released that way is really gone when the
    // test looks for it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Takes the station number, so 3 reads section "RTU 003". The default "(none)" tells a key that
  // was never written from one stored as an empty string, a difference the tests rely on.
  std::u16string Ini(const char* file, uint32_t n, const char16_t* key) {
    return platform::IniStringU16(platform::FormatW(u"RTU %03u", n), key, u"(none)", data_.File(file));
  }
  // An environment variable that is unset or empty selects the test's temporary folder.
  std::string ShotFolder() {
    const char* env = std::getenv("OSSARY_SCREENSHOTS");
    return env != nullptr && *env != '\0' ? std::string(env) : shots_.path();
  }
  testing_support::TempFolder shots_;
  std::vector<Received> list_;  // the RTU list's messages (also those pumped at the end)
  int (*savedOrvalentFunctions_)(QWidget*) = nullptr;
};

TEST_F(GeneralParametersWindowTest, OpensLoadsSavesAndQuits) {
  SetChannel(0, 5);
  SetChannel(1, 7);
  EditRecord(3, [](RtuRecord& r) {
    std::strcpy(r.unitType, "KTW 3917");
    std::strcpy(r.latitude, "44.98");
    std::strcpy(r.channel1IpAddress, "10.1.1.3:4001");
    std::strcpy(r.allCallRepeater, "010");
  });
  ASSERT_TRUE(platform::WriteIniString(u"RTU 003", u"Name", u"Hill", RtuIniPath()));
  // The list window keeps a pointer to this vector and still receives messages during TearDown,
  // after the test body has ended. It must therefore be the fixture's member and not a local.
  std::vector<Received>& list = list_;
  LinkStation::OpenWindow(LinkWindow::kRtuList, &list);

  GeneralParametersDialog* d = OpenWindow();
  EXPECT_EQ(GeneralParametersWindowHandle(), d->Handle());
  EXPECT_EQ(d->windowTitle(), QStringLiteral("Configure RTU General Parameters"));
  EXPECT_TRUE(ShowGeneralParametersWindow(MainWindow));  // a second call focuses the same window
  EXPECT_EQ(OpenGeneralParametersDialog(), d);
  EXPECT_EQ(Find<QLineEdit>(d, 222)->text(), QStringLiteral("003"));
  EXPECT_EQ(Find<QLineEdit>(d, 223)->text(), QStringLiteral("Hill"));
  EXPECT_EQ(Find<QLineEdit>(d, 223)->maxLength(), 254);
  EXPECT_EQ(Find<QLineEdit>(d, 225)->text(), QStringLiteral("44.98"));
  EXPECT_EQ(Find<QLineEdit>(d, 32196)->text(), QStringLiteral("10.1.1.3:4001"));
  EXPECT_TRUE(Find<QLineEdit>(d, 32196)->isEnabled());   // channel 1 is TCP
  EXPECT_FALSE(Find<QLineEdit>(d, 229)->isEnabled());    // channel 2 is the satellite
  EXPECT_TRUE(Find<QLineEdit>(d, 228)->isEnabled());
  EXPECT_TRUE(Find<QCheckBox>(d, 1369)->isChecked());    // "autoLatLong" missing reads "1"
  EXPECT_TRUE(Find<QCheckBox>(d, 1288)->isEnabled());    // a charger option for KTW 3917
  EXPECT_FALSE(Find<QComboBox>(d, 1878)->isEnabled());   // no IP-routed channel
  EXPECT_FALSE(Find<QLabel>(d, 1666)->text().isEmpty());
  EXPECT_TRUE(Find<QLabel>(d, 1668)->text().isEmpty());  // channel 3 is disabled
  EXPECT_TRUE(Find<QRadioButton>(d, 1871)->isChecked());
  EXPECT_FALSE(d->MenuAction(kGpDigitalVoice)->isEnabled());
  EXPECT_FALSE(d->MenuAction(kGpInputOptions)->isEnabled());

  // The channel boxes follow each other.
  Find<QCheckBox>(d, 1375)->click();
  EXPECT_TRUE(Find<QCheckBox>(d, 1370)->isChecked());
  Find<QCheckBox>(d, 1364)->click();
  EXPECT_FALSE(Find<QCheckBox>(d, 1374)->isChecked());

  Find<QLineEdit>(d, 223)->setText(QStringLiteral("Hill Top"));
  Find<QLineEdit>(d, 226)->setText(QStringLiteral("-93.2"));
  // A single digit on purpose: the save pads it to the three digits of a station number, so the
  // record holds "007".
  Find<QLineEdit>(d, 244)->setText(QStringLiteral("7"));
  Find<QCheckBox>(d, 1288)->setChecked(true);
  Find<QCheckBox>(d, 1369)->setChecked(false);
  // The mode buttons have consecutive ids from 1871, and the stored value is the offset: 1873 -
  // 1871 = 2, the "2" expected in CommunicationMode below.
  Find<QRadioButton>(d, 1873)->setChecked(true);
  SendMessage(d->Handle(), WM_CLOSE, 0, 0);  // the close box posts Quit
  Pump();

  EXPECT_EQ(OpenGeneralParametersDialog(), nullptr);
  EXPECT_EQ(GeneralParametersWindowHandle(), nullptr);
  const RtuRecord r = Record(3);
  EXPECT_STREQ(r.longitude, "-93.2");
  EXPECT_STREQ(r.relayRoute1[0], "007");
  EXPECT_STREQ(r.allCallRepeater, "010");
  // A set bit means the channel is off, with bit 0 for channel 1. Channel 1 was switched off and
  // channel 2 is on, which gives 0x01.
  EXPECT_EQ(r.channelMask, 0x01);
  EXPECT_EQ(r.channelStates[1].flags & 0x04, 0x04);
  EXPECT_EQ(r.optionBits, 0x02u);
  EXPECT_EQ(Ini("rtu.ini", 3, u"Name"), u"Hill Top");
  // Empty and not "(none)": the save writes the key even though the field was disabled and blank.
  EXPECT_EQ(Ini("rtu.ini", 3, u"IPAddress2"), u"");
  EXPECT_EQ(Ini("rtu_config.ini", 3, u"autoLatLong"), u"0");
  EXPECT_EQ(Ini("rtu_config.ini", 3, u"CommunicationMode"), u"2");
  EXPECT_EQ(Calls("PublishRtuStatus"), (std::vector<std::string>{"PublishRtuStatus(3)"}));
  ASSERT_EQ(list.size(), 2u);  // the save's refresh, then the rebuild after Quit
  EXPECT_EQ(list[0].msg, static_cast<UINT>(WM_USER + 1));
  EXPECT_EQ(list[1].msg, WM_INITDIALOG);
}

// Indices 299 to 315, RTUs 300 to 316, are passed over in both directions unless the extended
// range is on. The 320 stations leave room above the gap, so that the step has a place to land.
TEST_F(GeneralParametersWindowTest, SpinSavesAndStepsOverTheGroupAddresses) {
  FillStation(320);
  SelectedRtu = 297;
  GeneralParametersDialog* d = OpenWindow();
  EXPECT_EQ(d->SpinPosition(), 297);
  Find<QLineEdit>(d, 223)->setText(QStringLiteral("Before the step"));
  d->StepSpin(1);
  EXPECT_EQ(SelectedRtu, 298u);
  // The edit was made while RTU 298 was shown, so the step has to store it under 298 before it
  // loads RTU 299.
  EXPECT_EQ(Ini("rtu.ini", 298, u"Name"), u"Before the step");
  EXPECT_EQ(Find<QLineEdit>(d, 222)->text(), QStringLiteral("299"));
  d->StepSpin(1);  // RTU 299 -> 317
  EXPECT_EQ(SelectedRtu, 316u);
  EXPECT_EQ(d->SpinPosition(), 316);
  EXPECT_EQ(Find<QLineEdit>(d, 222)->text(), QStringLiteral("317"));
  d->StepSpin(-1);  // and back to 299
  EXPECT_EQ(SelectedRtu, 298u);
  EXPECT_EQ(Calls("SelectRtuListRow"),
            (std::vector<std::string>{"SelectRtuListRow(298)", "SelectRtuListRow(316)", "SelectRtuListRow(298)"}));
  // With the extended range the same step from index 298 lands on 299, RTU 300, which was skipped
  // before.
  base_->extendedRange = 1;
  d->StepSpin(1);
  EXPECT_EQ(SelectedRtu, 299u);
}

// The sub-editors are modal dialogs: while one lives, each one that opens is
// noted under the name of its opener and closed at once (its "Changes will not
// be saved" confirmed).
class SubEditorCloser {
 public:
  SubEditorCloser() {
    // Answers message boxes with OK, so a question asked during reject() does not stop the
    // closing.
    ui_.SetDefault(testing_support::ScriptedUi::Answer::Button(IDOK));
    // A zero interval fires whenever the event loop is idle, including the nested loop that a
    // modal dialog runs. That is how the dialog gets closed from inside its own wait.
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [] {
      // The window under test is modeless and is therefore not picked up here. A modal dialog of a
      // type not listed below is still closed, but leaves no recorded call.
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      if (dynamic_cast<ActivationCodeDialog*>(dialog) != nullptr) RecordTestCall("RunActivationCodeDialog");
      if (dynamic_cast<ConfigDialog*>(dialog) != nullptr) RecordTestCall("RunConfigDialog");
      if (dynamic_cast<SirenProgramDialog*>(dialog) != nullptr) RecordTestCall("SirenProgramDialogProc");
      if (dynamic_cast<rtu_dialogs::SendMessageDialog*>(dialog) != nullptr) RecordTestCall("ShowSendMessageDialog");
      dialog->reject();
    });
    timer_.start();
  }

 private:
  // Declared before the timer, so it is destroyed after it: the scripted answers are there for as
  // long as the timer can fire.
  testing_support::ScriptedUi ui_;
  QTimer timer_;
};

TEST_F(GeneralParametersWindowTest, ReloadsAndOpensTheSubEditorsByUnitType) {
  SubEditorCloser closer;
  GeneralParametersDialog* d = OpenWindow();
  Find<QLineEdit>(d, 225)->setText(QStringLiteral("unsaved"));
  // Changes the stored record behind the window's back. The window works on its own copy, so it
  // shows the new latitude only after the reload message, which also drops the unsaved text.
  EditRecord(3, [](RtuRecord& r) { std::strcpy(r.latitude, "from the server"); });
  PostMessage(d->Handle(), kGpReloadMessage, 0, 0);
  Pump();
  EXPECT_EQ(Find<QLineEdit>(d, 225)->text(), QStringLiteral("from the server"));

  struct Case {
    const char* type;
    const char* opened;
  } cases[] = {{"DIV-800", "SirenProgramDialogProc"},
               {"KTW 3917", "SirenProgramDialogProc"},
               {"YLT Whelen\xAE Rot", "SirenProgramDialogProc"},
               {"Orvalent-NX400", "OrvalentFunctionsDialogProc"},
               {"LN300", "OrvalentFunctionsDialogProc"},
               {"YD-4", "RunActivationCodeDialog"}};
  for (const Case& c : cases) {
    EditRecord(3, [&](RtuRecord& r) {
      // strcpy stops at the terminating zero. Without the clearing, "LN300" would overwrite six
      // bytes and leave the tail of the longer type before it in the field.
      std::memset(r.unitType, 0, sizeof r.unitType);
      std::strcpy(r.unitType, c.type);
    });
    ForgetCalls();
    SendMessage(d->Handle(), WM_COMMAND, kGpProgram, 0);
    // Compares the complete call list, without a name filter. Program must record just the
    // editor's opening, so a PublishRtuStatus from a save would fail the case. The loop sends no
    // reload, so the editor has to follow the type now in the store.
    EXPECT_EQ(Calls(), (std::vector<std::string>{c.opened})) << c.type;
  }
  ForgetCalls();
  SendMessage(d->Handle(), WM_COMMAND, kGpRtuConfiguration, 0);
  SendMessage(d->Handle(), WM_COMMAND, kGpSend, 0);
  SendMessage(d->Handle(), WM_COMMAND, kGpInputOptions, 0);
  SendMessage(d->Handle(), WM_COMMAND, kGpDigitalVoice, 0);
  EXPECT_EQ(Calls("Run"), (std::vector<std::string>{"RunConfigDialog"}));
  EXPECT_EQ(Calls("Show"), (std::vector<std::string>{"ShowSendMessageDialog"}));
  // The input options opener receives the station number 3, not the index 2 held in SelectedRtu.
  EXPECT_EQ(Calls("InputOptions"), (std::vector<std::string>{"InputOptionsDialogProc(3)"}));
  EXPECT_EQ(Calls("DigitalVoice"), (std::vector<std::string>{"DigitalVoiceDialogProc"}));
  EXPECT_TRUE(g_sounds.empty());

  // Without a loaded RTU (the RTU count fell below the shown one) the
  // commands that need one only sound the alarm.
  RtuCount = 2;
  ForgetCalls();
  for (int command : {kGpRtuConfiguration, kGpProgram, kGpSend}) SendMessage(d->Handle(), WM_COMMAND, command, 0);
  EXPECT_EQ(g_sounds, (std::vector<std::string>{"alarm", "alarm", "alarm"}));
  EXPECT_TRUE(Calls("Run").empty());
  // Quit needs no loaded RTU: the window must close even when its RTU is gone.
  SendMessage(d->Handle(), WM_COMMAND, kGpQuit, 0);
  Pump();
  EXPECT_EQ(OpenGeneralParametersDialog(), nullptr);
}

// RTU 7's rtu.ini values, which the probes below must leave alone.
constexpr const char16_t* kSevenName = u"Seven";
constexpr const char16_t* kSevenAddress = u"7 Quay Rd";
constexpr const char16_t* kSevenIp2 = u"10.7.7.7:4001";

// Adds two seeded stations: RTU 4, which the window shows and saves, and RTU 7, which another
// window selects meanwhile and which must keep its values.
class GeneralParametersWindowRtuTest : public GeneralParametersWindowTest {
 protected:
  void SetUp() override {
    GeneralParametersWindowTest::SetUp();
    // Value 5 makes a channel TCP. With both channels set so, the address field of channel 2 is in
    // use as well and its text belongs to what a save stores.
    SetChannel(0, 5);
    SetChannel(1, 5);
    Seed();
    LinkStation::OpenWindow(LinkWindow::kRtuList, &list_);
  }
  // RTUs 4 and 7 as every probe finds them.
  void Seed() {
    for (uint32_t n : {4u, 7u}) {
      EditRecord(n, [n](RtuRecord& r) {
        std::snprintf(r.latitude, sizeof r.latitude, "%u.%u", n, n);
        std::snprintf(r.channel1IpAddress, sizeof r.channel1IpAddress, "10.%u.0.1:4001", n);
        // Channel 1 starts switched on with fault reporting set, so the click in OpenOnFourAndEdit
        // changes both the mask and the flag.
        r.channelMask = 0;
        r.channelStates[0].flags = 0x04;
      });
    }
    ASSERT_TRUE(platform::WriteIniString(u"RTU 004", u"Name", u"Four", RtuIniPath()));
    ASSERT_TRUE(platform::WriteIniString(u"RTU 007", u"Name", kSevenName, RtuIniPath()));
    ASSERT_TRUE(platform::WriteIniString(u"RTU 007", u"Address", kSevenAddress, RtuIniPath()));
    ASSERT_TRUE(platform::WriteIniString(u"RTU 007", u"IPAddress2", kSevenIp2, RtuIniPath()));
  }
  // Opens the window on RTU 4 and edits what a save stores.
  GeneralParametersDialog* OpenOnFourAndEdit() {
    SelectedRtu = 3;
    GeneralParametersDialog* d = OpenWindow();
    EXPECT_EQ(Find<QLineEdit>(d, 222)->text().toStdString(), "004");
    Find<QLineEdit>(d, 223)->setText(QStringLiteral("Four edited"));
    Find<QLineEdit>(d, 224)->setText(QStringLiteral("4 Hill Rd"));
    Find<QLineEdit>(d, 229)->setText(QStringLiteral("10.4.4.4:4001"));
    Find<QLineEdit>(d, 225)->setText(QStringLiteral("44.4"));
    Find<QCheckBox>(d, 1364)->click();  // channel 1 off, and its fault reporting with it
    return d;
  }
  void ExpectFourSaved() {
    EXPECT_EQ(Ini("rtu.ini", 4, u"Name"), u"Four edited");
    EXPECT_EQ(Ini("rtu.ini", 4, u"Address"), u"4 Hill Rd");
    EXPECT_EQ(Ini("rtu.ini", 4, u"IPAddress2"), u"10.4.4.4:4001");
    const RtuRecord four = Record(4);
    EXPECT_STREQ(four.latitude, "44.4");
    EXPECT_EQ(four.channelMask, 0x01);
    EXPECT_EQ(four.channelStates[0].flags & 0x04, 0);
  }
  // Compares RTU 7 with its seeded values in the same fields that the edits touch, so a save into
  // the wrong station shows up in whichever store it hit.
  void ExpectSevenUnchanged() {
    EXPECT_EQ(Ini("rtu.ini", 7, u"Name"), kSevenName);
    EXPECT_EQ(Ini("rtu.ini", 7, u"Address"), kSevenAddress);
    EXPECT_EQ(Ini("rtu.ini", 7, u"IPAddress2"), kSevenIp2);
    const RtuRecord seven = Record(7);
    EXPECT_STREQ(seven.latitude, "7.7");
    EXPECT_STREQ(seven.channel1IpAddress, "10.7.0.1:4001");
    EXPECT_EQ(seven.channelMask, 0);
    EXPECT_EQ(seven.channelStates[0].flags & 0x04, 0x04);
  }
};

// Another window moves SelectedRtu while the window shows RTU 4: whatever
// saves next stores RTU 4, and only RTU 4 is announced.
TEST_F(GeneralParametersWindowRtuTest, SavesIntoTheRtuItShowsWhateverSelectedRtuBecame) {
  SubEditorCloser closer;
  struct Case {
    const char* what;
    uint32_t elsewhere;  // SelectedRtu as another window left it
    // Does whatever makes the window save. SendMessage returns after the command has run,
    // including a sub-editor that the closer dismisses.
    std::function<void(GeneralParametersDialog*)> save;
    const char* shownAfter;  // the window's station number afterwards, null once closed
    uint32_t selectedAfter;  // SelectedRtu afterwards: a sub-editor works on the shown RTU
  };
  const auto command = [](int id) {
    return [id](GeneralParametersDialog* d) { SendMessage(d->Handle(), WM_COMMAND, static_cast<WPARAM>(id), 0); };
  };
  // Quit and the close box leave SelectedRtu as the other window set it. Send and RTU
  // Configuration set it back to 3, the shown RTU, because the sub-editors work on SelectedRtu.
  // The spin steps from the shown index 3 to 4, RTU 005; counted from SelectedRtu 6 it would have
  // reached 7, RTU 008.
  const Case cases[] = {
      {"Quit", 6, command(kGpQuit), nullptr, 6},
      {"the close box", 0, [](GeneralParametersDialog* d) { SendMessage(d->Handle(), WM_CLOSE, 0, 0); }, nullptr, 0},
      {"Send", 6, command(kGpSend), "004", 3},
      {"RTU Configuration", 6, command(kGpRtuConfiguration), "004", 3},
      {"a spin step", 6, [](GeneralParametersDialog* d) { d->StepSpin(1); }, "005", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Seed();
    GeneralParametersDialog* d = OpenOnFourAndEdit();
    SelectedRtu = c.elsewhere;
    ForgetCalls();
    c.save(d);
    Pump();
    ExpectFourSaved();
    ExpectSevenUnchanged();
    // Exactly one announcement, with the number of the shown station: a second save, or one for
    // RTU 7, would lengthen or change the list.
    EXPECT_EQ(Calls("PublishRtuStatus"), (std::vector<std::string>{"PublishRtuStatus(4)"}));
    EXPECT_EQ(SelectedRtu, c.selectedAfter);
    if (c.shownAfter == nullptr) {
      EXPECT_EQ(OpenGeneralParametersDialog(), nullptr);
    } else {
      ASSERT_EQ(OpenGeneralParametersDialog(), d);
      EXPECT_EQ(Find<QLineEdit>(d, 222)->text().toStdString(), c.shownAfter);
      // The window has to close before the next case, which opens a fresh one on RTU 4. This Quit
      // saves once more, but the checks are done by then, and the next round seeds again and
      // forgets the calls.
      SendMessage(d->Handle(), WM_COMMAND, kGpQuit, 0);
      Pump();
    }
  }
}

// "Configure" of another RTU while the window is open: the shown RTU is saved
// and the new one loaded, as a spin step does.
TEST_F(GeneralParametersWindowRtuTest, OpeningItForAnotherRtuSavesTheShownOneAndLoadsTheNew) {
  GeneralParametersDialog* d = OpenOnFourAndEdit();
  SelectedRtu = 6;  // the RTU list's "Configure" of RTU 7
  ForgetCalls();
  EXPECT_TRUE(ShowGeneralParametersWindow(MainWindow));
  // The same window object must be reused, since d is still read below.
  ASSERT_EQ(OpenGeneralParametersDialog(), d);
  ExpectFourSaved();
  ExpectSevenUnchanged();
  // The save selects RTU 4's row, the load RTU 7's.
  EXPECT_EQ(Calls("SelectRtuListRow"), (std::vector<std::string>{"SelectRtuListRow(3)", "SelectRtuListRow(6)"}));
  EXPECT_EQ(d->SpinPosition(), 6);
  EXPECT_EQ(Find<QLineEdit>(d, 222)->text().toStdString(), "007");
  EXPECT_EQ(Find<QLineEdit>(d, 223)->text().toStdString(), "Seven");
  EXPECT_EQ(Find<QLineEdit>(d, 225)->text().toStdString(), "7.7");

  // The main menu's RTU list command sets SelectedRtu to 0: the window still
  // saves RTU 7, and RTU 1 keeps its values.
  SelectedRtu = 0;
  const RtuRecord one = Record(1);
  // An edit to RTU 7 that the record can show: it tells where the save went while SelectedRtu
  // points at RTU 1.
  Find<QLineEdit>(d, 226)->setText(QStringLiteral("-7.7"));
  SendMessage(d->Handle(), WM_COMMAND, kGpQuit, 0);
  Pump();
  EXPECT_STREQ(Record(7).longitude, "-7.7");
  EXPECT_EQ(Ini("rtu.ini", 7, u"Name"), kSevenName);
  const RtuRecord oneAfter = Record(1);
  // Compares the whole record byte for byte, so a change in any field of RTU 1 is noticed and not
  // just one in the fields edited here.
  EXPECT_EQ(std::memcmp(&one, &oneAfter, sizeof one), 0);
  // A save writes the Name key, so "(none)" proves that none was made for RTU 1.
  EXPECT_EQ(Ini("rtu.ini", 1, u"Name"), u"(none)");
}

// Fills the window with plausible values and stores a picture of it. The checks cover the peer
// list's text and that a file was written; the picture is not compared with a reference.
TEST_F(GeneralParametersWindowTest, RendersScreenshot) {
  SetChannel(0, 2);
  SetChannel(1, 5);
  SetChannel(2, 15);
  base_->remoteStations[0] = {901, 0, u"County EOC", {}};
  base_->remoteStations[1] = {902, 0, u"City Hall", {}};
  EditRecord(3, [](RtuRecord& r) {
    std::strcpy(r.unitType, "KTW 3917");
    std::strcpy(r.latitude, "44.977753");
    std::strcpy(r.longitude, "-93.265011");
    std::strcpy(r.frontPorchText, "250");
    std::strcpy(r.allCallRepeater, "012");
    // Four bytes: the three digits and the terminating zero.
    std::memcpy(r.relayRoute1[0], "012", 4);
    std::strcpy(r.channel1IpAddress, "");
    std::strcpy(r.autoStatusReporting, "ENABLED");
    std::strcpy(r.acFailReporting, "ENABLED");
    // The peer is stored as a station number, and the list finds the matching remote station, so
    // 901 is displayed as "901 - County EOC".
    r.firstPeer = 901;
    r.optionBits = 0x03;
    // Bit 3 switches the fourth channel off; the first three stay on.
    r.channelMask = 0x08;
    r.channelStates[0].flags = 0x04;
  });
  ASSERT_TRUE(platform::WriteIniString(u"RTU 003", u"Name", u"Riverside Park", RtuIniPath()));
  ASSERT_TRUE(platform::WriteIniString(u"RTU 003", u"Address", u"1200 River Rd", RtuIniPath()));
  ASSERT_TRUE(platform::WriteIniString(u"RTU 003", u"IPAddress2", u"10.20.0.3:4001", RtuIniPath()));
  GeneralParametersDialog* d = OpenWindow();
  EXPECT_EQ(Find<QComboBox>(d, 1878)->currentText(), QStringLiteral("901 - County EOC"));
  // A fixed size keeps the pictures comparable between runs; the events processed next let the
  // layout settle before the grab.
  d->resize(720, 640);
  QApplication::processEvents();
  const std::string path = ShotFolder() + "/general_parameters.png";
  ASSERT_TRUE(d->grab().save(QString::fromStdString(path), "PNG"));
  EXPECT_GT(platform::FileSize(path), 0);
}

}  // namespace
