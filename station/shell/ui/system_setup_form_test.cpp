/*
 * Runs System Setup's form code against a test station on disk: load a form, change fields, save
 * it, then compare base.dat, varnett.ini, the server rows and the running station's globals with
 * what the form held. The fixture writes base.dat from its record in memory, so a test that
 * prepares the record directly must call WriteBase before loading a form. The channel page tests
 * need no station, since they work on a ChannelStaging alone. Later tests follow a save into
 * serial ports, tone output and a simulated RTU. Station globals and device overrides outlive a
 * test, so tests that change them put them back.
 */
#include "station/shell/ui/system_setup_form.h"

#include <gtest/gtest.h>

#include "station/network/ip_link.h"
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <memory>

#include "platform/dynlib.h"
#include "platform/ini.h"
#include "platform/messages.h"
#include "station/audio/tone_encoder_library.h"
#include "station/audio/tone_transmission.h"
#include "station/core/ui/station_windows.h"
#include "station/link/channel_ports.h"
#include "station/link/polling.h"
#include "station/link/receive_rings.h"
#include "station/link/route_watcher.h"
#include "station/link/tcp_channel.h"
#include "station/link/udp_channel.h"
#include "station/rtuconfig/rtu_windows.h"
#include "station/shell/settings_lock_test_reader.h"
#include "station/shell/ui/shell_test_station.h"
#include "station/shell/ui/system_setup_test_station.h"
#include "tests/support/link_command_recorder.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/rtu_simulator.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/serial_pty.h"

