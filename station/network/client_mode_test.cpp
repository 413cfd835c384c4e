/*
 * Runs client mode against a scripted server and compares the exact commands, sounds, status bar
 * texts and files that result. A responder answers each link command and may fill the mirrors or
 * set LinkErrorFlag, while a recorder keeps the requests for TakeSent. ClientModeTest covers the
 * settings file and the login with a scripted dialog; ClientRefreshTest adds a fake clock and
 * timer 12, so that each Tick runs one refresh step. The code under test works on globals, so
 * SetUp and TearDown reset them between tests.
 */
#include "station/network/client_mode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/base_record.h"
#include "station/core/main_window_controls.h"
#include "station/core/record_files.h"
#include "station/core/rtu_map_state.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/network/server_list.h"
#include "station/network/link_client.h"
#include "tests/support/fake_clock.h"
#include "tests/support/link_command_recorder.h"
#include "tests/support/message_pump.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_folder.h"

namespace {

using testing_support::AdvanceAndPump;
using testing_support::FakeClock;
using testing_support::ScriptedUi;
using testing_support::TempFolder;

// Sounds in the order played, under the names client mode passes to its player, so no audio is
// needed.
std::vector<std::string> g_sounds;
void RecordSound(const char* sound) { g_sounds.emplace_back(sound); }

// What the login dialog would take; null for a closed dialog.
const ClientLoginEntry* g_entry = nullptr;
// Follows the contract of the real runner: it calls AcceptClientLogin itself before returning 1,
// and leaves everything untouched when it returns 0.
int32_t ScriptedDialog(HWND, char* passwordBuffer) {
  if (g_entry == nullptr) return 0;
  AcceptClientLogin(*g_entry, passwordBuffer);
  return 1;
}
int g_mirrorUses = 0;
void CountMirrorUse() { ++g_mirrorUses; }

// A command as the test writes it: the number and, for "Get File", the name.
struct Sent {
  int32_t command;
  std::string name;
  bool operator==(const Sent&) const = default;
};
// googletest uses this to print a readable command list when two vectors differ.
std::ostream& operator<<(std::ostream& os, const Sent& s) { return os << s.command << ' ' << s.name; }

// Hands over the recorded requests; tests also call it and ignore the result to drop the commands
// of earlier ticks before the one they check.
std::vector<Sent> TakeSent() {
  std::vector<Sent> sent;
  for (const LinkCommandRequest& r : TakeLinkCommandRequests()) sent.push_back({r.command, r.argument});
  return sent;
}

class ClientModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetUiThread();  // the wait cursor and the status bar are sent
    LoadDefaultStrings();
    TemplatesFolder = templates_.path();
    DataFolder = data_.path();
    IsClientStation = 1;
    // Null so that a login test can tell whether the mirrors became the active settings.
    ActiveSettings = nullptr;
    DemoMode.store(0);
    LinkErrorFlag.store(0);
    ClientChangeBits = 0;
    RtuCountGrew.store(0);
    ClientRefreshStep = 0;
    std::memset(ClientServerName, 0, sizeof ClientServerName);
    g_sounds.clear();
    g_entry = nullptr;
    g_mirrorUses = 0;
    SetClientSoundPlayer(&RecordSound);
    SetClientLoginDialogRunner(&ScriptedDialog);
    SetClientMirrorRecordsUser(&CountMirrorUse);
    // Records each switch of the wait cursor; a login that ends properly leaves exactly true, then
    // false.
    MainWindow = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM w, LPARAM) -> LRESULT {
      if (msg == kWaitCursorMessage) cursor_.push_back(w != 0);
      return 0;
    });
    MainStatusBar = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      // The low byte of wParam is the status bar part, and the bits above it are drawing flags.
      // The text is copied into a string at once, because the pointer is only good during the
      // message.
      if (msg == SB_SETTEXTW && (w & 0xFF) == 1) part1_.push_back(reinterpret_cast<const char16_t*>(l));
      if (msg == SB_SETICON && w == 1) icon1_.push_back(static_cast<int>(l));
      return 0;
    });
    // An empty responder and a drained recorder keep one test's script and requests out of the
    // next.
    SetLinkCommandResponder({});
    TakeLinkCommandRequests();
  }
  void TearDown() override {
    SetLinkCommandResponder({});
    SetClientSoundPlayer(nullptr);
    SetClientLoginDialogRunner(nullptr);
    SetClientMirrorRecordsUser(nullptr);
    platform::DestroyWindowHandle(MainWindow);
    platform::DestroyWindowHandle(MainStatusBar);
    MainWindow = nullptr;
    MainStatusBar = nullptr;
    IsClientStation = 0;
    ActiveSettings = nullptr;
    RtuCount = 0;
    TemplatesFolder.clear();
    DataFolder.clear();
    ClientChangeBits = 0;
    LinkErrorFlag.store(0);
    // BaseMirror outlives the fixture, so settings such as beepOnReceive would otherwise reach the
    // next test.
    std::memset(static_cast<void*>(&BaseMirror), 0, sizeof(BaseRecord));
    ClearRtuMapStates();
  }

  // Called from the responder during Get Base, not before the login, because ClientLogin first
  // clears the mirrors. The number text "3" makes three RTUs, and their map codes 3, 4 and 6 are
  // expected to show as red, blinking and yellow.
  static void FillServerBase() {
    platform::CopyToField(BaseMirror.maxRtuNumberText, sizeof BaseMirror.maxRtuNumberText, "3");
    platform::CopyToField(BaseMirror.mapNames[0], sizeof BaseMirror.mapNames[0], "Town");
    platform::CopyToField(BaseMirror.mapNames[1], sizeof BaseMirror.mapNames[1], "Hills");
    RtuMirror[0].mapCode = 3;
    RtuMirror[1].mapCode = 4;
    RtuMirror[2].mapCode = 6;
  }

  TempFolder templates_;
  TempFolder data_;
  ScriptedUi ui_;
  std::vector<bool> cursor_;
  std::vector<std::u16string> part1_;
  std::vector<int> icon1_;
};

