// Stations that synchronise their data files over an IP message server: the
// real program, three times headless on loopback with separate
// application-data roots, each with an IP link to a relaying message server
// of the test's own, which learns each station's number from its
// registration and relays each message to the numbers of its "I" list.
// Station 905 sends its map and System Configuration groups (the sync test
// hook, as the dialog's Send) once its link is up; 906 allows synchronisation
// and does not list 905 as a peer; 907 does not allow synchronisation.
//
// Waits are on events: registrations and relayed messages at the server
// (condition variables) and files of the stations, each with a limit. A
// server list sent to a station after the files is its barrier: once the
// station has written it, every message before it was handled.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/rtu_record.h"
#include "tests/e2e/station_process.h"
#include "tests/support/message_server_fixture.h"
#include "tests/support/relaying_message_server.h"
#include "tests/support/temp_folder.h"

namespace {

using e2e::kWaitMs;
using e2e::ReadText;
using e2e::WaitFor;
using testing_support::RelayingMessageServer;

constexpr uint16_t kSender = 905, kReceiver = 906, kDisabled = 907;
constexpr uint16_t kServerPort = 16887;  // the station's fixed port, on an address of the test's own

// One station: its folders, settings and process.
struct Station {
  uint16_t number = 0;
  testing_support::TempFolder root;
  e2e::StationProcess process;
  std::string Data(std::string_view name) const {
    return platform::JoinPath(platform::JoinPath(root.path(), "Calvorn/Varnett/data"), std::string(name));
  }
  std::string Log(std::string_view name) const {
    return platform::JoinPath(platform::JoinPath(root.path(), "Calvorn/Varnett/logs"), std::string(name));
  }
  std::unique_ptr<BaseRecord> Settings() const {
    auto record = std::make_unique<BaseRecord>();
    const std::string bytes = ReadText(Data("base.dat"));
    if (bytes.size() != sizeof(BaseRecord)) return nullptr;
    std::memcpy(record.get(), bytes.data(), sizeof(BaseRecord));
    return record;
  }
};

std::string Field(const char* field, size_t size) { return platform::FieldText(field, size); }
#define FIELD(record, name) Field((record).name, sizeof (record).name)

bool HoldsUtf16(const std::string& path, std::u16string_view text) {
  const std::string bytes = ReadText(path);
  return bytes.find(std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2)) != std::string::npos;
}

// Every error-log line of the station's log folder, as one text.
std::string ErrorLogs(const Station& s) {
  std::string all;
  for (const std::string& name : platform::ListFiles(s.Log(""), "*.log")) all += ReadText(s.Log(name));
  return all;
}

class PeerSyncE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    address_ = testing_support::ProcessLoopbackAddress();
    server_ = std::make_unique<RelayingMessageServer>(address_, kServerPort);
  }

  // A server station with no RTU channel and IP server 1 at the relaying
  // server (its first start moves the address into vrnt.db).
  void Prepare(Station& s, uint16_t number, const std::string& name, uint32_t rtus, bool syncAllowed,
               const std::string& map, uint16_t securityCode) {
    s.number = number;
    e2e::ServerFolderPlan plan;
    plan.rtus = rtus;
    plan.tune = [&](BaseRecord& b) {
      platform::CopyToField(b.ownStationNumberText, sizeof b.ownStationNumberText, std::to_string(number));
      platform::CopyToField(b.stationName, sizeof b.stationName, name);
      platform::CopyToField(b.serverAddressText, sizeof b.serverAddressText, address_);
      platform::CopyToField(b.sendTriesText, sizeof b.sendTriesText, std::to_string(number - 900));
      platform::CopyToField(b.rtuPollIntervalText, sizeof b.rtuPollIntervalText, std::to_string(number - 890));
      std::memset(b.mapNames, 0, sizeof b.mapNames);
      platform::CopyToField(b.mapNames[0], sizeof b.mapNames[0], map);
      b.ipServerKind = 0;
      b.syncAllowed = syncAllowed ? 1 : 0;
      b.enableServer = 0;  // no link server: its fixed port would be shared
      b.continuousPolling = 0;
      b.securityCode = securityCode;
      std::memset(b.legacyLinkKey, static_cast<int>(number & 0xFF), sizeof b.legacyLinkKey);
    };
    e2e::WriteServerFolder(s.Data(""), plan);
    const std::string ini = s.Data("varnett.ini");
    ASSERT_TRUE(platform::WriteIniString("rest", "server", "disabled", ini));
    ASSERT_TRUE(platform::WriteIniString("peers", "origin", name.c_str(), ini));
    ASSERT_TRUE(platform::WriteFileAtomic(s.Data(map + ".bmp"), "BM " + name));
  }

  void Start(Station& s, std::vector<std::string> env = {}) {
    env.push_back("TZ=UTC");
    ASSERT_TRUE(s.process.Start(s.root.path(), output_.File(std::to_string(s.number) + ".log"), env));
  }
  void WaitRegistered(Station& s) {
    ASSERT_TRUE(server_->WaitForStation(s.number, kWaitMs)) << s.process.Output();
  }

  // A server list that names the relaying server first, as a server sends
  // it; the station writes it to serverlist.dat once all before it is handled.
  void Barrier(Station& s) {
    const std::string list = address_ + ":16887;";
    ASSERT_TRUE(server_->SendTo(s.number, testing_support::IpLinkMessageBytes(
                                              {{"~C", testing_support::TextBytes("SL")},
                                               {"S", testing_support::TextBytes(list)}})));
    EXPECT_TRUE(WaitFor([&] { return ReadText(s.Data("serverlist.dat")) == list; })) << s.process.Output();
  }

  std::string address_;
  std::unique_ptr<RelayingMessageServer> server_;
  testing_support::TempFolder output_;
};