namespace system_setup_test {
namespace {

using testing_support::ScriptedUi;

class SystemSetupSave : public SetupStation {};

// Every row spoils one field and leaves the others valid, so the message identifies the check that
// refused. Everything a save could touch is compared afterwards, which fails if any part is stored
// before the checks have finished.
TEST_F(SystemSetupSave, EachRefusalLeavesTheRecordBaseDatAndVarnettIniAsTheyWere) {
  struct Case {
    const char* what;
    const char* rtus;
    const char* tos;
    const char* latitude;
    const char* longitude;
    std::u16string message;
  };
  const Case cases[] = {
      {"restricted 300", "300", "0", "", "", u_strings[111]},
      {"restricted 316", "316", "0", "", "", u_strings[111]},
      {"above 512", "513", "0", "", "", u"Your system is limited to 512 Sites"},
      {"TOS above 224", "16", "225", "", "", u_strings[971]},
      {"TOS below 0", "16", "-1", "", "", u_strings[971]},
      {"latitude above 90", "16", "0", "90.5", "", u_strings[967]},
      {"latitude not a number", "16", "0", "4O.1", "", u_strings[967]},
      {"longitude below -180", "16", "0", "", "-180.01", u_strings[968]},
      {"longitude with a letter", "16", "0", "", "12e1", u_strings[968]},
  };
  // Most rows leave the latitude blank. With 45.5 already in varnett.ini, a save that wrote the
  // blank before refusing would show up as a changed file.
  SetIni("system", "latitude", "45.5");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SystemSetupForm form = LoadSystemSetupForm();
    // The snapshots are taken after the form is loaded, so the comparison covers the refused save
    // and nothing that loading did.
    const std::string base = File("base.dat"), ini = File("varnett.ini"), active = Active();
    form.maxRtuNumber = c.rtus;
    form.tos = c.tos;
    form.latitude = c.latitude;
    form.longitude = c.longitude;
    form.transport = kTransportVarnettUdp;   // staged choices that must not leak
    form.staging.broadcastIp[0] = "10.0.0.1:5000";
    form.demoMode = true;
    form.server1 = "server.example";
    ScriptedUi ui;
    EXPECT_FALSE(SaveSystemSetup(form, nullptr).saved);
    // An ASSERT, because the next two lines index the first question and would read past an empty
    // list.
    ASSERT_EQ(ui.Questions().size(), 1u);
    EXPECT_EQ(ui.Questions()[0].text, c.message);
    EXPECT_EQ(ui.Questions()[0].caption, u"Error");
    EXPECT_EQ(File("base.dat"), base);
    EXPECT_EQ(File("varnett.ini"), ini);
    EXPECT_EQ(Active(), active);
    EXPECT_EQ(DemoMode.load(), 0u);
    // A server address is read back through a new form, because the byte comparisons above cover
    // the two files and the active record but not the server rows.
    EXPECT_EQ(LoadSystemSetupForm().server1, "");
  }
}

// The accepted neighbours of the refused values: 299 and 317 lie just outside the refused 300 and
// 316, 512 is the highest count, and a blank count passes too. The form is checked without saving,
// and slot 0 means that no message applies.
TEST_F(SystemSetupSave, LimitsThatAreAccepted) {
  for (const char* rtus : {"299", "317", "512", ""}) {
    SystemSetupForm form = LoadSystemSetupForm();
    form.maxRtuNumber = rtus;
    form.tos = "224";
    form.latitude = "-90";
    form.longitude = "180.0";
    EXPECT_EQ(CheckSystemSetupForm(form).slot, 0) << rtus;
  }
}

// One save is followed through each place it reaches: bytes of base.dat, varnett.ini, the sizes of
// the RTU files, run-time globals, the alarm log and the recorded publications. A second save of
// the reloaded form then shows what must stay quiet when nothing changed.
TEST_F(SystemSetupSave, GoodSaveWritesItsFieldsSealsThePasswordsAndUpdatesTheStation) {
  std::strcpy(base_->ownStationNumberText, "abc");  // shown as 900, saved as 900
  std::strcpy(base_->pagerPassword, "older plain");  // an older file's plain value
  // Kind 2 loads as the UDP transport. The form leaves it alone, so the byte checked after the
  // save must still be 2.
  base_->ipServerKind = 2;
  // Set to 1 so that the zero found after the save proves that the save cleared it.
  base_->extendedRange = 1;
  WriteBase();
  SystemSetupForm form = LoadSystemSetupForm();
  EXPECT_EQ(form.stationIndex, 0);
  EXPECT_EQ(form.pagerPassword, "older plain");
  EXPECT_EQ(form.transport, kTransportVarnettUdp);
  EXPECT_EQ(form.repeatInterval, "1");
  form.maxRtuNumber = "40";
  form.tos = "96";
  form.sdsPassword = "sds secret";
  form.rtuPollInterval = "3";
  form.watchdog = "5";
  form.utcTime = true;
  form.disablePolling = true;
  form.latitude = "47.25";
  form.repeatInterval = "";
  form.demoMode = true;
  form.broadcastTriesIndex = 2;
  form.pollTimes[1] = {true, 6, 30, 0};
  // Index 2 is function 3: the array counts from 0 and the stored names from 1, which is why the
  // name is read back with 3 and carries the prefix 03.
  form.codeNames[2].fullName = u"Attack-Long";
  form.codeNames[2].edited = true;
  // Index 3 becomes the key broadcast_ip4, as the keys in varnett.ini count from 1.
  form.staging.broadcastIp[3] = "10.1.2.255:4000";
  // Discards what was recorded so far, so that the calls taken after the save are the save's own.
  TakeTestCalls();

  ASSERT_TRUE(SaveSystemSetup(form, nullptr, false).saved);
  const auto stored = StoredBase();
  const std::string bytes = File("base.dat");
  // The lengths are given explicitly so that the terminating zero is compared as well. Without it,
  // a longer number beginning with 40 would also pass. The fixed offsets pin the record's layout
  // on disk, independently of the struct's field names.
  EXPECT_EQ(bytes.substr(30, 3), std::string("40\0", 3));
  EXPECT_EQ(bytes.substr(19224, 4), std::string("900\0", 4));
  EXPECT_EQ(static_cast<uint8_t>(bytes[99502]), 96);
  EXPECT_EQ(static_cast<uint8_t>(bytes[2260029]), 2);  // the UDP transport stays 2
  EXPECT_EQ(bytes[2260030], 0);                      // extendedRange
  // The form holds a list index and the file a number of tries: index 2 is stored as 3.
  EXPECT_EQ(static_cast<int8_t>(bytes[2393612]), 3);   // broadcastTries
  EXPECT_EQ(stored->autoPollTimes[1].enabled, 1u);
  EXPECT_EQ(stored->autoPollTimes[1].time.wHour, 6);
  EXPECT_EQ(StoredFunctionName(*stored, 3), u"03 Attack-Long");
  // Both passwords are sealed in the file and read back.
  EXPECT_EQ(bytes.find("older plain"), std::string::npos);
  EXPECT_EQ(bytes.find("sds secret"), std::string::npos);
  // A sealed password field begins with the byte 1, the same mark that the unreadable password
  // test puts in front of its made-up value.
  EXPECT_EQ(static_cast<uint8_t>(bytes[99760]), 1);
  std::string plain;
  ASSERT_TRUE(ReadSettingsSecret(*stored, SettingsSecret::kSdsPassword, plain));
  EXPECT_EQ(plain, "sds secret");
  ASSERT_TRUE(ReadSettingsSecret(*stored, SettingsSecret::kPagerPassword, plain));
  EXPECT_EQ(plain, "older plain");
  // varnett.ini.
  EXPECT_EQ(Ini("UTC Time"), "true");
  EXPECT_EQ(Ini("Watchdog"), "5");
  // The blank repeat interval is written as 0, whereas the blank longitude below stays an empty
  // string.
  EXPECT_EQ(Ini("repeat_interval"), "0");
  EXPECT_EQ(Ini("latitude"), "47.25");
  EXPECT_EQ(Ini("longitude"), "");
  EXPECT_EQ(Ini("broadcast_ip4"), "10.1.2.255:4000");
  // The running station.
  EXPECT_EQ(RtuCount, 40u);
  // rtu.dat and its copy follow the new count.
  EXPECT_EQ(platform::FileSize(data_.File("rtu.dat")), static_cast<int64_t>(40 * kRtuRecordSize));
  EXPECT_EQ(platform::FileSize(data_.File("rtu1.dat")), static_cast<int64_t>(40 * kRtuRecordSize));
  EXPECT_EQ(GroupAddressBase, 300u);
  EXPECT_EQ(std::string(OwnStationNumber), "900");
  // The form takes minutes and the countdowns run in seconds: 3 * 60 = 180 here, and 5 * 60 = 300
  // for the watchdog.
  EXPECT_EQ(RtuPollCountdown, 180);
  EXPECT_EQ(WatchdogCountdown, 300);
  EXPECT_EQ(PollingDisabled, 1);
  EXPECT_EQ(UseUtcTime, 1);
  EXPECT_EQ(TetraInitCountdown, 2);
  // The fixture starts this at 7, so zero shows that the save reset it.
  EXPECT_EQ(SunDay, 0);
  EXPECT_EQ(DemoMode.load(), 1u);
  // The log holds UTF-16 text, low byte first. Ten characters take 20 bytes. The search stops at
  // 19, before the last character's zero byte, and the length must be passed because the literal
  // contains zeros.
  EXPECT_NE(File("alarmlog.dat").find(std::string("E\0n\0t\0e\0r\0 \0D\0e\0m\0o", 19)), std::string::npos);
  // The mask picks out one bit, so other change bits may be set without failing the test.
  EXPECT_EQ(ClientChangeWord[0].load() & kChangedVarnettIni, kChangedVarnettIni);
  const auto calls = TakeTestCalls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "NotifyRestClient(type 8)"), calls.end());
  // rfind with position 0 tests for a prefix, so the arguments of the publication are left open.
  EXPECT_NE(std::find_if(calls.begin(), calls.end(),
                         [](const std::string& c) { return c.rfind("PublishCodeNames(", 0) == 0; }),
            calls.end());

  // Saving the same form again publishes nothing and keeps the sealed bytes.
  SystemSetupForm again = LoadSystemSetupForm();
  EXPECT_EQ(again.sdsPassword, "sds secret");
  ASSERT_TRUE(SaveSystemSetup(again, nullptr, false).saved);
  // An unchanged password must keep its stored 256 bytes as they were, not merely open to the same
  // text.
  EXPECT_EQ(File("base.dat").substr(99760, 256), bytes.substr(99760, 256));
  for (const std::string& c : TakeTestCalls()) {
    EXPECT_NE(c, "NotifyRestClient(type 8)");
    EXPECT_NE(c.rfind("PublishCodeNames(", 0), 0u) << c;
  }
}

