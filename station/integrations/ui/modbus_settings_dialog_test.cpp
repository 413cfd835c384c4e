/*
 * Drives the Modbus settings dialog and the IP filter dialog through their own controls, found by
 * numeric object name, the way a user would. Stored keys are written before a dialog is opened,
 * because the constructor fills the controls. After the clicks, the cases judge the outcome by the
 * main ini, the staging ini and the message boxes that ScriptedUi records. Saving the settings is
 * also checked by whether the TCP server runs, or by which link command a client station sends.
 */
#include "station/integrations/ui/modbus_settings_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/messages.h"
#include "station/core/link_command.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/core/test_station.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/integrations/modbus_slave.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/link_command_recorder.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/serial_pty.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace modbus_dialog;
using testing_support::ScriptedUi;

class ModbusDialogTest : public StationTest {
 protected:
  void SetUp() override {
    StationTest::SetUp();
    EnsureQtApplication();
    LoadDefaultStrings();
    platform::SetUiThread();
  }
  void TearDown() override {
    // Both dialogs go before the station is torn down, so their destructors still run against a
    // complete fixture.
    settings_.reset();
    filter_.reset();
    StartModbusSlave(0);
    StationTest::TearDown();
  }
  // The assertion ends only this helper when the write fails: the case is marked as failed but
  // runs on with the key unwritten.
  void Ini(const char* section, const char* key, const std::string& value) {
    ASSERT_TRUE(platform::WriteIniString(section, key, value.c_str(), MainIniPath()));
  }
  std::string Stored(const char* section, const char* key, const std::string& path = MainIniPath()) {
    return platform::IniString(section, key, "<none>", path);
  }
  // Builds a new dialog that reads the ini afresh. A dialog opened earlier in the case is
  // destroyed only after the new one exists, and references to it end there.
  ModbusSettingsDialog& OpenSettings() {
    settings_ = std::make_unique<ModbusSettingsDialog>();
    return *settings_;
  }
  ModbusIpFilterDialog& OpenFilter() {
    filter_ = std::make_unique<ModbusIpFilterDialog>();
    return *filter_;
  }
  // Needs OpenSettings first, since settings_ is dereferenced unchecked. Gives null when no child
  // has that identifier with type T.
  template <typename T>
  T* S(int id) const {
    return settings_->Control<T>(id);
  }
  template <typename T>
  T* F(int id) const {
    return filter_->Control<T>(id);
  }
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    auto* list = F<QTreeWidget>(kList);
    for (int i = 0; i < list->topLevelItemCount(); ++i) rows.push_back(list->topLevelItem(i)->text(0).toStdString());
    return rows;
  }
  // Clicks the button rather than calling Add, so the connection of the button is tested along
  // with the checks for empty and duplicate input.
  void AddAddress(const char* address) {
    F<QLineEdit>(kAddress)->setText(address);
    F<QPushButton>(kAdd)->click();
  }
  // Texts of the boxes shown since the case began, oldest first. Nothing clears them between
  // steps, so later checks compare the whole list or look at back().
  std::vector<std::u16string> Boxes() const {
    std::vector<std::u16string> texts;
    for (const auto& q : ui_.Questions()) texts.push_back(q.text);
    return texts;
  }

  // Declared before the dialogs, so it is constructed before them and destroyed after them.
  ScriptedUi ui_;
  std::unique_ptr<ModbusSettingsDialog> settings_;
  std::unique_ptr<ModbusIpFilterDialog> filter_;
};

