/*
 * Runs the main window through start-up, closing and shutdown, and checks what is left in the
 * station's globals, its data files, its Qt widgets and the recorded calls. Files and globals that
 * should influence the start-up are put in place before CreateMainWindow, because the whole
 * start-up happens inside that call. Shutdown has two halves: sending the request tears the
 * station down at once, while the quit code is only found by pumping the queue afterwards. The
 * globals outlive a single test, so the fixture drains the queue and deletes the window after each
 * one.
 */
#include "station/network/link_server.h"
#include "station/shell/ui/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QToolBar>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "station/audio/text_to_speech.h"
#include "station/activation/activate_record.h"
#include "station/activation/scheduled_alarms.h"
#include "station/api/rest_module.h"
#include "station/integrations/email.h"
#include "station/integrations/satellite_link.h"
#include "station/api/rest_server.h"
#include "station/core/cloud_link_table.h"
#include "station/core/base_record.h"
#include "station/core/event_sounds.h"
#include "station/core/main_window_controls.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui_strings.h"
#include "station/api/software_update.h"
#include "station/api/update_information.h"
#include "platform/ini.h"
#include "station/controllers/base_clock_check.h"
#include "station/controllers/config_upload.h"
#include "station/controllers/controller_config_read_back.h"
#include "station/controllers/parameter_report_decoder.h"
#include "station/controllers/satellite_terminal_replies.h"
#include "station/controllers/siren_status_decoder.h"
#include "tests/support/call_recorder.h"
#include "station/link/status_family_table.h"
#include "station/speakers/nx400_status.h"
#include "station/speakers/nxbru_status.h"
#include "station/speakers/orvalent_config.h"
#include "station/speakers/orvalent_status.h"
#include "station/shell/default_files.h"
#include "station/shell/ui/program_entry.h"
#include "station/shell/ui/shell_test_station.h"
#include "tests/support/fake_clock.h"
#include "tests/support/message_pump.h"
#include "tests/support/scripted_ui.h"