// A password that cannot be opened loads as blank, the same as one never set. Save therefore must
// not take a blank field as an order to erase. One of the two fields is left blank and the other
// retyped, so both outcomes are seen in one save.
TEST_F(SystemSetupSave, APasswordThatCannotBeReadIsKeptUnlessANewOneIsTyped) {
  // A sealed value this station cannot open (another station's key, altered bytes).
  std::string sealed(256, '\0');
  // The leading 1 marks the field as sealed, and the pattern after it is nothing this station's
  // key produced. Without the mark the bytes would be taken as an older file's plain text.
  sealed[0] = 1;
  for (size_t i = 1; i < 64; ++i) sealed[i] = static_cast<char>(0x5A ^ i);
  std::memcpy(base_->pagerPassword, sealed.data(), sealed.size());
  std::memcpy(base_->sdsPassword, sealed.data(), sealed.size());
  WriteBase();
  SystemSetupForm form = LoadSystemSetupForm();
  EXPECT_EQ(form.pagerPassword, "");  // shown empty, never as its bytes
  EXPECT_EQ(form.sdsPassword, "");
  form.sdsPassword = "typed anew";
  ASSERT_TRUE(SaveSystemSetup(form, nullptr, false).saved);
  const auto stored = StoredBase();
  // Built with an explicit length because the value contains zeros; the whole field is compared,
  // including its zero tail.
  EXPECT_EQ(std::string(stored->pagerPassword, 256), sealed);  // left empty: kept, not erased
  std::string plain;
  ASSERT_TRUE(ReadSettingsSecret(*stored, SettingsSecret::kSdsPassword, plain));
  EXPECT_EQ(plain, "typed anew");
}