TEST_F(ClientModeTest, AMissingServerFileIsCreatedWithTheDefaults) {
  ASSERT_TRUE(LoadServerIpFile());
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(ServerIpFilePath(), bytes));
  ASSERT_EQ(bytes.size(), 104u);
  // Pins the layout on disk: 100 zero bytes for the name, then "10" padded to four bytes.
  EXPECT_EQ(bytes, std::string(100, '\0') + std::string("10\0\0", 4));
  EXPECT_STREQ(ClientServerName, "");
  EXPECT_STREQ(ClientRefreshText, "10");
  EXPECT_EQ(ClientRefreshSeconds, 10u);
}

TEST_F(ClientModeTest, TheTimerPeriodIsAFifthOfTheRefreshButNeverBelowOneSecond) {
  struct Case {
    const char* text;
    uint32_t periodMs;
  };
  // "5" gives 1000 ms exactly, the first text not raised by the minimum; "1" would give 200. "x"
  // and "-4" count as 0 seconds, and "999" gives 999000 / 5 = 199800.
  const Case cases[] = {{"10", 2000}, {"6", 1200}, {"5", 1000}, {"1", 1000},
                        {"0", 1000},  {"x", 1000}, {"-4", 1000}, {"999", 199800}};
  for (const Case& c : cases) {
    // The size passed includes the ending NUL, as it does for the real field.
    EXPECT_EQ(ClientPollPeriodMs(RefreshSecondsOf(c.text, std::strlen(c.text) + 1)), c.periodMs) << c.text;
  }
}