// The pseudo terminal makes COM7 a port the list can offer; without it the stored name would have
// no entry to select. The TCP logging mode is left unwritten to show its default, "None", beside
// the stored 2 that reads "Info".
TEST_F(ModbusDialogTest, ShowsTheStoredSettings) {
  testing_support::SerialPty pty("COM7");
  Ini("modbus_rtu", "enabled", "1");
  Ini("modbus_rtu", "serialport", "COM7");
  Ini("modbus_rtu", "baudrate", "19200");
  Ini("modbus_rtu", "slave", "17");
  Ini("modbus_rtu", "loggingMode", "2");
  Ini("modbus_tcp", "enabled", "0");
  Ini("modbus_tcp", "port", "5020");
  ModbusSettingsDialog& d = OpenSettings();
  EXPECT_EQ(d.windowTitle(), "Modbus");
  EXPECT_TRUE(S<QCheckBox>(kRtuEnabled)->isChecked());
  EXPECT_FALSE(S<QCheckBox>(kTcpEnabled)->isChecked());
  EXPECT_EQ(S<QComboBox>(kPort)->currentText(), "COM7");
  EXPECT_EQ(S<QComboBox>(kBaud)->currentText(), "19200");
  EXPECT_EQ(S<QLineEdit>(kSlave)->text(), "17");
  EXPECT_EQ(S<QLineEdit>(kTcpPort)->text(), "5020");
  EXPECT_EQ(S<QComboBox>(kRtuLogging)->currentText(), "Info");
  EXPECT_EQ(S<QComboBox>(kTcpLogging)->currentText(), "None");
  // Three characters are enough for the highest slave 247 and five for port 65535, but 999 and
  // 99999 fit too, so Save still has to check the ranges.
  EXPECT_EQ(S<QLineEdit>(kSlave)->maxLength(), 3);
  EXPECT_EQ(S<QLineEdit>(kTcpPort)->maxLength(), 5);
}

// COM99 is not in the list, so entry 0 is selected, and saving without touching the port replaces
// COM99 by that entry. The keys never written here come back as the defaults 9600, 1, 502 and 0.
TEST_F(ModbusDialogTest, AnUnknownPortShowsAndSavesTheFirstOfTheList) {
  testing_support::SerialPty pty("COM3");
  Ini("modbus_rtu", "serialport", "COM99");
  OpenSettings();
  const QString first = S<QComboBox>(kPort)->itemText(0);
  EXPECT_EQ(S<QComboBox>(kPort)->currentIndex(), 0);
  // Index -1 is a combo box without a selection; it is stored as it is, as "-1".
  S<QComboBox>(kTcpLogging)->setCurrentIndex(-1);
  S<QPushButton>(kSave)->click();
  EXPECT_EQ(Stored("modbus_rtu", "serialport"), first.toStdString());
  EXPECT_EQ(Stored("modbus_rtu", "baudrate"), "9600");
  EXPECT_EQ(Stored("modbus_rtu", "slave"), "1");
  EXPECT_EQ(Stored("modbus_tcp", "port"), "502");
  EXPECT_EQ(Stored("modbus_tcp", "loggingMode"), "-1");
  EXPECT_EQ(Stored("modbus_rtu", "enabled"), "0");
}

// Three rounds, each with a new dialog that starts from what the round before stored: the highest
// port with the server disabled, then enabled, then disabled again. The first round shows that a
// port is stored without anything being started.
TEST_F(ModbusDialogTest, SaveStartsAndStopsTheTcpServer) {
  OpenSettings();
  S<QLineEdit>(kTcpPort)->setText("65535");
  S<QPushButton>(kSave)->click();
  EXPECT_EQ(Stored("modbus_tcp", "port"), "65535");
  EXPECT_EQ(Stored("modbus_tcp", "enabled"), "0");
  EXPECT_FALSE(ModbusTcpServerRunning());
  OpenSettings();
  S<QCheckBox>(kTcpEnabled)->setChecked(true);
  // A free port keeps the start from failing because the default port is taken or needs special
  // rights.
  S<QLineEdit>(kTcpPort)->setText(QString::number(testing_support::FreeLoopbackPort()));
  S<QPushButton>(kSave)->click();
  EXPECT_EQ(Stored("modbus_tcp", "enabled"), "1");
  EXPECT_TRUE(ModbusTcpServerRunning());
  OpenSettings();
  S<QCheckBox>(kTcpEnabled)->setChecked(false);
  S<QPushButton>(kSave)->click();
  EXPECT_FALSE(ModbusTcpServerRunning());
}