TEST_F(SystemSetupSave, SaveClosesTheStatusWindowAndReloadsTheRtuList) {
  std::vector<std::pair<UINT, WPARAM>> status, list, general;
  HWND generalWindow = platform::CreateWindowHandle([&](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
    general.emplace_back(m, w);
    return 0;
  });
  SetGeneralParametersWindowHandle(generalWindow);
  HWND statusWindow = platform::CreateWindowHandle([&](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
    status.emplace_back(m, w);
    return 0;
  });
  HWND listWindow = platform::CreateWindowHandle([&](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
    list.emplace_back(m, w);
    return 0;
  });
  SetStationWindowHandle(StationWindow::kControllerStatus, statusWindow);
  SetStationWindowHandle(StationWindow::kRtuList, listWindow);
  ASSERT_TRUE(SaveSystemSetup(LoadSystemSetupForm(), nullptr, false).saved);
  // The messages are delivered here, so the lists are compared after this call.
  platform::PumpMessages();
  EXPECT_EQ(status, (std::vector<std::pair<UINT, WPARAM>>{{WM_COMMAND, 4030}}));
  EXPECT_EQ(list, (std::vector<std::pair<UINT, WPARAM>>{{WM_USER + 1, 0}}));
  EXPECT_EQ(general, (std::vector<std::pair<UINT, WPARAM>>{{WM_COMMAND, 201}}));  // Quit: it saves first
  // The station's handles are cleared before the windows are destroyed, so that no later code
  // sends to a window that is gone.
  SetGeneralParametersWindowHandle(nullptr);
  platform::DestroyWindowHandle(generalWindow);
  SetStationWindowHandle(StationWindow::kControllerStatus, nullptr);
  SetStationWindowHandle(StationWindow::kRtuList, nullptr);
  platform::DestroyWindowHandle(statusWindow);
  platform::DestroyWindowHandle(listWindow);
}

// base.dat is removed after the form has been loaded, so loading succeeds and the write is the
// step that fails.
TEST_F(SystemSetupSave, ARecordThatCannotBeWrittenIsReported) {
  SystemSetupForm form = LoadSystemSetupForm();
  ASSERT_TRUE(platform::DeleteFile(data_.File("base.dat")));
  ScriptedUi ui;
  SaveSystemSetup(form, nullptr, false);
  ASSERT_EQ(ui.Questions().size(), 1u);
  EXPECT_EQ(ui.Questions()[0].text, u"Error writing file base.dat");
}

// The reload of the IP links sets the reconnect countdowns of the closed
// links to 2.
void ArmReconnectCountdowns() {
  // Any value other than 2 would do. It makes a reload visible, and it must be set again before
  // each step because the previous reload leaves 2 behind.
  IpLinks[0].reconnectCountdown = 77;
  IpLinks[1].reconnectCountdown = 77;
}
bool LinksReconnect() { return IpLinks[0].reconnectCountdown == 2 && IpLinks[1].reconnectCountdown == 2; }

// Three steps build on one another: new addresses over TCP, a change to the Plexnote transport,
// then Reconnect without a save. Each starts from a form loaded after the step before, so it also
// shows what the form displays by then.
TEST_F(SystemSetupSave, ServerAddressesAndTransport) {
  SystemSetupForm form = LoadSystemSetupForm();
  EXPECT_EQ(form.transport, kTransportVarnettTcp);  // kind 0
  // The spaces around the address are trimmed by the save, as the row read back below shows.
  form.server1 = "  ip1.example ";
  form.server2 = "ip2.example";
  // Gives the second server, index 1, a client. When that server's address changes, its clients no
  // longer apply and the save must delete them.
  const std::string clients = R"([{"unitId":5}])";
  UpdateIpClientList(clients.data(), static_cast<uint32_t>(clients.size()), 1);
  TakeTestCalls();
  ArmReconnectCountdowns();
  ASSERT_TRUE(SaveSystemSetup(form, nullptr, false).saved);
  auto calls = TakeTestCalls();
  char address[256] = {};
  // The call returns 1 when the row holds an address. After the blank address is applied further
  // down, the same call returns 0.
  EXPECT_EQ(AccessIpServerRow(nullptr, kIpServerRowRead, 0, address, nullptr, nullptr, nullptr, sizeof address), 1);
  EXPECT_STREQ(address, "ip1.example");
  IpClientRow rows[2] = {};
  rows[0].serverIndex = 1;
  EXPECT_EQ(ReadIpClientRows(rows, 2), 0);  // server 2's clients were deleted
  EXPECT_TRUE(LinksReconnect());  // both servers changed

  // The mass-notification transport keeps server 2 out of it.
  form = LoadSystemSetupForm();
  EXPECT_EQ(form.server2, "ip2.example");
  form.transport = kTransportPlexnote;
  form.server2 = "";
  ArmReconnectCountdowns();
  ASSERT_TRUE(SaveSystemSetup(form, nullptr, false).saved);
  calls = TakeTestCalls();
  EXPECT_TRUE(LinksReconnect());  // the transport changed: a new library, both links
  EXPECT_EQ(StoredBase()->ipServerKind, 1);
  form = LoadSystemSetupForm();
  EXPECT_EQ(form.server2, "");  // shown empty while the transport is Plexnote

  // Reconnect applies the addresses and reloads both servers; no record is written.
  const std::string base = File("base.dat");
  form.server1 = "";
  ArmReconnectCountdowns();
  ReconnectIpServers(form);
  calls = TakeTestCalls();
  EXPECT_EQ(AccessIpServerRow(nullptr, kIpServerRowRead, 0, address, nullptr, nullptr, nullptr, sizeof address), 0);
  EXPECT_TRUE(LinksReconnect());
  EXPECT_EQ(File("base.dat"), base);
}