TEST_F(PeerSyncE2eTest, SystemConfigurationMergesIntoAPeerAndIsIgnoredWhereSyncIsOffOrTheNameForeign) {
  Station sender, receiver, disabled;
  Prepare(sender, kSender, "Alpha", 5, true, "Harbour", 0x1111);
  Prepare(receiver, kReceiver, "Bravo", 3, true, "Quay", 0x2222);
  Prepare(disabled, kDisabled, "Charlie", 3, false, "Quay", 0x3333);
  // Only the sender's link key mode differs; it is key material.
  ASSERT_TRUE(platform::WriteIniString("encryption", "mode", "legacy", sender.Data("varnett.ini")));
  // templates.dat is the last file of the group: once the receiver holds it,
  // it has handled every file before it.
  const std::string templates(74368, '\x5A');
  ASSERT_TRUE(platform::WriteFileAtomic(sender.Data("templates.dat"), templates));

  // All three start at once; the sender goes online (and sends, as the map
  // group first, while the receiver's own map is still "Quay", then System
  // Configuration) only once the others have registered.
  server_->HoldRegistration(kSender);
  Start(receiver);
  Start(disabled);
  Start(sender, {"OSSARY_TEST_SYNC_SEND=map,system"});
  for (Station* s : {&receiver, &disabled, &sender}) WaitRegistered(*s);
  // What the two receivers hold before anything is sent (their start-up is
  // done: they have registered).
  const std::unique_ptr<BaseRecord> before = receiver.Settings();
  ASSERT_NE(before, nullptr);
  const std::string disabledBase = ReadText(disabled.Data("base.dat"));
  const std::string disabledIni = ReadText(disabled.Data("varnett.ini"));
  const std::string disabledRtus = ReadText(disabled.Data("rtu.dat"));
  ASSERT_EQ(disabledBase.size(), sizeof(BaseRecord));

  server_->ReleaseRegistration(kSender);
  EXPECT_TRUE(WaitFor([&] { return ReadText(receiver.Data("templates.dat")) == templates; }))
      << sender.process.Output() << receiver.process.Output();
  Barrier(receiver);
  Barrier(disabled);

  // Both receivers got the same files; the sender's own number was not a destination.
  const size_t files = server_->Relayed(kReceiver, "F");
  EXPECT_GE(files, 4u);  // Harbour.bmp, base.dat, varnett.ini, templates.dat at least
  EXPECT_EQ(server_->Relayed(kDisabled, "F"), files);
  EXPECT_EQ(server_->Relayed(kSender, "F"), 0u);

  // base.dat: the sender's record with the receiver's own fields.
  const std::unique_ptr<BaseRecord> after = receiver.Settings();
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(FIELD(*after, maxRtuNumberText), "5");  // taken from the sender
  EXPECT_EQ(FIELD(*after, sendTriesText), "5");
  EXPECT_EQ(FIELD(*after, mapNames[0]), "Harbour");
  EXPECT_EQ(FIELD(*after, ownStationNumberText), "906");  // kept
  EXPECT_EQ(FIELD(*after, stationName), "Bravo");
  EXPECT_EQ(FIELD(*after, rtuPollIntervalText), FIELD(*before, rtuPollIntervalText));
  EXPECT_EQ(after->syncAllowed, 1);
  // Key material from a station that is not a peer stays local.
  EXPECT_EQ(after->securityCode, 0x2222);
  EXPECT_EQ(std::memcmp(after->legacyLinkKey, before->legacyLinkKey, sizeof after->legacyLinkKey), 0);
  // rtu.dat is fitted to the new count.
  EXPECT_EQ(platform::FileSize(receiver.Data("rtu.dat")), 5 * static_cast<int64_t>(sizeof(RtuRecord)));

  // varnett.ini: the sender's file, without its key mode.
  EXPECT_EQ(platform::IniString("peers", "origin", "", receiver.Data("varnett.ini")), "Alpha");
  EXPECT_EQ(platform::IniString("encryption", "mode", "", receiver.Data("varnett.ini")), "aes");

  // A map the receiver does not have is not taken, and the log says so.
  EXPECT_FALSE(platform::FileExists(receiver.Data("Harbour.bmp")));
  EXPECT_NE(ErrorLogs(receiver).find("not a file this station takes: Harbour.bmp"), std::string::npos);
  EXPECT_TRUE(HoldsUtf16(receiver.Data("alarmlog.dat"), u"Rx Remote Vrnt Sync 905 base.dat"));
  EXPECT_TRUE(HoldsUtf16(sender.Data("alarmlog.dat"), u"Tx Remote Vrnt Sync base.dat"));

  // The station that does not allow synchronisation changed nothing.
  EXPECT_EQ(ReadText(disabled.Data("base.dat")), disabledBase);
  EXPECT_EQ(ReadText(disabled.Data("varnett.ini")), disabledIni);
  EXPECT_EQ(ReadText(disabled.Data("rtu.dat")), disabledRtus);
  EXPECT_FALSE(platform::FileExists(disabled.Data("Harbour.bmp")));
  EXPECT_NE(ReadText(disabled.Data("templates.dat")), templates);
  EXPECT_FALSE(HoldsUtf16(disabled.Data("alarmlog.dat"), u"Rx Remote Vrnt Sync"));

  // Each stops in order and cleanly; their shutdowns overlap.
  std::vector<std::thread> stops;
  for (Station* s : {&sender, &receiver, &disabled}) stops.emplace_back([s] { s->process.StopAndCheck(); });
  for (std::thread& t : stops) t.join();
}

}  // namespace