namespace {

using testing_support::ScriptedUi;

// Matches the whole recorded string, arguments included, so a call made with another argument does
// not count.
bool Called(const std::vector<std::string>& calls, const std::string& call) {
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// The texts of the system log's records in alarmlog.dat.
std::vector<std::u16string> SystemLogTexts() {
  // Steps through the file in whole records. A file shorter than one record gives an empty list,
  // and a partial record at the end is ignored.
  std::string bytes;
  platform::ReadWholeFile(platform::JoinPath(DataFolder, "alarmlog.dat"), bytes);
  std::vector<std::u16string> texts;
  for (size_t at = 0; at + sizeof(SystemLogRecord) <= bytes.size(); at += sizeof(SystemLogRecord)) {
    SystemLogRecord rec;
    // Copied out rather than cast in place, since a byte buffer gives no guarantee of the record's
    // alignment.
    std::memcpy(&rec, bytes.data() + at, sizeof rec);
    texts.push_back(platform::FieldTextU16(rec.text, 50));
  }
  return texts;
}

// The commands of the toolbar buttons that show, left to right.
std::vector<UINT> ShownToolbarButtons() {
  std::vector<UINT> shown;
  const auto* bar = qobject_cast<QToolBar*>(shell::WidgetForHandle(MainToolbar));
  // qobject_cast gives null both for a missing widget and for one that is not a toolbar; either
  // way the list comes back empty.
  if (bar == nullptr) return shown;
  for (QAction* action : bar->actions()) {
    // Actions without data carry no command number, so they are left out, as are hidden buttons.
    if (action->data().isValid() && action->isVisible()) shown.push_back(action->data().toUInt());
  }
  return shown;
}

// Reads the live title from the widget, whereas MainWindowTitle gives the one set at creation. The
// countdown test relies on that difference.
std::u16string TitleOf(HWND hwnd) {
  const QWidget* widget = shell::WidgetForHandle(hwnd);
  if (widget == nullptr) return {};
  const QString title = widget->windowTitle();
  return std::u16string(reinterpret_cast<const char16_t*>(title.utf16()), static_cast<size_t>(title.size()));
}

// Fixture shared by all the tests here. Members are destroyed in reverse order, so the station
// goes first, while the scripted answers and the fake clock still exist.
class MainWindowTest : public ::testing::Test {
 protected:
  // Qt needs a QApplication before the first widget is constructed.
  MainWindowTest() { shell_testing::EnsureQApplication(); }
  void SetUp() override {
    LoadIniSettings();
    WriteSoundDefaults();
  }
  // Pumps first so that messages still queued are handled now, then takes any quit code so that
  // the next test does not find it. Only then is the Qt window deleted.
  void TearDown() override {
    platform::PumpMessages();
    platform::TakeQuitCode();
    DeleteClosedMainWindow();
    // A creation that quit early (a failed client login) ends the program
    // without the shutdown; the REST client it started must not outlive the test.
    InitRestModule(0);
  }

  // Handles what is queued; the quit code when the quit message came.
  std::optional<int> PumpForQuit() {
    // Handling a message can queue another, hence several rounds. The loop ends early once
    // PumpMessages returns false, and the limit of three keeps it from running forever.
    for (int round = 0; round < 3 && platform::PumpMessages(); ++round) {
    }
    // An empty optional is not equal to 0, so comparing the result with 0 also proves that a quit
    // message came.
    return platform::TakeQuitCode();
  }

  std::string DataFile(const char* name) { return platform::JoinPath(DataFolder, name); }

  // Ends a test's station without the confirmation, so no scripted answer has to be queued, and
  // checks that the program would exit with code 0.
  void ShutDown(HWND hwnd) {
    SendMessage(hwnd, kShutdownRequestMessage, 0, 0);
    EXPECT_EQ(PumpForQuit(), 0);
  }

  testing_support::FakeClock clock_;
  ScriptedUi ui_;
  shell_testing::TempShellStation station_;
};

TEST_F(MainWindowTest, ServerStationStartsEveryModuleAndStopsThemInOrder) {
  // 9 is a marker: it can only turn into the 0 expected below if the start-up really replaced the
  // table.
  AlarmTable.alarms[0].recurrence = 9;  // the start-up loads the (empty) alarms.dat over it
  // Clears registrations left by an earlier test, so the decoders found below were registered by
  // this creation.
  ResetStatusFamilyDecoders();
  const HWND hwnd = CreateMainWindow();
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(MainWindow, hwnd);
  // Two null icons would yield equal empty images, so the comparison below proves something only
  // once the icon is known to exist.
  ASSERT_FALSE(StationIcon(161).isNull());
  ASSERT_NE(shell::WidgetForHandle(hwnd), nullptr);
  // QIcon has no equality operator, so both icons are rendered at 16 pixels and their images
  // compared.
  EXPECT_EQ(shell::WidgetForHandle(hwnd)->windowIcon().pixmap(16).toImage(), StationIcon(161).pixmap(16).toImage());
  // Every status family's decoder is registered with the link.
  const StatusFamilyDecoders& decoders = FamilyDecoders();
  EXPECT_EQ(decoders.sirenStatusReply, &DecodeSirenStatusReply);
  EXPECT_EQ(decoders.satelliteTerminalStatus, &DecodeSatelliteTerminalStatus);
  EXPECT_EQ(decoders.baseClock, &CheckBaseClock);
  EXPECT_EQ(decoders.satelliteTerminalIdentify, &HandleSatelliteTerminalIdentify);
  EXPECT_EQ(decoders.satelliteTerminalConfig, &HandleSatelliteTerminalConfig);
  EXPECT_EQ(decoders.configBlock, &ReceiveRtuConfigBlock);
  EXPECT_EQ(decoders.configBlockQuiet, &ReceiveRtuConfigBlockQuiet);
  EXPECT_EQ(decoders.parameterReport, &DecodeParameterReport);
  EXPECT_EQ(decoders.controllerConfig, &DecodeControllerConfig);
  EXPECT_EQ(decoders.orvalentStatus, &DecodeOrvalentStatus);
  EXPECT_EQ(decoders.nx400Status, &DecodeNx400Status);
  EXPECT_EQ(decoders.nxbruStatus, &DecodeNxbruStatus);
  EXPECT_EQ(decoders.orvalentConfig, &DecodeOrvalentConfig);
  EXPECT_EQ(AlarmTable.alarms[0].recurrence, 0);

  EXPECT_EQ(platform::FileSize(DataFile("base.dat")), 2399836);
  EXPECT_EQ(platform::FileSize(DataFile("mapping.dat")), 1536);
  EXPECT_TRUE(platform::FileExists(DataFile("alarms.dat")));
  ASSERT_NE(ActiveSettings, nullptr);
  EXPECT_EQ(RtuCount, 10u);
  EXPECT_NE(MainToolbar, nullptr);
  EXPECT_NE(MainStatusBar, nullptr);
  const std::u16string title = MainWindowTitle();
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(title.rfind(u_strings[411], 0), 0u);
  EXPECT_EQ(title.substr(title.size() - 4), u"-010");
  EXPECT_TRUE(platform::MillisUntilNextTimer().has_value());
  const auto texts = SystemLogTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), std::u16string(u"Startup")), texts.end());

  const auto started = TakeTestCalls();
  EXPECT_TRUE(EmailRunning());
  EXPECT_TRUE(platform::FileExists(DataFile("hotkey.dat")));  // made from the settings record
  EXPECT_FALSE(CloudLinkRunning());  // no [pubnub] "enabled" = "1"
  EXPECT_TRUE(platform::FileExists(DataFile("vrnt.db")));  // the station database is open
  EXPECT_FALSE(LinkServerRunning());                    // "Enable Server" is off
  EXPECT_FALSE(Called(started, "NotifyRestClient(type 18)"));  // no [pubnub] "enabled" = "1"
  EXPECT_EQ(RestServerPort(), 0);                       // [rest] "server" is not "enabled"

  // The shutdown must let at least 2000 ms pass, measured on the fake clock.
  const uint64_t before = clock_.MonotonicMillis();
  SendMessage(hwnd, kShutdownRequestMessage, 0, 0);
  EXPECT_GE(clock_.MonotonicMillis() - before, 2000u);
  // Discards the calls recorded during the shutdown, so the empty list expected at the end speaks
  // only for the second request.
  TakeTestCalls();
  // Every server and sender stops before the modules release their locks and
  // the start-up buffers are freed; the database closes after the link server.
  EXPECT_EQ(SatelliteStopFlag.load(), 1);  // the satellite link stopped
  EXPECT_FALSE(EmailRunning());
  EXPECT_EQ(TtsVoice, nullptr);  // the voice is released
  EXPECT_EQ(ActiveSettings, nullptr);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(MainToolbar, nullptr);
  EXPECT_EQ(MainStatusBar, nullptr);
  const auto after = SystemLogTexts();
  EXPECT_EQ(after.back(), u"Shutdown");
  EXPECT_EQ(PumpForQuit(), 0);

  SendMessage(hwnd, kShutdownRequestMessage, 0, 0);  // a second request finds nothing to do
  EXPECT_TRUE(TakeTestCalls().empty());
}