// On a client station the record in use is BaseMirror, and a save goes out as link commands. The
// order matters: the settings are sent first, and the request for the RTU records comes last.
TEST_F(SystemSetupSave, ClientStationWritesThroughTheServerAndAsksForTheRtusWhenTheCountGrew) {
  IsClientStation = 1;
  std::memcpy(&BaseMirror, base_.get(), sizeof(BaseRecord));
  // Drops earlier requests so that the list checked below holds this save's commands.
  TakeLinkCommandRequests();
  RtuCountGrew = 1;
  SystemSetupForm form = LoadSystemSetupForm();
  EXPECT_EQ(ActiveSettings, &BaseMirror);
  ASSERT_TRUE(SaveSystemSetup(form, nullptr).saved);
  const auto requests = TakeLinkCommandRequests();
  std::vector<int32_t> commands;
  for (const auto& r : requests) commands.push_back(r.command);
  ASSERT_GE(commands.size(), 3u);
  EXPECT_NE(std::find(commands.begin(), commands.end(), 2), commands.end());  // Send Base
  EXPECT_EQ(commands.back(), 0);  // then all RTU records
  // The full RTU request is made once, and the flag that asked for it is cleared, so the next save
  // does not repeat it.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), 0), 1);
  EXPECT_EQ(RtuCountGrew.load(), 0);
  EXPECT_EQ(ChannelPort(0), nullptr);
  // Both globals must be put back: ActiveSettings would otherwise still point at the mirror when
  // the fixture is torn down and later tests run.
  IsClientStation = 0;
  ActiveSettings = base_.get();
}

// The record in use changes only under ActiveSettingsLock: a reader on another
// thread that holds the lock never sees it change, whether a Save, the form's
// re-read of base.dat or the peer station setup stores into it.
TEST_F(SystemSetupSave, TheRecordInUseChangesOnlyUnderTheSettingsLock) {
  shell_testing::EnsureQApplication();
  // The remote station list opens modally: closed at once.
  QTimer closer;
  closer.setInterval(0);
  QObject::connect(&closer, &QTimer::timeout, [] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->done(0);
  });
  closer.start();
  // The two forms differ in several fields, so alternating them changes the record at each save.
  // Equal forms would let an unlocked store go unnoticed.
  SystemSetupForm forms[2] = {LoadSystemSetupForm(), LoadSystemSetupForm()};
  const char* const names[2] = {"North", "South"};
  for (int k = 0; k < 2; ++k) {
    forms[k].stationName = names[k];
    forms[k].pagerServer = std::string("pager.") + names[k];
    forms[k].pagerPassword = std::string("secret ") + names[k];
    forms[k].holdOff = k == 0 ? "100" : "250";
    forms[k].staging.port[0] = static_cast<uint16_t>(5000 + k);
  }
  shell_testing::SettingsLockReader reader;
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(SaveSystemSetup(forms[i % 2], nullptr, false).saved);
    // base.dat changed by another writer: the form's opening takes it.
    auto stored = StoredBase();
    platform::CopyToField(stored->stationName, sizeof stored->stationName, i % 2 == 0 ? "East" : "West");
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("base.dat"),
                                          std::string(reinterpret_cast<const char*>(stored.get()), sizeof(BaseRecord))));
    EXPECT_EQ(LoadSystemSetupForm().stationName, i % 2 == 0 ? "East" : "West");
    // Takes the staging of the form that was not just saved, so this store changes the port as
    // well. In the last round, i = 9, forms[1] is saved, West is loaded from the file, and
    // forms[0] supplies the port. The record therefore ends with West, a hold-off of 250 and port
    // 5000.
    OpenPeerStationSetup(forms[(i + 1) % 2].staging, nullptr);
  }
  // The reader has to stop before its counters are read and before the record is examined without
  // the lock.
  reader.Stop();
  // Guards against an empty success: a reader that never got the lock would also report no
  // changes.
  EXPECT_GT(reader.Holds(), 0u);
  EXPECT_EQ(reader.ChangesSeen(), 0u);
  EXPECT_EQ(platform::FieldText(ActiveSettings->stationName, sizeof ActiveSettings->stationName), "West");
  EXPECT_EQ(ActiveSettings->holdOffMs, 250u);
  EXPECT_EQ(ActiveSettings->channelPort[0], 5000u);
  EXPECT_EQ(StoredBase()->channelPort[0], 5000u);
}