TEST_F(ClientModeTest, LoginDownloadsInOrderAndMakesTheMirrorsTheRecords) {
  const ClientLoginEntry entry{"server-a", "secret", "30", true};
  g_entry = &entry;
  SetLinkCommandResponder([](const LinkCommandRequest& r) -> int32_t {
    if (r.command == kLinkGetBase) FillServerBase();
    return 1;
  });
  ASSERT_EQ(ClientLogin(MainWindow), 1);

  // The numbers are written out rather than taken from the constants, so a changed command number
  // fails here. 46 is Get File. The base record must come first, since it names the maps fetched
  // last.
  const std::vector<Sent> expected = {
      {1, ""},  {46, "master.key"}, {5, ""}, {13, ""}, {44, ""}, {0, ""},
      {46, "voice.txt"}, {46, "alarms.dat"}, {46, "zone.dat"}, {46, "hotkey.dat"},
      {46, "ActivationMenu.ini"}, {46, "alertassist.ini"}, {46, "varnett.ini"}, {46, "u2008"},
      {46, "tts.txt"}, {46, "orvalent.ini"}, {46, "rtu.ini"}, {46, "rtu_config.ini"},
      {46, "templates.dat"}, {46, "SystemAlarm.dat"}, {46, "SystemAlarmStatus.dat"},
      {67, ""}, {69, ""}, {46, "update.dat"}, {46, "Town.bmp"}, {46, "Hills.bmp"},
  };
  EXPECT_EQ(TakeSent(), expected);
  // One notify sound per command: 26 commands, 26 sounds.
  EXPECT_EQ(g_sounds, std::vector<std::string>(expected.size(), "Notify.wav"));

  EXPECT_STREQ(ClientPassword, "secret");
  EXPECT_STREQ(ClientServerName, "server-a");
  EXPECT_EQ(ClientRefreshSeconds, 30u);  // the period typed, not the file's old one
  std::string bytes;
  // The login created this file with "10"; the entry's "30" has to replace it in place, with the
  // name at offset 0 and the period at offset 100.
  ASSERT_TRUE(platform::ReadWholeFile(ServerIpFilePath(), bytes));
  EXPECT_EQ(bytes.substr(0, 9), std::string("server-a\0", 9));
  EXPECT_EQ(bytes.substr(100), std::string("30\0\0", 4));

  EXPECT_EQ(RtuCount, 3u);
  EXPECT_EQ(ReadRtuMapEntry(0).colourClass, kMapRed);
  EXPECT_EQ(ReadRtuMapEntry(1).blink, 1u);
  EXPECT_EQ(ReadRtuMapEntry(2).colourClass, kMapYellow);
  EXPECT_EQ(ActiveSettings, &BaseMirror);
  EXPECT_EQ(g_mirrorUses, 1);
  EXPECT_EQ(cursor_, (std::vector<bool>{true, false}));
}

TEST_F(ClientModeTest, LoginWithoutMapsFetchesNoBitmaps) {
  const ClientLoginEntry entry{"server-a", "pw", "10", false};
  g_entry = &entry;
  SetLinkCommandResponder([](const LinkCommandRequest& r) -> int32_t {
    if (r.command == kLinkGetBase) FillServerBase();
    return 1;
  });
  ASSERT_EQ(ClientLogin(MainWindow), 1);
  const std::vector<Sent> sent = TakeSent();
  ASSERT_FALSE(sent.empty());
  // The base record still names two maps, so update.dat being last shows that the check box alone
  // held the bitmaps back.
  EXPECT_EQ(sent.back(), (Sent{46, "update.dat"}));
}

TEST_F(ClientModeTest, CancellingTheDialogEndsTheLoginWithoutAsking) {
  // SetUp left g_entry null, so the scripted dialog reports that it was closed.
  ASSERT_EQ(ClientLogin(MainWindow), 0);
  EXPECT_TRUE(TakeSent().empty());
  EXPECT_TRUE(ui_.Questions().empty());
  EXPECT_EQ(cursor_, (std::vector<bool>{true, false}));
  // The settings file is created before the dialog opens, so it exists even after a cancelled
  // login.
  EXPECT_TRUE(platform::FileExists(ServerIpFilePath()));
}

TEST_F(ClientModeTest, NoAnswerToGetBaseSaysSoAndDownloadsNothingElse) {
  const ClientLoginEntry entry{"nowhere", "pw", "10", true};
  g_entry = &entry;
  // Both signs of a failed command are given, but the login looks only at LinkErrorFlag, not at
  // the returned 0.
  SetLinkCommandResponder([](const LinkCommandRequest&) -> int32_t {
    LinkErrorFlag.store(1);
    return 0;
  });
  ASSERT_EQ(ClientLogin(MainWindow), 0);
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{1, ""}}));
  const auto questions = ui_.Questions();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].text, u"No response from server");
  EXPECT_EQ(questions[0].caption, u"Error");
  EXPECT_EQ(questions[0].flags, MB_ICONEXCLAMATION);
  EXPECT_EQ(cursor_, (std::vector<bool>{true, false}));
  // The mirrors were cleared but not put to use, as the switch comes after the whole download.
  EXPECT_EQ(ActiveSettings, nullptr);
}