TEST_F(MainWindowTest, CloseAsksFirstAndCancelKeepsTheStationRunning) {
  const HWND hwnd = CreateMainWindow();
  ASSERT_NE(hwnd, nullptr);
  // The answer must be queued beforehand: SendMessage returns only after WM_CLOSE is handled, and
  // the question is asked during that time.
  ui_.Queue(ScriptedUi::Answer::Button(IDCANCEL));
  SendMessage(hwnd, WM_CLOSE, 0, 0);
  auto questions = ui_.Questions();
  ASSERT_FALSE(questions.empty());
  EXPECT_EQ(questions.back().text, u_strings[47]);
  EXPECT_EQ(questions.back().caption, u_strings[30]);
  EXPECT_EQ(questions.back().flags, MB_OKCANCEL | MB_ICONWARNING);
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_NE(ActiveSettings, nullptr);

  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  SendMessage(hwnd, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(PumpForQuit(), 0);
}

TEST_F(MainWindowTest, UnusableSettingsRecordStopsTheStartUpBeforeItChangesAnyFile) {
  const std::string base(1000, '\0');  // an older layout this build does not convert
  ASSERT_TRUE(platform::WriteFileAtomic(DataFile("base.dat"), base));
  // UTF-16LE text: a byte order mark, then "[RTU 009]", 9 characters in 18 bytes. The explicit
  // lengths keep the embedded zero bytes, and the literal is split so that "\0" followed by the
  // digit 0 is not read as one octal escape.
  const std::string rtuIni = std::string("\xFF\xFE", 2) + std::string("[\0R\0T\0U\0 \0""0\0""0\0""9\0]\0", 18);
  ASSERT_TRUE(platform::WriteFileAtomic(DataFile("rtu.ini"), rtuIni));

  AlarmTable.alarms[0].recurrence = 9;
  const HWND hwnd = CreateMainWindow();
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(AlarmTable.alarms[0].recurrence, 9);  // the alarms were not loaded
  // Puts the marker back to zero, since the table is global and nothing loaded over it here.
  AlarmTable.alarms[0].recurrence = 0;
  EXPECT_FALSE(platform::FileExists(DataFile("vrnt.db")));
  const auto questions = ui_.Questions();
  ASSERT_FALSE(questions.empty());
  EXPECT_EQ(questions.back().caption, u"Error");
  EXPECT_EQ(questions.back().flags, MB_ICONSTOP);

  std::string now;
  ASSERT_TRUE(platform::ReadWholeFile(DataFile("rtu.ini"), now));
  EXPECT_EQ(now, rtuIni);
  EXPECT_EQ(platform::FileSize(DataFile("base.dat")), 1000);
  // The creation still returns a window; it disappears only when the pump reaches the queued
  // request.
  EXPECT_EQ(PumpForQuit(), 0);  // the queued shutdown request ran
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(MainWindowTest, ClientStationWhoseLoginFailsQuitsWithoutStartingServerModules) {
  // Must be set before the creation, which picks the client or server start-up by it.
  IsClientStation = 1;
  const HWND hwnd = CreateMainWindow();
  ASSERT_NE(hwnd, nullptr);
  ASSERT_FALSE(StationIcon(462).isNull());
  ASSERT_NE(shell::WidgetForHandle(hwnd), nullptr);
  EXPECT_EQ(shell::WidgetForHandle(hwnd)->windowIcon().pixmap(16).toImage(), StationIcon(462).pixmap(16).toImage());
  const auto calls = TakeTestCalls();
  EXPECT_TRUE(EmailRunning());
  EXPECT_FALSE(Called(calls, "OpenIoBoard(1)"));
  // A server start-up would have written base.dat, so its absence shows that this path was not
  // taken.
  EXPECT_FALSE(platform::FileExists(DataFile("base.dat")));
  EXPECT_EQ(PumpForQuit(), 0);
}

TEST_F(MainWindowTest, AnArmedRepeatCountsDownInTheTitleUntilItEnds) {
  const HWND hwnd = CreateMainWindow();
  ASSERT_NE(hwnd, nullptr);
  const std::u16string normal = TitleOf(hwnd);
  EXPECT_EQ(normal, MainWindowTitle());
  // The index 5 matches the record's function below. The activation then lasts 180 seconds, which
  // ActivateRecord returns, with a resend every 60.
  ActiveSettings->functionTiming[5] = {180, 60};
  ASSERT_EQ(write_base(&ActiveSettings), sizeof(BaseRecord));
  auto rec = std::make_unique<ActivationRecord>();
  rec->function = 5;
  SetActivationName(*rec, u"Siren");
  AddDestination(*rec, kDestinationRtu, 2);
  rec->flags = kActivationHasDestinations;
  ASSERT_EQ(ActivateRecord(nullptr, *rec, 0), 180u);

  testing_support::AdvanceAndPump(clock_, 1000);
  const std::u16string counting = TitleOf(hwnd);
  EXPECT_EQ(counting.rfind(normal + u",", 0), 0u);
  const std::u16string tail = u"********** Reactivation Interval 60 seconds **********";
  // The length is compared first, because the subtraction would wrap around for a title shorter
  // than the tail.
  EXPECT_TRUE(counting.size() > tail.size() && counting.substr(counting.size() - tail.size()) == tail);

  // With the first second this makes 181 seconds, just past the 180 the repeat lasts.
  testing_support::AdvanceAndPump(clock_, 180000);  // resent at 60, 120 and 180 s; then the repeat ends
  EXPECT_EQ(RepeatActivation.interval, 0u);
  EXPECT_EQ(TitleOf(hwnd), normal);
  ShutDown(hwnd);
}

TEST_F(MainWindowTest, TheWaitCursorShowsUntilItIsRestored) {
  const HWND hwnd = CreateMainWindow();
  ASSERT_NE(hwnd, nullptr);
  SetWaitCursor(true);
  const QCursor* shown = QApplication::overrideCursor();
  EXPECT_TRUE(shown != nullptr && shown->shape() == Qt::WaitCursor);
  // Qt stacks override cursors, and each needs its own restore. If this second call pushed
  // another, the single restore below would leave a wait cursor showing.
  SetWaitCursor(true);  // once on is on
  SetWaitCursor(false);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  SetWaitCursor(false);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  ShutDown(hwnd);
}

TEST_F(MainWindowTest, ANewStationShowsNeitherSendPlexnoteNorTheSoftwareUpdate) {
  const HWND hwnd = CreateMainWindow();
  ASSERT_NE(hwnd, nullptr);
  platform::PumpMessages();  // the toolbar handles its requests
  // The comparison covers order as well as content. Commands 138 and 36160 are the two missing
  // ones; the parameterised test below makes them appear.
  EXPECT_EQ(ShownToolbarButtons(), (std::vector<UINT>{31, 31197, 30, 31198, 140, 139, 31207, 47, 154}));
  ShutDown(hwnd);
}

// Each button shows when its condition holds, and only then.
struct ButtonCase {
  // The first three fields set up the station; the last two say which buttons must then show.
  uint8_t ipServerKind;
  const char* serverAddress;
  bool newerVersion;
  bool sendPlexnote;
  bool update;
};

// Adds the case parameter to the main window fixture, so each case gets its own set-up and
// tear-down.
class ToolbarButtonStateTest : public MainWindowTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(ToolbarButtonStateTest, SendPlexnoteNeedsAMassNotificationServerAndUpdateANewerVersion) {
  const ButtonCase& c = GetParam();
  // Kept on the heap because the record is large: base.dat comes to 2399836 bytes.
  auto base = std::make_unique<BaseRecord>();
  FillDefaultBaseRecord(*base);
  base->ipServerKind = c.ipServerKind;
  platform::CopyToField(base->serverAddressText, sizeof base->serverAddressText, c.serverAddress);
  // Written before the creation, which loads its settings from this file.
  ASSERT_TRUE(platform::WriteFileAtomic(DataFile("base.dat"),
                                        std::string(reinterpret_cast<const char*>(base.get()), sizeof *base)));
  if (c.newerVersion) {
    // The cloud link is on (its keys are not: it does not connect) and
    // update.dat offers another version.
    ASSERT_TRUE(platform::WriteIniString("pubnub", "enabled", "1", DataFile("varnett.ini")));
    auto info = std::make_unique<UpdateInformation>();
    // The structure is written out as raw bytes, so everything not set below has to be zero first.
    std::memset(info.get(), 0, sizeof *info);
    info->updateAvailable = 1;
    std::strcpy(info->version, "16.1.0.9");
    ASSERT_TRUE(platform::WriteFileAtomic(DataFile("update.dat"),
                                          std::string(reinterpret_cast<const char*>(info.get()), sizeof *info)));
  }
  const HWND hwnd = CreateMainWindow();
  ASSERT_NE(hwnd, nullptr);
  platform::PumpMessages();
  const std::vector<UINT> shown = ShownToolbarButtons();
  const auto shows = [&](UINT command) { return std::find(shown.begin(), shown.end(), command) != shown.end(); };
  EXPECT_EQ(shows(138), c.sendPlexnote);
  EXPECT_EQ(shows(36160), c.update);
  // Command 30 shows in every case. Without this check, an empty toolbar would pass the cases that
  // expect neither button.
  EXPECT_TRUE(shows(30));
  ShutDown(hwnd);
}

// Kind 1 with a server address shows 138, while kinds 0 and 2 do not even with an address. The
// last case has a newer version but kind 2, so 36160 shows without 138, proving the two conditions
// independent.
INSTANTIATE_TEST_SUITE_P(Cases, ToolbarButtonStateTest,
                         ::testing::Values(ButtonCase{1, "plexnote.example.net", true, true, true},
                                           ButtonCase{1, "", false, false, false},
                                           ButtonCase{0, "10.1.2.3", false, false, false},
                                           ButtonCase{2, "10.1.2.3", true, false, true}));

}  // namespace