// Each row has one bad value just outside its range, or an empty slave, so the box text tells
// which check refused it. The good neighbour value must not be stored either.
TEST_F(ModbusDialogTest, OutOfRangeValuesAreRefused) {
  struct Case {
    const char* slave;
    const char* port;
    const char16_t* box;
  };
  const Case cases[] = {
      {"0", "502", u"Slave ID: 1 - 247"},
      {"248", "502", u"Slave ID: 1 - 247"},
      {"", "502", u"Slave ID: 1 - 247"},
      {"1", "0", u"Port Number: 1 - 65535"},
      {"1", "65536", u"Port Number: 1 - 65535"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slave + std::string("/") + c.port);
    OpenSettings();
    S<QLineEdit>(kSlave)->setText(c.slave);
    S<QLineEdit>(kTcpPort)->setText(c.port);
    S<QPushButton>(kSave)->click();
    ASSERT_FALSE(ui_.Questions().empty());
    EXPECT_EQ(ui_.Questions().back().text, c.box);
    // With slave 248 and port 502 the port itself is valid, yet its key must stay missing: the
    // checks come before the first write.
    EXPECT_EQ(Stored("modbus_tcp", "port"), "<none>");
    EXPECT_EQ(settings_->result(), 0);
  }
}

// On a client station, saving with TCP enabled starts no local server; it queues exactly one link
// command that names the ini file.
TEST_F(ModbusDialogTest, AClientStationSendsVarnettIniInstead) {
  IsClientStation = 1;
  // Drops requests queued earlier, so that the count below covers only what Save adds.
  TakeLinkCommandRequests();
  OpenSettings();
  S<QCheckBox>(kTcpEnabled)->setChecked(true);
  S<QPushButton>(kSave)->click();
  EXPECT_FALSE(ModbusTcpServerRunning());
  const auto requests = TakeLinkCommandRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].command, 56);
  EXPECT_EQ(requests[0].argument, "varnett.ini");
}

TEST_F(ModbusDialogTest, QuitAfterChangesLeavesVarnettIni) {
  OpenSettings();
  S<QLineEdit>(kSlave)->setText("9");
  // The answer is queued before the click, because the box opens and is answered inside click().
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  S<QPushButton>(kQuit)->click();
  EXPECT_EQ(Boxes(), (std::vector<std::u16string>{u"Changes will not be saved"}));
  EXPECT_EQ(Stored("modbus_rtu", "slave"), "<none>");
}

TEST_F(ModbusDialogTest, FilterAddsAndRefusesDuplicatesAndNothing) {
  OpenFilter();
  EXPECT_EQ(filter_->windowTitle(), "IP Filter");
  AddAddress("10.0.0.5");
  AddAddress("10.0.0.5");
  AddAddress("");
  EXPECT_EQ(Boxes(), (std::vector<std::u16string>{u"Duplicate Entry", u"Nothing Entered"}));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"10.0.0.5"}));
  EXPECT_EQ(F<QTreeWidget>(kList)->currentItem()->text(0), "10.0.0.5");
  EXPECT_EQ(Stored("modbus_tcp", "ip1", ModbusStagingIniPath()), "10.0.0.5");
  EXPECT_EQ(Stored("modbus_tcp", "ip1"), "<none>");  // only the staging copy so far
  // Clearing the selection leaves the current item in place in Qt, so both are reset before the
  // button is pressed with nothing chosen.
  F<QTreeWidget>(kList)->clearSelection();
  F<QTreeWidget>(kList)->setCurrentItem(nullptr);
  F<QPushButton>(kRemoveSelected)->click();
  EXPECT_EQ(Boxes().back(), u"Nothing Selected!");
}