// The refresh timer on the fake clock, as the main window arms it.
class ClientRefreshTest : public ClientModeTest {
 protected:
  void SetUp() override {
    ClientModeTest::SetUp();
    platform::CopyToField(ClientServerName, sizeof ClientServerName, "server-a");
    // Stands in for a finished login and lets a test turn on the receive sound through
    // ActiveSettings.
    ActiveSettings = &BaseMirror;
    timerWindow_ = platform::CreateWindowHandle([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    // ClientPollPeriodMs(10) is 2000 ms, the same amount that Tick advances, so one Tick fires the
    // timer once.
    SetTimer(timerWindow_, 12, ClientPollPeriodMs(10), &ClientPollTimerProc);
  }
  void TearDown() override {
    // The timer's window goes before the base fixture resets the globals that a tick uses.
    platform::DestroyWindowHandle(timerWindow_);
    ClientModeTest::TearDown();
  }
  // The server side: queued RTU updates, a change word for "Get Delta" and
  // the commands that fail.
  void Serve() {
    SetLinkCommandResponder([this](const LinkCommandRequest& r) -> int32_t {
      // Checked first, so a failing command takes nothing from the queue and delivers no change
      // bits.
      if (r.command == failing_) {
        LinkErrorFlag.store(1);
        return 0;
      }
      if (r.command == kLinkGetUpdatedRtu) {
        if (queuedRtus_ == 0) return 0;
        --queuedRtus_;
        return 1;
      }
      if (r.command == kLinkGetDelta) {
        // Adds the bits to those still waiting, then zeroes delta_, so a change is reported by one
        // Get Delta only.
        ClientChangeBits = static_cast<uint16_t>(ClientChangeBits | delta_);
        delta_ = 0;
      }
      return 1;
    });
  }
  void Tick() { AdvanceAndPump(clock_, 2000); }
  void TicksTo(int step) {  // ticks until the next tick runs this step
    while (ClientRefreshStep != step) Tick();
  }

  FakeClock clock_;
  HWND timerWindow_ = nullptr;
  int queuedRtus_ = 0;
  uint16_t delta_ = 0;
  // -1 means that nothing fails; 0 would not do, because it is the number of the command that
  // reads all RTUs.
  int32_t failing_ = -1;
};

TEST_F(ClientRefreshTest, ACycleIsEightTicksOfTwoSecondsAtATenSecondRefresh) {
  Serve();
  // 16000 ms are eight ticks. Step 0 asks once and gets 0, steps 2 to 4 send one command each, and
  // steps 1, 5, 6 and 7 have nothing to send.
  AdvanceAndPump(clock_, 16000);
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{4, ""}, {62, ""}, {67, ""}, {69, ""}}));
  EXPECT_EQ(ClientRefreshStep, 0);
  AdvanceAndPump(clock_, 1999);
  EXPECT_TRUE(TakeSent().empty());
  AdvanceAndPump(clock_, 1);
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{4, ""}}));
}

TEST_F(ClientRefreshTest, ATickDuringARunningOneIsSkipped) {
  // A message box inside a command lets the timer fire within the tick.
  SetLinkCommandResponder([](const LinkCommandRequest& r) -> int32_t {
    // Calls the timer procedure from inside a command, as a nested message loop would. Were it not
    // skipped, step 3 would run here and 67 would follow 62 in the same tick.
    if (r.command == kLinkGetDelta) ClientPollTimerProc(nullptr, WM_TIMER, 12, 0);
    return r.command == kLinkGetUpdatedRtu ? 0 : 1;
  });
  TicksTo(2);
  TakeSent();
  Tick();
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{62, ""}}));
  EXPECT_EQ(ClientRefreshStep, 3);
  Tick();
  // The skipped tick lost no step: step 3 runs on the next ordinary tick, which also shows that
  // the guard was released.
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{67, ""}}));
}

TEST_F(ClientRefreshTest, ThirtyChangedRtusComeAsTwentyFiveThenFive) {
  ActiveSettings->beepOnReceive = 1;
  queuedRtus_ = 30;
  Serve();
  Tick();
  EXPECT_EQ(TakeSent(), std::vector<Sent>(25, Sent{4, ""}));
  EXPECT_EQ(std::count(g_sounds.begin(), g_sounds.end(), "incoming"), 25);
  EXPECT_EQ(queuedRtus_, 5);
  // Finishes the cycle through steps 1 to 7, since only step 0 fetches changed RTUs.
  TicksTo(0);
  TakeSent();
  Tick();
  EXPECT_EQ(TakeSent(), std::vector<Sent>(6, Sent{4, ""}));  // five records, then an empty answer
  EXPECT_EQ(queuedRtus_, 0);
}

TEST_F(ClientRefreshTest, BaseAndSystemLogChangesComeInOneTickBaseFirst) {
  // The bits travel the real way: Get Delta delivers them in step 2, and step 5 acts on them three
  // ticks later.
  delta_ = kChangedBase | kChangedSystemLog;
  Serve();
  TicksTo(5);
  TakeSent();
  Tick();
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{11, ""}, {14, ""}}));
  EXPECT_EQ(ClientChangeBits, 0);
  EXPECT_TRUE(g_sounds.empty());  // "Beep on receive" is off
}

