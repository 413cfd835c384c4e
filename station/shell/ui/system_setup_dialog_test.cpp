/*
 * Drives the setup dialog as the operator and the main window would: tests set controls by their
 * numbers, run menu commands or send messages to its handle, then check the controls, the stored
 * record or the ini file. The fixture opens it through OpenSystemSetup and deletes a leftover one
 * before the station is torn down. A closed dialog is destroyed by a deferred delete, so tests
 * call Settle before they expect it to be gone. ScriptedUi answers the message boxes from a queue
 * and records each question, and changed globals are put back within the test.
 */
#include "station/shell/ui/system_setup_dialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <cstdlib>

#include "platform/files.h"
#include "platform/ini.h"
#include "station/activation/ui/code_name_list.h"
#include "station/activation/ui/modal_answers_test_support.h"
#include "station/api/ui/rest_settings_dialog.h"
#include "station/core/station_globals.h"
#include "station/core/ui/skinned_buttons.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui/station_windows.h"
#include "station/core/users.h"
#include "station/core/users_test_records.h"
#include "station/logs/ui/csv_logging_dialog.h"
#include "station/shell/ui/login.h"
#include "station/shell/ui/shell_test_station.h"
#include "station/shell/ui/system_setup_test_station.h"
#include "station/shell/ui/icon_button.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_folder.h"