TEST_F(ModbusDialogTest, RemovingTheSecondOfFourRowsClosesTheGap) {
  for (int n = 1; n <= 4; ++n) Ini("modbus_tcp", ("ip" + std::to_string(n)).c_str(), "10.0.0." + std::to_string(n));
  OpenFilter();
  ASSERT_EQ(Rows().size(), 4u);
  F<QTreeWidget>(kList)->setCurrentItem(F<QTreeWidget>(kList)->topLevelItem(1));
  F<QPushButton>(kRemoveSelected)->click();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"10.0.0.1", "10.0.0.3", "10.0.0.4"}));
  const std::string staging = ModbusStagingIniPath();
  EXPECT_EQ(Stored("modbus_tcp", "ip1", staging), "10.0.0.1");
  EXPECT_EQ(Stored("modbus_tcp", "ip2", staging), "10.0.0.3");
  EXPECT_EQ(Stored("modbus_tcp", "ip3", staging), "10.0.0.4");
  EXPECT_EQ(Stored("modbus_tcp", "ip4", staging), "<none>");
  // Saving has to carry the deletion of ip4 into the main ini as well as the moved values, and it
  // removes the staging file.
  F<QPushButton>(kFilterSave)->click();
  EXPECT_EQ(Stored("modbus_tcp", "ip2"), "10.0.0.3");
  EXPECT_EQ(Stored("modbus_tcp", "ip4"), "<none>");
  EXPECT_FALSE(platform::FileExists(staging));
}

// The main ini changes after the dialog has opened. Saving may replace only the address keys:
// putting the whole staging file back would lose is_aes.
TEST_F(ModbusDialogTest, FilterSaveKeepsWhatOthersWroteMeanwhile) {
  Ini("modbus_tcp", "ip1", "10.0.0.1");
  OpenFilter();
  Ini("settings", "is_aes", "1");  // written by someone else while the dialog is open
  F<QPushButton>(kRemoveAll)->click();
  EXPECT_TRUE(Rows().empty());
  AddAddress("127.0.0.5");
  F<QPushButton>(kFilterSave)->click();
  EXPECT_EQ(Stored("settings", "is_aes"), "1");
  EXPECT_EQ(Stored("modbus_tcp", "ip1"), "127.0.0.5");
  EXPECT_EQ(Stored("modbus_tcp", "ip2"), "<none>");
  EXPECT_EQ(IsModbusPeerAllowed("127.0.0.5"), 1);
  EXPECT_EQ(IsModbusPeerAllowed("127.0.0.50"), 0);
}

// Unlike Save, Quit leaves the staging file on disk, while the address added there never reaches
// the main ini.
TEST_F(ModbusDialogTest, FilterQuitLeavesVarnettIniAndTheStagingCopy) {
  OpenFilter();
  AddAddress("10.0.0.9");
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  F<QPushButton>(kFilterQuit)->click();
  EXPECT_EQ(Stored("modbus_tcp", "ip1"), "<none>");
  EXPECT_TRUE(platform::FileExists(ModbusStagingIniPath()));
}

// The pictures of the documentation: into $OSSARY_SCREENSHOTS when set
// (docs/screenshots/modbus_dialog.png and ip_filter_dialog.png), else a temporary folder.
TEST_F(ModbusDialogTest, RendersTheDialogs) {
  testing_support::SerialPty pty("COM2");
  Ini("modbus_rtu", "enabled", "1");
  Ini("modbus_rtu", "serialport", "COM2");
  Ini("modbus_tcp", "enabled", "1");
  Ini("modbus_tcp", "ip1", "127.0.0.5");
  Ini("modbus_tcp", "ip2", "10.20.0.15");
  const char* env = std::getenv("OSSARY_SCREENSHOTS");
  testing_support::TempFolder out;
  // An empty variable counts as unset; otherwise the path would become "/modbus_dialog.png", in
  // the root folder.
  const std::string folder = env != nullptr && *env != '\0' ? std::string(env) : out.path();
  // A failed assertion leaves only the lambda, so the second dialog is still rendered when the
  // first cannot be saved.
  const auto render = [&folder](QDialog& d, const char* name) {
    d.show();
    // Lets pending layout and paint events run before the picture is grabbed.
    QCoreApplication::processEvents();
    const std::string png = folder + "/" + name;
    ASSERT_TRUE(d.grab().save(QString::fromStdString(png)));
    EXPECT_GT(platform::FileSize(png), 0);
    d.hide();
  };
  render(OpenSettings(), "modbus_dialog.png");
  render(OpenFilter(), "ip_filter_dialog.png");
}

}  // namespace