TEST_F(ClientRefreshTest, EachChangeBitFetchesItsDataAndIsClearedEvenWhenTheFetchFails) {
  struct Case {
    uint16_t bit;
    std::vector<Sent> fetched;
  };
  const Case cases[] = {
      {kChangedBase, {{11, ""}}},
      {kChangedAlarms, {{46, "alarms.dat"}}},
      {kChangedHotKeys, {{46, "hotkey.dat"}}},
      {kChangedZones, {{46, "zone.dat"}}},
      {kChangedSystemAlarms, {{46, "SystemAlarm.dat"}}},
      {kChangedRtuIni, {{46, "rtu.ini"}, {46, "rtu_config.ini"}}},
      {kChangedOrvalentIni, {{46, "orvalent.ini"}}},
      {kChangedVarnettIni, {{46, "varnett.ini"}}},
      {kChangedSystemAlarmStatus, {{46, "systemalarmstatus.dat"}}},
      {kChangedLastActivation, {{52, ""}}},
      {kChangedUsers, {{46, "u2008"}}},
      {kChangedSystemLog, {{14, ""}}},
      {kChangedTemplates, {{46, "templates.dat"}}},
      {kChangedUpdate, {{46, "update.dat"}}},
  };
  // Makes each file fetch fail, while the cases with their own commands succeed; the bit has to be
  // cleared either way.
  failing_ = kLinkGetFile;
  Serve();
  TicksTo(5);
  for (const Case& c : cases) {
    // Set directly while step 5 is next, so exactly one bit is waiting. TicksTo then runs the
    // other seven steps to come round to step 5 again.
    ClientChangeBits = c.bit;
    TakeSent();
    Tick();
    EXPECT_EQ(TakeSent(), c.fetched) << c.bit;
    EXPECT_EQ(ClientChangeBits, 0) << c.bit;
    TicksTo(5);
  }
}

TEST_F(ClientRefreshTest, ALargerRtuCountRereadsAllRecordsAndIpServerChangesTellItsWindows) {
  std::vector<UINT> told;
  const HWND status = platform::CreateWindowHandle([&told](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
    told.push_back(msg);
    return 0;
  });
  IpServerStatusWindow.store(status);
  Serve();
  RtuCountGrew.store(1);
  // Set from the start, so the bit also has to survive step 5, which clears the bits it handles.
  ClientChangeBits = kChangedIpServerState;
  // This tick runs step 0, and its command is dropped so that the next check sees step 1 alone.
  Tick();
  TakeSent();
  Tick();  // step 1
  EXPECT_EQ(TakeSent(), (std::vector<Sent>{{0, ""}}));
  EXPECT_EQ(RtuCountGrew.load(), 0);
  TicksTo(6);
  Tick();
  EXPECT_EQ(told, (std::vector<UINT>{WM_USER + 1}));
  EXPECT_EQ(ClientChangeBits & kChangedIpServerState, 0);
  // The window's handler refers to the local vector, so the global is cleared and the window
  // destroyed before the test returns.
  IpServerStatusWindow.store(nullptr);
  platform::DestroyWindowHandle(status);
}

TEST_F(ClientRefreshTest, ALostServerShowsDisconnectedUntilAStepSucceeds) {
  failing_ = kLinkGetUpdatedRtu;
  Serve();
  Tick();
  EXPECT_EQ(part1_.back(), u"Client: Disconnected");
  EXPECT_EQ(icon1_.back(), kIconFaults);
  // Checked after a single tick, because the alarm plays again on each tick while the flag stays
  // set.
  EXPECT_EQ(g_sounds, std::vector<std::string>{"alarm"});
  EXPECT_EQ(ClientDisconnected.load(), 1);

  failing_ = -1;
  // Healing the server is not enough by itself: the flag stays set through steps 1 to 7 and is
  // cleared when step 0 runs.
  TicksTo(0);
  Tick();
  EXPECT_EQ(part1_.back(), u"Client: Connected server-a");
  EXPECT_EQ(icon1_.back(), kIconNormal);
  EXPECT_EQ(ClientDisconnected.load(), 0);

  DemoMode.store(1);  // Demo Mode's blink owns part 1 while connected
  part1_.clear();
  Tick();
  EXPECT_TRUE(part1_.empty());
  DemoMode.store(0);
}

}  // namespace