namespace system_setup_test {
namespace {

using testing_support::ScriptedUi;

class SystemSetupDialogTest : public SetupStation {
 protected:
  void SetUp() override {
    // Qt widgets need an application object, so it must exist before anything in the set-up or the
    // test creates one.
    shell_testing::EnsureQApplication();
    SetupStation::SetUp();
  }
  void TearDown() override {
    // Covers tests that end with the dialog still open. A direct delete sends no close event, so
    // no question is asked, and the dialog is gone before the station under it is taken down.
    if (SystemSetupDialog* d = OpenSystemSetupDialog()) delete d;
    SetupStation::TearDown();
  }
  SystemSetupDialog* Open() {
    OpenSystemSetup(nullptr);
    SystemSetupDialog* d = OpenSystemSetupDialog();
    // ASSERT_NE only works in functions returning void, so a failed open is recorded here and null
    // is returned.
    EXPECT_NE(d, nullptr);
    return d;
  }
  // Runs the deferred deletes: a closed dialog is gone afterwards.
  static void Settle() { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

TEST_F(SystemSetupDialogTest, ControlsCarryTheirLimitsAndTheMenuItsStates) {
  SystemSetupDialog* d = Open();
  EXPECT_EQ(d->windowTitle(), "System Setup");
  EXPECT_EQ(StationWindowHandle(StationWindow::kSystemSetup), d->handle());
  struct Limit {
    int id;
    int max;
  };
  // Pairs of control number and longest text in characters. The length does not bound the value:
  // 1424 takes three characters, so 300 can be typed and has to be refused by Save. The two
  // password limits come from MaxSettingsSecretLength and follow it when it changes.
  for (const Limit l : {Limit{1444, 5}, {394, 4}, {392, 4}, {395, 4}, {2819, 2}, {136, 4}, {138, 4}, {1430, 255},
                        {1432, 5}, {1483, 49}, {112, 3}, {113, 4}, {1420, 49}, {1423, 49}, {1424, 3}, {1421, 5},
                        {1433, 255}, {1442, 5}, {1600, 7}, {1601, 7}, {36032, 255},
                        {1431, static_cast<int>(MaxSettingsSecretLength(SettingsSecret::kPagerPassword))},
                        {1434, static_cast<int>(MaxSettingsSecretLength(SettingsSecret::kSdsPassword))}}) {
    // Stops the test on a missing control, because the next line dereferences it.
    ASSERT_NE(d->Control<QLineEdit>(l.id), nullptr) << l.id;
    EXPECT_EQ(d->Control<QLineEdit>(l.id)->maxLength(), l.max) << l.id;
  }
  EXPECT_EQ(d->Control<QLineEdit>(1431)->echoMode(), QLineEdit::Password);
  EXPECT_EQ(d->Control<QLineEdit>(1434)->echoMode(), QLineEdit::Password);
  auto* transport = d->Control<QComboBox>(1456);
  ASSERT_EQ(transport->count(), 3);
  EXPECT_EQ(transport->itemText(2), "Varnett IP UDP (port 16889)");
  EXPECT_EQ(d->Control<QComboBox>(36150)->count(), 100);
  EXPECT_EQ(d->Control<QComboBox>(1453)->count(), 11);
  EXPECT_EQ(d->Control<QComboBox>(1454)->itemText(7), "115200");
  for (int command : {114, 115, 1171, 118, 1191, 1199, 120, 144, 152, 159, 166, 184, 186, 202, 121, 36}) {
    EXPECT_NE(d->MenuAction(command), nullptr) << command;
  }
  EXPECT_FALSE(d->MenuAction(1199)->isEnabled());  // kind 0: no Plexnote Setup
  EXPECT_TRUE(d->MenuAction(152)->isEnabled());    // "IO Board" stays open to set a board up
  EXPECT_FALSE(d->MenuAction(202)->isEnabled());   // no NQ4100+ IP channel
  EXPECT_TRUE(d->MenuAction(166)->isEnabled());
  // A second open keeps the one dialog.
  OpenSystemSetup(nullptr);
  // Comparing the pointers shows that the second open neither replaced the dialog nor closed it.
  EXPECT_EQ(OpenSystemSetupDialog(), d);
}

TEST_F(SystemSetupDialogTest, ItsKeyButtonsAreIconButtonsSkinnedFromTheProgramFolder) {
  // The icon is checked by itself, since grabbing a button gives a pixmap even when the button has
  // no icon to draw.
  EXPECT_FALSE(StationIconPixmap(223, 32).isNull());
  testing_support::TempFolder program;
  ASSERT_TRUE(platform::WriteFileAtomic(program.File("key.3bt"), "face=3060A0\ntext=FFFFFF\n"));
  const std::string saved = ProgramFolder;
  // The first pass finds key.3bt in the program folder; the second names a folder that does not
  // exist. Icon number and caption must be the same in both, and only HasTemplate follows the
  // flag.
  for (const bool present : {true, false}) {
    ProgramFolder = present ? program.path() : program.File("none");
    SystemSetupDialog* d = Open();
    EXPECT_TRUE(skin::IsContainer(d));
    const struct {
      int id;
      const char16_t* caption;
    } buttons[] = {{1298, u"Security Keys"}, {1281, u"Password"}};
    for (const auto& b : buttons) {
      auto* button = d->findChild<IconButton*>(QString::number(b.id));
      ASSERT_NE(button, nullptr) << b.id;
      EXPECT_EQ(button->IconId(), 223) << b.id;
      EXPECT_EQ(skin::HasTemplate(button), present) << b.id;  // without key.3bt: the icon button
      EXPECT_EQ(skin::GetCaption(button), b.caption) << b.id;
      EXPECT_FALSE(button->grab().isNull()) << b.id;
    }
    // Open would hand back this same dialog if it still existed, so it is destroyed at once for
    // the second pass to build its buttons from the other folder.
    delete d;
  }
  ProgramFolder = saved;
}

TEST_F(SystemSetupDialogTest, ItsRestApiItemOpensTheRestSettingsDialog) {
  SystemSetupDialog* d = Open();
  ScriptedUi ui;
  // Queued before the command runs, because the question comes up inside it, when the callback
  // calls Quit.
  ui.Queue(ScriptedUi::Answer::Button(IDOK));
  QString title;
  // Registered before the menu command, which does not return until the modal dialog has closed.
  // The title is copied out because the dialog may no longer exist by then.
  activation_test::WhenModalOpen<RestSettingsDialog>([&](RestSettingsDialog& rest) {
    title = rest.windowTitle();
    rest.Quit();
  });
  d->RunMenuCommand(166);
  EXPECT_EQ(title, "Rest API");
  ASSERT_EQ(ui.Questions().size(), 1u);
  EXPECT_EQ(ui.Questions()[0].text, u"Changes will not be saved");
}

TEST_F(SystemSetupDialogTest, ItsCsvLoggingItemOpensTheCsvLoggingDialog) {
  SystemSetupDialog* d = Open();
  EXPECT_EQ(d->MenuAction(159)->text(), "CSV Logging Setup");
  QString title;
  bool overSetup = false;
  activation_test::WhenModalOpen<CsvLoggingDialog>([&](CsvLoggingDialog& csv) {
    title = csv.windowTitle();
    // The parent is compared while both dialogs are alive; only the result leaves the callback.
    overSetup = csv.parentWidget() == d;
    csv.Control<QLineEdit>(csv_logging::kLocation)->setText(QString::fromStdString(data_.path()));
    // Picks the third button of the first mode group, which Save writes as rtu_mode=monthly.
    csv.Control<QRadioButton>(csv_logging::kModeButtons[0][2])->click();
    csv.Save();
    if (csv.isVisible()) csv.done(0);  // a refused Save must not leave the test waiting
  });
  d->RunMenuCommand(159);
  EXPECT_EQ(title, "CSV Logging Setup");
  EXPECT_TRUE(overSetup);
  EXPECT_EQ(platform::IniString("logging", "rtu_mode", "", data_.File("varnett.ini")), "monthly");
  EXPECT_EQ(platform::IniString("logging", "location", "", data_.File("varnett.ini")), data_.path());
}

TEST_F(SystemSetupDialogTest, QuitAndTheTransportListWriteNothing) {
  // Copies taken before the dialog opens; the end of the test compares all three to prove that
  // nothing was written.
  const std::string base = File("base.dat"), ini = File("varnett.ini"), active = Active();
  SystemSetupDialog* d = Open();
  auto* transport = d->Control<QComboBox>(1456);
  EXPECT_EQ(transport->currentIndex(), kTransportVarnettTcp);
  transport->setCurrentIndex(kTransportPlexnote);
  // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex, so the
  // test emits it to run the dialog's handler.
  emit transport->activated(kTransportPlexnote);
  EXPECT_TRUE(d->MenuAction(1199)->isEnabled());
  EXPECT_FALSE(d->Control<QLineEdit>(1423)->isEnabled());
  EXPECT_EQ(d->Control<QComboBox>(1450)->itemText(6), "Plexnote");  // the channel page follows
  auto* check = d->Control<QCheckBox>(36031);
  check->setChecked(true);
  d->Control<QLineEdit>(36032)->setText("10.0.0.255:7000");
  d->StepToChannel(2);  // stores channel 1 into the staging block only

  ScriptedUi ui;
  // Answers are used in order: the first Quit gets Cancel and the dialog stays, the second gets OK
  // and it closes.
  ui.Queue(ScriptedUi::Answer::Cancel());
  ui.Queue(ScriptedUi::Answer::Button(IDOK));
  d->RunMenuCommand(36);
  EXPECT_TRUE(d->isVisible());  // Cancel keeps it open
  d->RunMenuCommand(36);
  ASSERT_EQ(ui.Questions().size(), 2u);
  EXPECT_EQ(ui.Questions()[0].text, u"Changes will not be saved");
  EXPECT_EQ(ui.Questions()[0].caption, u"Warning");
  Settle();
  EXPECT_EQ(OpenSystemSetupDialog(), nullptr);
  EXPECT_EQ(StationWindowHandle(StationWindow::kSystemSetup), nullptr);
  EXPECT_EQ(File("base.dat"), base);
  EXPECT_EQ(File("varnett.ini"), ini);
  EXPECT_EQ(Active(), active);
}

TEST_F(SystemSetupDialogTest, TheMainWindowClosesItWithoutAQuestion) {
  for (UINT msg : {UINT(WM_COMMAND), UINT(WM_CLOSE), UINT(WM_DESTROY)}) {
    SystemSetupDialog* d = Open();
    d->Control<QLineEdit>(1483)->setText("changed");
    ScriptedUi ui;
    // WM_COMMAND needs 36 in wParam to mean Quit; the other two messages carry nothing.
    // SendMessage returns after the handler has run, so the questions can be checked right away.
    SendMessage(StationWindowHandle(StationWindow::kSystemSetup), msg, msg == WM_COMMAND ? 36 : 0, 0);
    EXPECT_TRUE(ui.Questions().empty());
    Settle();
    EXPECT_EQ(OpenSystemSetupDialog(), nullptr) << msg;
    // The name typed above was dropped. As the record is shared by the three passes, a write in
    // one would also show in the next.
    EXPECT_EQ(StoredBase()->stationName[0], '\0');
  }
}

// Logging out closes an open System Setup the same way: no question, nothing
// written, while the login dialog takes over.
int SignInAtOnce(HWND) { return 1; }

TEST_F(SystemSetupDialogTest, LogoutClosesItWithoutAQuestion) {
  // The lowest iteration count keeps hashing the test account's password quick. The normal count
  // is restored as soon as the account is written.
  NewPasswordIterations = kMinPasswordIterations;
  ASSERT_TRUE(users_testing::WriteUsers({users_testing::Account(u"Ann", u"pw", true)}));
  NewPasswordIterations = kPasswordIterations;
  SystemSetupDialog* d = Open();
  d->Control<QLineEdit>(1483)->setText("changed");
  const std::string before = File("base.dat");
  ScriptedUi ui;
  // Replaces the login dialog with a function that returns at once, as LogoutAndLogin would
  // otherwise wait for someone to sign in.
  SetLoginDialogRunner(&SignInAtOnce);
  LogoutAndLogin(nullptr);
  SetLoginDialogRunner(nullptr);
  EXPECT_TRUE(ui.Questions().empty());
  Settle();
  EXPECT_EQ(OpenSystemSetupDialog(), nullptr);
  EXPECT_EQ(StationWindowHandle(StationWindow::kSystemSetup), nullptr);
  EXPECT_EQ(File("base.dat"), before);
  ClearCurrentUser();
}

TEST_F(SystemSetupDialogTest, ReloadSaveAndTheChannelPage) {
  SystemSetupDialog* d = Open();
  // WM_USER+1 loads the record again.
  std::strcpy(base_->stationName, "North");
  // Changing base_ alone alters memory only; it must be written out before the message makes the
  // dialog read the record again.
  WriteBase();
  SendMessage(d->handle(), WM_USER + 1, 0, 0);
  EXPECT_EQ(d->Control<QLineEdit>(1483)->text(), "North");

  // Channel 1 to UDP shows the port and broadcast controls and hides the COM port.
  auto* modes = d->Control<QComboBox>(1450);
  // Looks the row up by the mode stored as its data, so the test does not depend on the order of
  // the list.
  modes->setCurrentIndex(modes->findData(int(kChannelUdp)));
  emit modes->activated(modes->currentIndex());
  EXPECT_FALSE(d->Control<QLineEdit>(1444)->isHidden());
  EXPECT_FALSE(d->Control<QCheckBox>(36031)->isHidden());
  EXPECT_TRUE(d->Control<QComboBox>(1451)->isHidden());
  EXPECT_TRUE(d->Control<QComboBox>(1648)->isEnabled());
  // The port is only in the control for now. Stepping to channel 2 stores page 1 into the staging
  // block, which is how 5100 reaches the record later.
  d->Control<QLineEdit>(1444)->setText("5100");
  // Channel 2 to TETRA enables the TETRA controls.
  d->Control<QSpinBox>(1410)->setValue(2);
  EXPECT_EQ(d->Control<QLineEdit>(1551)->text(), "2");
  // Checked before the mode changes, so that the enabling below can only come from choosing TETRA.
  EXPECT_FALSE(d->Control<QLineEdit>(1433)->isEnabled());
  modes->setCurrentIndex(modes->findData(int(kChannelTetra1)));
  emit modes->activated(modes->currentIndex());
  EXPECT_TRUE(d->Control<QLineEdit>(1433)->isEnabled());
  // Continuous disables the poll-time pickers and the interval.
  d->Control<QCheckBox>(1024)->click();
  EXPECT_FALSE(d->Control<QLineEdit>(136)->isEnabled());
  EXPECT_FALSE(d->Control<QCheckBox>(1647)->isEnabled());

  // 300 fits the three-character field but not the one byte that type of service has in an IP
  // header; 32 does.
  d->Control<QLineEdit>(1424)->setText("300");
  ScriptedUi ui;
  EXPECT_FALSE(d->Save());  // TOS refused: the dialog stays
  EXPECT_EQ(ui.Questions().size(), 1u);
  EXPECT_TRUE(d->isVisible());
  d->Control<QLineEdit>(1424)->setText("32");
  d->Control<QLineEdit>(1431)->setText("pager pass");
  EXPECT_TRUE(d->Save());
  Settle();
  EXPECT_EQ(OpenSystemSetupDialog(), nullptr);
  const auto stored = StoredBase();
  // Index 0 is channel 1. Its mode and port are saved although channel 2 was the current page, so
  // Save takes the staged channels as well as the visible one.
  EXPECT_EQ(stored->channels[0].mode, kChannelUdp);
  EXPECT_EQ(stored->channelPort[0], 5100);
  EXPECT_EQ(stored->channels[1].mode, kChannelTetra1);
  EXPECT_EQ(stored->typeOfService, 32);
  EXPECT_EQ(stored->continuousPolling, 1u);
  // The pager password must not appear as plain text in the record file.
  EXPECT_EQ(File("base.dat").find("pager pass"), std::string::npos);
}

TEST_F(SystemSetupDialogTest, CodeNameRowsKeepTheirStoredNamesUnlessEdited) {
  platform::CopyU16(base_->functionNames[1], sizeof base_->functionNames[1], u"02 Fire-Alert");
  WriteBase();
  SystemSetupDialog* d = Open();
  auto* list = d->findChild<CodeNameList*>("1848");
  ASSERT_NE(list, nullptr);
  // The row shows only "Fire" of "02 Fire-Alert". Writing the shown text back would lose the rest,
  // so an unedited row has to keep its stored name.
  EXPECT_EQ(list->topLevelItem(1)->text(1), "Fire");
  // Discards the calls recorded while opening, so the loop below sees only those made by Save.
  TakeTestCalls();
  EXPECT_TRUE(d->Save());
  Settle();
  EXPECT_EQ(StoredFunctionName(*StoredBase(), 2), u"02 Fire-Alert");
  // rfind with position 0 gives 0 only when the text starts with the prefix: no code names are
  // published when none was edited.
  for (const std::string& c : TakeTestCalls()) EXPECT_NE(c.rfind("PublishCodeNames(", 0), 0u) << c;
}

TEST_F(SystemSetupDialogTest, AClientStationEditsNeitherItsPortsNorTheServersLimits) {
  IsClientStation = 1;
  // The client flag and the mirrored record are both in place before Open, so the dialog is built
  // and loaded under them.
  std::memcpy(&BaseMirror, base_.get(), sizeof(BaseRecord));
  SystemSetupDialog* d = Open();
  for (int id : {1450, 1451, 1454}) EXPECT_FALSE(d->Control<QComboBox>(id)->isEnabled()) << id;
  EXPECT_FALSE(d->Control<QCheckBox>(31196)->isEnabled());
  EXPECT_FALSE(d->findChild<QWidget*>("1281")->isEnabled());
  EXPECT_FALSE(d->Control<QLineEdit>(112)->isEnabled());
  EXPECT_EQ(d->Control<QComboBox>(1451)->count(), 99);
  SendMessage(d->handle(), WM_CLOSE, 0, 0);
  Settle();
  // Put back only after Settle, so the dialog lives its whole life as a client's.
  IsClientStation = 0;
  ActiveSettings = base_.get();
}

TEST_F(SystemSetupDialogTest, PeerSetupStoresTheStagedChannelsFirst) {
  SystemSetupDialog* d = Open();
  auto* modes = d->Control<QComboBox>(1450);
  modes->setCurrentIndex(modes->findData(int(kChannelNq4100Ip)));
  emit modes->activated(modes->currentIndex());
  d->Control<QComboBox>(36148)->setCurrentIndex(5);
  EXPECT_TRUE(d->MenuAction(202)->isEnabled());
  TakeTestCalls();
  // The remote station list opens modally in its edit form (dialog 414).
  QString opened;
  QTimer closer;
  // A zero interval fires on each turn of the event loop, including the modal dialog's own loop,
  // which is the only place it can be closed from while RunMenuCommand waits. Ticks that find no
  // modal dialog do nothing.
  closer.setInterval(0);
  QObject::connect(&closer, &QTimer::timeout, [&opened] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      opened = dialog->objectName();
      dialog->done(0);
    }
  });
  closer.start();
  d->RunMenuCommand(202);
  closer.stop();
  EXPECT_EQ(opened, "414");
  const auto stored = StoredBase();
  // Setup was never saved and the list was closed with 0, so these values were written by the
  // command itself before the list opened.
  EXPECT_EQ(stored->channels[0].mode, kChannelNq4100Ip);
  EXPECT_EQ(stored->nqPeer[0], 5u);
}

TEST_F(SystemSetupDialogTest, Screenshot) {
  std::strcpy(base_->stationName, "County Control");
  std::strcpy(base_->maxRtuNumberText, "120");
  SetChannel(0, kChannelUdp);
  base_->channelPort[0] = 5100;
  SetChannel(1, kChannelModem, kChannelFlagDuotone);
  std::strcpy(base_->channels[1].comPort, "COM2");
  platform::CopyU16(base_->functionNames[0], sizeof base_->functionNames[0], u"01 Wail");
  platform::CopyU16(base_->functionNames[1], sizeof base_->functionNames[1], u"02 Fire-Alert");
  base_->functionTiming[1] = {180, 60};
  WriteBase();
  SetIni("system", "broadcast_ip1", "10.20.0.255:5100");
  SystemSetupDialog* d = Open();
  d->resize(1280, 900);
  const QPixmap shot = d->grab();
  EXPECT_FALSE(shot.isNull());
  // The picture goes to disk only when the environment variable names a path; otherwise the test
  // just proves that the filled dialog can be drawn.
  if (const char* path = std::getenv("OSSARY_SYSTEM_SETUP_PNG")) EXPECT_TRUE(shot.save(path));
}

}  // namespace
}  // namespace system_setup_test