// ---- the channel page ---------------------------------------------------------

std::vector<uint8_t> Modes(const ChannelStaging& staging, uint32_t index, uint8_t kind = 0) {
  std::vector<uint8_t> modes;
  for (const ChannelModeItem& item : OfferedChannelModes(staging, index, kind)) modes.push_back(item.mode);
  return modes;
}
bool Offers(const ChannelStaging& staging, uint32_t index, uint8_t mode) {
  const auto modes = Modes(staging, index);
  return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

// Channel 1 takes a mode and the list offered to channel 2 is examined. Modes 1 and 2 can be used
// together, while 14 and 15 exclude them, and 15 and 4 are each withheld once another channel has
// them.
TEST(SystemSetupChannelPage, OfferedModesFollowTheOtherChannels) {
  struct Case {
    const char* what;
    uint8_t other;  // channel 1's mode; the page shows channel 2
    std::vector<uint8_t> offered;
    std::vector<uint8_t> withheld;
  };
  const Case cases[] = {
      {"nothing else", 0, {0, 1, 2, 14, 15, 3, 4, 5, 11, 6, 13, 12, 8, 9, 10}, {7}},
      {"NQ4100+ IP elsewhere", 14, {14}, {1, 2, 15}},
      {"routed elsewhere", 15, {}, {1, 2, 14, 15}},
      {"serial controller elsewhere", 1, {1, 2}, {14, 15}},
      {"IP link elsewhere", 4, {5, 11}, {4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChannelStaging staging;
    staging.channels[0].mode = c.other;
    // The complete list, order included, is compared only when no other channel restricts it. The
    // other rows name just the modes that matter to them.
    if (c.other == 0) EXPECT_EQ(Modes(staging, 1), c.offered);
    for (uint8_t m : c.offered) EXPECT_TRUE(Offers(staging, 1, m)) << int(m);
    for (uint8_t m : c.withheld) EXPECT_FALSE(Offers(staging, 1, m)) << int(m);
  }
  ChannelStaging staging;
  staging.channels[0].mode = 4;
  EXPECT_TRUE(Offers(staging, 0, 4));  // a channel keeps its own mode
  // Position 6 is mode 4: the unrestricted order begins 0, 1, 2, 14, 15, 3, 4. Its label depends
  // on the transport kind passed as the last argument, so the same item has two text slots.
  EXPECT_EQ(OfferedChannelModes(staging, 0, 1)[6].textSlot, 353);  // named by the transport
  EXPECT_EQ(OfferedChannelModes(staging, 0, 0)[6].textSlot, 1190);
}

// Each row loads a page and stores it without an edit, which shows what merely passing through the
// page changes. Mode 7 has no entry, so it shows as -1 and is stored as 255; 255 then shows as 0
// and is stored as 0. Flags 0x03 on the serial mode lose bit 0x02 and become 0x01, while mode 11
// keeps that bit.
TEST(SystemSetupChannelPage, LoadAndStoreEdgeCases) {
  struct Case {
    const char* what;
    uint8_t storedMode;
    uint8_t storedFlags;
    int32_t shownMode;   // -1: no selection
    uint8_t storedAgain;
    uint8_t flagsAgain;
    uint32_t shown;
  };
  const Case cases[] = {
      {"SkyWave is not offered", 7, 0, -1, 255, 0, 0},
      {"255 shows as Disabled", 255, 0, 0, 0, 0, 0},
      {"serial with broadcast polling goes sequential", 6, 0x03, 6, 6, 0x01, kShowComPort | kShowBaud},
      {"UDP keeps broadcast polling", 11, 0x02, 11, 11, 0x02, kShowPortNumber | kShowBroadcastIp},
      {"modem", 3, 0x01, 3, 3, 0x01, kShowComPort | kShowFskDuotone | kShowFrontPorch},
      {"NQ4100+ IP", 14, 0, 14, 14, 0, kShowUnit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChannelStaging staging;
    staging.channels[1].mode = c.storedMode;
    staging.channels[1].flags = c.storedFlags;
    std::strcpy(staging.channels[1].comPort, "COM4");
    staging.port[1] = 5001;
    staging.broadcastIp[1] = "10.0.0.255:5001";
    ChannelPageValues v = LoadChannelPage(staging, 1, 0);
    EXPECT_EQ(v.mode, c.shownMode);
    EXPECT_EQ(v.portText, "5001");
    // The box is not stored separately: it is checked because the staged address is not empty.
    EXPECT_TRUE(v.broadcastIpChecked);
    StoreChannelPage(v, staging, 1);
    EXPECT_EQ(staging.channels[1].mode, c.storedAgain);
    EXPECT_EQ(staging.channels[1].flags, c.flagsAgain);
    EXPECT_EQ(ChannelControlsShown(staging.channels[1].mode), c.shown);
  }
  // Unchecking "Broadcast IP" stages an empty key; a missing port keeps the stored one.
  ChannelStaging staging;
  std::strcpy(staging.channels[2].comPort, "COM7");
  staging.broadcastIp[2] = "1.2.3.4:5";
  ChannelPageValues v = LoadChannelPage(staging, 2, 0);
  v.broadcastIpChecked = false;
  v.comPort.clear();
  // The largest port number is 65535, so 70000 is stored as 0. A blank COM port is treated
  // differently: the stored COM7 stays.
  v.portText = "70000";  // does not fit a port: off
  StoreChannelPage(v, staging, 2);
  EXPECT_EQ(staging.broadcastIp[2], "");
  EXPECT_STREQ(staging.channels[2].comPort, "COM7");
  EXPECT_EQ(staging.port[2], 0);
}

// ---- ports and channels after Save ------------------------------------------------

TEST_F(SystemSetupSave, ChannelOnesMissingPortIsReportedAndChannelTwoStillOpens) {
  testing_support::SerialPty radio("COM5");
  // The override is kept for the whole process, so it is cleared at the end; otherwise later tests
  // would still find COM9 redirected.
  platform::SetSerialDeviceOverride("COM9", "/nonexistent/tty");
  SystemSetupForm form = LoadSystemSetupForm();
  form.staging.channels[0].mode = kChannelNq4100Serial;
  std::strcpy(form.staging.channels[0].comPort, "COM9");
  form.staging.channels[1].mode = kChannelModem;
  std::strcpy(form.staging.channels[1].comPort, "COM5");
  ScriptedUi ui;
  ASSERT_TRUE(SaveSystemSetup(form, nullptr).saved);
  ASSERT_EQ(ui.Questions().size(), 1u);
  EXPECT_EQ(ui.Questions()[0].text, u"Port COM9 not available!");
  EXPECT_EQ(ChannelPort(0), nullptr);
  ASSERT_NE(ChannelPort(1), nullptr);
  EXPECT_EQ(ChannelPort(1)->BaudRate(), 1200u);
  EXPECT_FALSE(ChannelPort(1)->DtrRequested());
  platform::ClearSerialDeviceOverrides();
}

// Saving must not pull the port away from a tone that is being sent. The reopening is put off
// until the transmission ends, and the port stays usable until then.
TEST_F(SystemSetupSave, ASaveDuringATransmissionReopensItsPortWhenItEnds) {
  testing_support::SerialPty modem("COM5");
  AllowToneThreads();  // an earlier main-window test of this process shut the tone threads down
  const HMODULE encoder = LoadLibrary("ZNV_Encoder.dll");
  ASSERT_NE(encoder, nullptr);
  EncoderLibrary = encoder;
  ReceiveActivityTime = 0;
  SetChannel(1, kChannelModem, kChannelFlagDuotone);
  std::strcpy(base_->channels[1].comPort, "COM5");
  OpenChannelPorts(1, 0);
  ToneBlock tones{};
  std::strcpy(tones.aToneHz, "1000");
  std::strcpy(tones.aToneSeconds, "10");
  StartToneThread(tones);
  // Part of the samples only: the rest waits on the full terminal.
  size_t got = 0;
  // Reads about 2000 bytes of a ten-second tone and then stops, so the terminal fills up and the
  // sender is still writing when the save arrives. Each wait is limited to 5 seconds, so a tone
  // that never starts fails the assertion below instead of hanging.
  for (pollfd p{modem.master(), POLLIN, 0}; got < 2000 && poll(&p, 1, 5000) > 0;) {
    char buf[500];
    const ssize_t n = read(modem.master(), buf, sizeof buf);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ASSERT_GE(got, 2000u);  // the samples are going out

  SystemSetupForm form = LoadSystemSetupForm();
  form.staging.channels[1].mode = kChannelModem;
  form.staging.channels[1].flags = kChannelFlagDuotone;
  std::strcpy(form.staging.channels[1].comPort, "COM5");
  ScriptedUi ui;
  ASSERT_TRUE(SaveSystemSetup(form, nullptr).saved);
  EXPECT_TRUE(ui.Questions().empty());  // no "Port COM5 not available!"
  EXPECT_TRUE(IsPortReopenPending());
  ASSERT_NE(ChannelPort(1), nullptr);
  // The order is needed: cancelling releases the sender that waits on the full terminal, and only
  // then can its thread be waited for. Pumping the messages afterwards lets the postponed
  // reopening happen.
  ChannelPort(1)->CancelOutput();
  WaitForToneThreads();
  modem.ReadAll(50);
  platform::PumpMessages();
  ASSERT_NE(ChannelPort(1), nullptr);
  EXPECT_EQ(ChannelPort(1)->BaudRate(), 1200u);  // reopened at the mode's rate
  EXPECT_TRUE(ui.Questions().empty());
  // Cleared before the library is freed, so that the global does not refer to an unloaded module.
  EncoderLibrary = nullptr;
  FreeLibrary(encoder);
  platform::ClearSerialDeviceOverrides();
}

// Covers the whole way from the form to the wire: channel 1 is open over TCP, the page switches it
// to UDP, and a poll must then arrive at the simulator without a restart of the station.
TEST_F(SystemSetupSave, AfterAChannelMovesFromTcpToUdpAPollReachesTheRtu) {
  testing_support::SimLinkSettings link;
  link.keyText = link_test::TestKeyText();
  link.securityCode = 0x1234;
  testing_support::RtuSimulator sim(testing_support::RtuSimulator::Transport::kUdp, link);
  sim.AddRtu(3);
  const std::string address = sim.Address(3);
  // The poll takes its destination from the RTU's record, so record 3 is given the address where
  // the simulator answers for RTU 3.
  EditRecord(3, [&](RtuRecord& r) { platform::CopyToField(r.channel1IpAddress, sizeof r.channel1IpAddress, address); });
  SetIni(kIpChannelSection, kRadioAdapterKey, "ossary-no-such-adapter");  // no route changes
  InitTcpChannel(1);
  InitUdpChannel(1);
  SetChannel(0, kChannelTcp);
  base_->channelPort[0] = testing_support::FreeLoopbackPort(SOCK_STREAM);
  WriteBase();
  OpenTcpChannel(nullptr, 0);

  SystemSetupForm form = LoadSystemSetupForm();
  // The change goes through the page's load and store functions, as an edit in the window would,
  // so their conversion of the port text is part of the test.
  ChannelPageValues page = LoadChannelPage(form.staging, 0, 0);
  page.mode = kChannelUdp;
  const uint16_t port = testing_support::FreeLoopbackPort(SOCK_DGRAM);
  page.portText = std::to_string(port);
  StoreChannelPage(page, form.staging, 0);
  ASSERT_TRUE(SaveSystemSetup(form, nullptr).saved);
  EXPECT_EQ(ActiveSettings->channels[0].mode, kChannelUdp);
  // The simulator learns the station's new UDP port here, since it was chosen after the simulator
  // had been created.
  sim.SetStationPort(port);
  StartTimers(true);
  ASSERT_EQ(PollRtu(3, nullptr, 0), 1);
  // The frame reaches the simulator some time after PollRtu returns, so the condition is repeated,
  // with the station run a little further on each attempt.
  ASSERT_TRUE(testing_support::Eventually([&] {
    Run(25);
    return sim.CountFrames([](const testing_support::SimFrame& f) { return f.destination == 3; }) > 0;
  }));
  CloseUdpChannel(0);
  CloseTcpChannel(0);
  InitUdpChannel(0);
  InitTcpChannel(0);
}

// ---- the port list ------------------------------------------------------------------

TEST_F(SystemSetupSave, PortListHoldsTheDevicesThatExistWithoutOpeningThem) {
  testing_support::SerialPty held("COM5");
  auto port = platform::SerialPort::Open("COM5");  // held: still listed
  ASSERT_NE(port, nullptr);
  platform::SetSerialDeviceOverride("COM6", "/nonexistent/tty");
  const std::string file = data_.File("not-a-tty");
  ASSERT_TRUE(platform::WriteFileAtomic(file, "x"));
  platform::SetSerialDeviceOverride("COM7", file);
  const auto names = AvailableComPorts();
  const auto listed = [&](const char* name) { return std::find(names.begin(), names.end(), name) != names.end(); };
  EXPECT_TRUE(listed("COM5"));
  EXPECT_FALSE(listed("COM6"));
  EXPECT_TRUE(listed("COM7"));
  IsClientStation = 1;
  // A client station gets a fixed list of 99 names, as its own devices say nothing about the ports
  // of the server whose settings it edits.
  EXPECT_EQ(AvailableComPorts().size(), 99u);
  IsClientStation = 0;
  platform::ClearSerialDeviceOverrides();
}

}  // namespace
}  // namespace system_setup_test
