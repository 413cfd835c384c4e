#include "station/network/peer_sync.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/compression.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/activation/activation_record.h"
#include "station/core/base_record.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/core/zone_record.h"
#include "station/link/link_test_station.h"
#include "station/logs/system_log.h"
#include "station/network/ip_link.h"
#include "station/rtuconfig/rtu_windows_test_support.h"

namespace {

// A file message as it left a link window.
struct Sent {
  std::string name;
  std::string message;  // the compressed head and file
  std::vector<uint16_t> destinations;
};

// Station B (the receiver) is the link's test station: number 901, data
// folder data_, 16 RTUs. Station A (the sender) has its own data folder and
// settings record; Send() runs SendSyncFile as A and captures what reaches
// the window of IP link 0.
class PeerSync : public link_test::LinkStation {
 protected:
  void SetUp() override {
    LinkStation::SetUp();
    base_->syncAllowed = 1;
    std::strcpy(base_->stationName, "Station B");
    std::strcpy(base_->maxRtuNumberText, "16");
    std::strcpy(base_->rtuPollIntervalText, "15");
    base_->ipServerKind = 2;
    base_->autoPollTimes[0].time.wHour = 6;
    base_->autoPollTimes[0].enabled = 1;
    std::strcpy(base_->legacyClientAddresses[0], "10.0.0.9");
    std::strcpy(base_->mapNames[0], "Harbour");
    SaveBase(data_.path(), *base_);
    platform::CreateEmptyFileIfMissing(data_.File("alarmlog.dat"));
    ProtectStoredSecrets();  // B's master key; its link key sealed under it

    senderBase_ = std::make_unique<BaseRecord>(*base_);
    BaseRecord& a = *senderBase_;
    a.syncAllowed = 0;
    std::strcpy(a.ownStationNumberText, "905");
    std::memset(a.stationName, 'A', 20);
    std::strcpy(a.maxRtuNumberText, "20");
    std::strcpy(a.rtuPollIntervalText, "99");
    a.ipServerKind = 0;
    a.autoPollTimes[0].time.wHour = 22;
    a.securityCode = 0x7777;
    std::strcpy(a.legacyClientAddresses[0], "192.0.2.1");
    std::strcpy(a.legacyPollTimeText[0], "00:00");
    a.frontPorchMs = 321;
    SaveBase(sender_.path(), a);
    platform::CreateEmptyFileIfMissing(sender_.File("alarmlog.dat"));

    captured_.clear();
    beeps_ = 0;
    linkWindow_ = platform::CreateWindowHandle([](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg != kIpLinkSendFile) return 0;
      Sent s;
      s.message.assign(reinterpret_cast<const char*>(w), static_cast<size_t>(l));
      for (uint16_t d : IpFileDestinations) {
        if (d == 0) break;
        s.destinations.push_back(d);
      }
      captured_.push_back(s);
      return 0;
    });
    IpLinks[0].window = linkWindow_;
    SetPeerSyncHooks(&kHooks);
  }
  void TearDown() override {
    SetPeerSyncHooks(nullptr);
    IpLinks[0].window = nullptr;
    platform::DestroyWindowHandle(linkWindow_);
    LinkStation::TearDown();
  }

  static void SaveBase(const std::string& folder, const BaseRecord& rec) {
    ASSERT_TRUE(platform::WriteFileAtomic(platform::JoinPath(folder, "base.dat"),
                                          std::string(reinterpret_cast<const char*>(&rec), sizeof rec)));
  }
  BaseRecord StoredBase() {
    std::string bytes;
    EXPECT_TRUE(platform::ReadWholeFile(data_.File("base.dat"), bytes));
    BaseRecord rec{};
    if (bytes.size() == sizeof rec) std::memcpy(&rec, bytes.data(), sizeof rec);
    return rec;
  }

  // Runs fn as station A: its folder and its settings record.
  template <class Fn>
  void AsSender(Fn fn) {
    const std::string folder = DataFolder;
    BaseRecord* settings = ActiveSettings;
    DataFolder = sender_.path();
    ActiveSettings = senderBase_.get();
    fn();
    DataFolder = folder;
    ActiveSettings = settings;
  }
  void SenderFile(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(platform::WriteFileAtomic(sender_.File(name), bytes));
  }
  // A sends the file; the one message it produced.
  std::string Send(const std::string& name) {
    captured_.clear();
    AsSender([&] { SendSyncFile(name.c_str(), 0); });
    EXPECT_EQ(captured_.size(), 1u) << name;
    return captured_.empty() ? std::string() : captured_[0].message;
  }
  void Receive(const std::string& message) {
    ReceiveSyncFile(reinterpret_cast<const uint8_t*>(message.data()), static_cast<uint32_t>(message.size()));
  }
  // A message made by hand: head fields as given.
  static std::string Message(const std::string& name, const char* sender, const std::string& data) {
    SyncFileHeader head{};
    std::memcpy(head.mark, "FILE_HEADER", 12);
    std::memcpy(head.fileName, name.data(), std::min(name.size(), sizeof head.fileName));
    std::strncpy(head.senderNumber, sender, sizeof head.senderNumber);
    std::string plain(reinterpret_cast<const char*>(&head), sizeof head);
    plain += data;
    std::string packed(plain.size() * 2 + 64, '\0');
    const uint32_t n = platform::CompressBuffer(plain.data(), packed.data(), static_cast<uint32_t>(plain.size()),
                                                static_cast<uint32_t>(packed.size()));
    packed.resize(n);
    return packed;
  }
  static SyncFileHeader HeadOf(const std::string& message) {
    std::string plain(4 << 20, '\0');
    const uint32_t n = platform::DecompressBuffer(message.data(), plain.data(), static_cast<uint32_t>(message.size()),
                                                  static_cast<uint32_t>(plain.size()));
    SyncFileHeader head{};
    if (n >= sizeof head) std::memcpy(&head, plain.data(), sizeof head);
    return head;
  }
  std::vector<std::u16string> LogLines(const std::string& folder) {
    std::vector<std::u16string> lines;
    std::string bytes;
    platform::ReadWholeFile(platform::JoinPath(folder, "alarmlog.dat"), bytes);
    for (size_t at = 0; at + sizeof(SystemLogRecord) <= bytes.size(); at += sizeof(SystemLogRecord)) {
      SystemLogRecord rec;
      std::memcpy(&rec, bytes.data() + at, sizeof rec);
      lines.push_back(platform::FieldTextU16(rec.text, std::size(rec.text)));
    }
    return lines;
  }
  std::string Ini(const char* section, const char* key) {
    return platform::IniString(section, key, "<absent>", MainIniPath());
  }
  std::string Plain(std::string value) {
    char buffer[256] = {};
    std::strncpy(buffer, value.c_str(), 255);
    DecipherSecret(buffer);
    return buffer;
  }

  static inline std::vector<Sent> captured_;
  static inline int beeps_ = 0;
  static inline const PeerSyncHooks kHooks{[] { ++beeps_; }, [] { RecordTestCall("LoadIniSettings"); }};
  testing_support::TempFolder sender_;
  std::unique_ptr<BaseRecord> senderBase_;
  HWND linkWindow_ = nullptr;
};

TEST_F(PeerSync, TheSystemGroupLeavesInOrderToEveryPeerNumberButOwnAndControllerPeers) {
  // A's channel 1 reaches controller 903 over IP (mode 14); channel 2's peer
  // 904 is in mode 15 and stays a destination.
  senderBase_->channels[0].mode = kChannelNq4100Ip;
  senderBase_->nqPeer[0] = 3;
  senderBase_->channels[1].mode = kChannelNq4100IpRouted;
  senderBase_->nqPeer[1] = 4;
  for (const std::string& name : SystemConfigurationFiles()) {
    if (name != "base.dat") SenderFile(name, "content of " + name);
  }
  captured_.clear();
  AsSender([&] {
    for (const std::string& name : SystemConfigurationFiles()) EXPECT_EQ(SendSyncFile(name.c_str(), 0), 1) << name;
    EXPECT_EQ(SendSyncFile("absent.dat", 0), 0);
  });
  ASSERT_EQ(captured_.size(), 10u);
  std::vector<uint16_t> expected;
  for (uint16_t n = 900; n <= 998; ++n) {
    if (n != 903 && n != 905) expected.push_back(n);
  }
  for (size_t i = 0; i < captured_.size(); ++i) {
    const SyncFileHeader head = HeadOf(captured_[i].message);
    EXPECT_STREQ(head.mark, "FILE_HEADER");
    EXPECT_EQ(platform::FieldText(head.fileName, 20), SystemConfigurationFiles()[i]);
    EXPECT_STREQ(head.senderNumber, "905");
    EXPECT_EQ(head.flag, 0);
    EXPECT_EQ(captured_[i].destinations, expected);
  }
  const std::vector<std::u16string> lines = LogLines(sender_.path());
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[1], u"Tx Remote Vrnt Sync tts.txt");
  EXPECT_NE(ErrorLog().find("file error 0x2"), std::string::npos);
}

TEST_F(PeerSync, AMapNameOf17CharactersIsCutTo20InTheHead) {
  std::strcpy(senderBase_->mapNames[0], "NorthHarbourPier1");
  SenderFile("NorthHarbourPier1.bmp", "BM");
  AsSender([&] { EXPECT_EQ(MapFiles(), std::vector<std::string>{"NorthHarbourPier1.bmp"}); });
  const SyncFileHeader head = HeadOf(Send("NorthHarbourPier1.bmp"));
  EXPECT_EQ(std::string(head.fileName, 20), "NorthHarbourPier1.bm");
}

// A's System Configuration merges into B: everything of A but B's own fields;
// rtu.dat fitted to A's RTU count; the key material only from a peer.
struct MergeCase {
  const char* what;
  bool senderIsPeer;
  uint16_t securityCode;
};
TEST_F(PeerSync, AReceivedSettingsRecordKeepsTheLocalFieldsAndFitsRtuDat) {
  const MergeCase cases[] = {{"from a station that is no peer", false, 0x1234}, {"from a controller peer", true, 0x7777}};
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.what);
    base_->channels[0].mode = c.senderIsPeer ? kChannelNq4100Ip : 0;
    base_->nqPeer[0] = 5;
    std::strcpy(base_->maxRtuNumberText, "16");
    base_->enableServer = 1;
    SaveBase(data_.path(), *base_);
    senderBase_->enableServer = 0;
    SaveBase(sender_.path(), *senderBase_);
    FillStation(16);
    beeps_ = 0;
    Receive(Send("base.dat"));
    const BaseRecord stored = StoredBase();
    for (const BaseRecord* r : {&stored, static_cast<const BaseRecord*>(ActiveSettings)}) {
      EXPECT_STREQ(r->maxRtuNumberText, "20");  // the sender's
      EXPECT_EQ(r->frontPorchMs, 321u);
      EXPECT_STREQ(r->ownStationNumberText, "901");  // the receiver's
      EXPECT_STREQ(r->stationName, "Station B");
      EXPECT_STREQ(r->rtuPollIntervalText, "15");
      EXPECT_EQ(r->ipServerKind, 2);
      EXPECT_EQ(r->enableServer, 1u);  // the link server stays as this station has it
      EXPECT_EQ(r->syncAllowed, 1);
      EXPECT_EQ(r->autoPollTimes[0].time.wHour, 6);
      EXPECT_STREQ(r->legacyClientAddresses[0], "10.0.0.9");
      EXPECT_EQ(r->securityCode, c.securityCode);
    }
    EXPECT_EQ(RtuCount, 20u);
    EXPECT_EQ(platform::FileSize(data_.File("rtu.dat")), 20 * static_cast<int64_t>(kRtuRecordSize));
    EXPECT_EQ(beeps_, 1);
    // A daily time already passed today gets its done mark in the record in use.
    EXPECT_EQ(platform::FieldText(ActiveSettings->legacyPollDoneText[0], 6), "12:00");  // the fake clock's noon
    EXPECT_EQ(LogLines(data_.path()).back(), u"Rx Remote Vrnt Sync 905 base.dat");
  }
}

// A password the sender sealed under its own key cannot be read here: the
// station keeps its own; a plain one is taken (and sealed when stored).
TEST_F(PeerSync, PasswordsSealedUnderTheSendersKeyStayLocal) {
  ASSERT_TRUE(StoreSettingsSecret(*base_, SettingsSecret::kPagerPassword, "b-pager"));
  SaveBase(data_.path(), *base_);
  AsSender([&] {
    ProtectStoredSecrets();  // A's own master key file
    ASSERT_TRUE(StoreSettingsSecret(*senderBase_, SettingsSecret::kPagerPassword, "a-pager"));
  });
  std::strcpy(senderBase_->smtpPassword, "a-smtp");
  SaveBase(sender_.path(), *senderBase_);
  Receive(Send("base.dat"));
  std::string plain;
  const BaseRecord stored = StoredBase();
  EXPECT_TRUE(ReadSettingsSecret(stored, SettingsSecret::kPagerPassword, plain));
  EXPECT_EQ(plain, "b-pager");
  EXPECT_TRUE(ReadSettingsSecret(stored, SettingsSecret::kSmtpPassword, plain));
  EXPECT_EQ(plain, "a-smtp");
  EXPECT_NE(std::string(stored.smtpPassword), "a-smtp");  // stored sealed
}

TEST_F(PeerSync, AStationWithSyncDisabledIgnoresEveryFile) {
  base_->syncAllowed = 0;
  SenderFile("tts.txt", "new voice texts");
  Receive(Send("base.dat"));
  Receive(Send("tts.txt"));
  EXPECT_STREQ(StoredBase().maxRtuNumberText, "16");
  EXPECT_FALSE(platform::FileExists(data_.File("tts.txt")));
  EXPECT_TRUE(LogLines(data_.path()).empty());
  EXPECT_EQ(beeps_, 0);
}

// Names: only those the sending side sends, this station's maps included.
struct NameCase {
  std::string name;
  std::string stored;  // the file written, "" for none
};
TEST_F(PeerSync, OnlyTheNamesOfTheGroupsAreTaken) {
  const NameCase cases[] = {
      {"tts.txt", "tts.txt"},
      {"ALERTASSIST.INI", "alertassist.ini"},
      {"Harbour.bmp", "Harbour.bmp"},  // one of this station's maps
      {"Elsewhere.bmp", ""},
      {"master.key", ""},
      {"../tts.txt", ""},
      {"sound.ini", ""},
      {"vrnt.db", ""},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    beeps_ = 0;
    Receive(Message(c.name, "905", "bytes of " + c.name));
    if (c.stored.empty()) {
      EXPECT_EQ(beeps_, 0);
      EXPECT_NE(ErrorLog().find("not a file this station takes: " + c.name), std::string::npos);
    } else {
      EXPECT_EQ(beeps_, 1);
      std::string bytes;
      EXPECT_TRUE(platform::ReadWholeFile(data_.File(c.stored), bytes));
      EXPECT_EQ(bytes, "bytes of " + c.name);
    }
  }
  EXPECT_FALSE(platform::FileExists(data_.File("Elsewhere.bmp")));
  EXPECT_FALSE(platform::FileExists(data_.File("sound.ini")));
  EXPECT_FALSE(platform::FileExists(platform::JoinPath(data_.path(), "../tts.txt")));
}

TEST_F(PeerSync, OwnMessagesDamagedMessagesAndWrongLengthsChangeNothing) {
  const std::string zones(kZoneCount * sizeof(ZoneRecord), 'z');
  struct Case {
    std::string message;
    const char* file;
  } cases[] = {
      {Message("tts.txt", "901", "mine"), "tts.txt"},               // this station's own, come back
      {std::string("not compressed at all"), "tts.txt"},
      {Message("zone.dat", "905", zones.substr(1)), "zone.dat"},    // one byte short
      {Message("hotkey.dat", "905", "short"), "hotkey.dat"},
      {Message("rtu.dat", "905", std::string(15 * kRtuRecordSize, 'r')), "rtu.dat"},  // another RTU count
      {Message("base.dat", "905", std::string(100, 'b')), "base.dat"},
  };
  rtuconfig_test::OpenRtuConfigWindows windows;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string before;
    platform::ReadWholeFile(data_.File(c.file), before);
    Receive(c.message);
    std::string after;
    platform::ReadWholeFile(data_.File(c.file), after);
    EXPECT_EQ(after, before);
  }
  EXPECT_EQ(beeps_, 0);
  EXPECT_EQ(windows.Reloads(), (std::array{0, 0, 0, 0}));
  // The right lengths replace the file and the table in memory; a new rtu.dat
  // reloads every open RTU configuration window.
  Receive(Message("zone.dat", "905", zones));
  EXPECT_EQ(ZoneTable[98].group, 'z');
  Receive(Message("rtu.dat", "905", std::string(16 * kRtuRecordSize, 'r')));
  EXPECT_EQ(platform::FileSize(data_.File("rtu.dat")), 16 * static_cast<int64_t>(kRtuRecordSize));
  EXPECT_EQ(beeps_, 2);
  EXPECT_EQ(windows.Reloads(), (std::array{1, 1, 1, 1}));
}

TEST_F(PeerSync, FilesLargerAndSmallerThanTheKeptExpansionArriveWhole) {
  // 5 MB expands into a buffer of its own, the smaller ones into the kept
  // one, each after a larger message in it.
  std::string large(5 << 20, '\0');
  for (size_t i = 0; i < large.size(); i += 4093) large[i] = static_cast<char>('a' + i % 26);
  for (const std::string& text : {large, std::string(3 << 20, 'q'), std::string("short")}) {
    Receive(Message("tts.txt", "905", text));
    std::string got;
    ASSERT_TRUE(platform::ReadWholeFile(data_.File("tts.txt"), got));
    EXPECT_EQ(got, text);
  }
}

TEST_F(PeerSync, AFailedWriteKeepsTheOldFileAndAppliesNothing) {
  // Files may not grow past 1 MiB: base.dat (2.3 MiB) cannot be written.
  signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  const std::string message = Send("base.dat");
  rlimit small = saved;
  small.rlim_cur = 1 << 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Receive(message);
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_STREQ(StoredBase().maxRtuNumberText, "16");
  EXPECT_STREQ(ActiveSettings->maxRtuNumberText, "16");
  EXPECT_EQ(RtuCount, 16u);
  EXPECT_EQ(beeps_, 0);
  EXPECT_NE(ErrorLog().find("file error"), std::string::npos);
  std::vector<std::string> leftovers = platform::ListFiles(data_.path(), ".*.tmp");
  EXPECT_TRUE(leftovers.empty());
}

// varnett.ini: B's own settings stay, absent ones get their defaults, the
// sender's protected values are sealed under B's key where they can be read.
TEST_F(PeerSync, AReceivedMainIniKeepsTheLocalSettingsAndSealsWhatItCanRead) {
  SetIni("rest", "password", "b-rest-password");
  SetIni("pubnub", "publish_key", "b-publish");
  SetIni("pubnub", "subscribe_key", "b-subscribe");
  ProtectStoredSecrets();
  const std::string bKey = Plain(Ini("encryption", "key"));
  // A's file: an older-form value under its [system] master, one sealed
  // under A's own key, a plain link key.
  const std::string master = "001-002-003-004-005-006-007-008-009-010-011-012-013-014-015-016";
  char old[256] = "a-publish";
  const int32_t n = static_cast<int32_t>(std::strlen(old)) + 1;
  ASSERT_TRUE(XorWithLegacyKey(reinterpret_cast<uint8_t*>(old), static_cast<size_t>(n), master.c_str()));
  ASSERT_GT(Base64EncodeInPlace(old, n), 0);
  std::string aSealed;
  AsSender([&] {
    const std::string ini = MainIniPath();
    ProtectStoredSecrets();  // A's own master key file
    char value[256] = "a-subscribe";
    ASSERT_GT(EncipherSecret(value), 0);
    aSealed = value;
    ASSERT_TRUE(platform::WriteIniString("pubnub", "subscribe_key", value, ini));
    ASSERT_TRUE(platform::WriteIniString("pubnub", "publish_key", old, ini));
    ASSERT_TRUE(platform::WriteIniString("System", "master", master.c_str(), ini));
    ASSERT_TRUE(platform::WriteIniString("rest", "password", "a-rest-password", ini));
    ASSERT_TRUE(platform::WriteIniString("encryption", "key", "011-022-033-044-055-066-077-088-099-100-111-122-133-144-155-166", ini));
    ASSERT_TRUE(platform::WriteIniString("system", "Watchdog", "7", ini));
  });
  struct Case {
    const char* what;
    bool senderIsPeer;
    bool keyTaken;
  } cases[] = {{"no peer", false, false}, {"a controller peer", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    base_->channels[0].mode = c.senderIsPeer ? kChannelNq4100Ip : 0;
    base_->nqPeer[0] = 5;
    ForgetCalls();
    Receive(Send("varnett.ini"));
    EXPECT_EQ(Ini("system", "Watchdog"), "7");                    // the sender's
    EXPECT_EQ(Plain(Ini("rest", "password")), "b-rest-password");  // kept
    EXPECT_EQ(Ini("rest", "client_mode"), "jwt");                  // absent here: its default
    EXPECT_EQ(Ini("rest", "uri_client").rfind("http://", 0), 0u);
    EXPECT_EQ(Ini("System", "master"), "<absent>");
    EXPECT_EQ(Ini("pubnub", "publish_key").rfind("v2:", 0), 0u);
    EXPECT_EQ(Plain(Ini("pubnub", "publish_key")), "a-publish");    // older form, sealed here
    EXPECT_EQ(Plain(Ini("pubnub", "subscribe_key")), "b-subscribe");  // A's key cannot be read
    EXPECT_EQ(Plain(Ini("encryption", "key")),
              c.keyTaken ? "011-022-033-044-055-066-077-088-099-100-111-122-133-144-155-166" : bKey);
    EXPECT_FALSE(platform::FileExists(data_.File("varnett.bak")));
    EXPECT_EQ(Calls("LoadIniSettings").size(), 1u);
    // Back to B's own file for the next case.
    SetIni("pubnub", "subscribe_key", "b-subscribe");
    SetIni("encryption", "key", bKey.c_str());
    ProtectStoredSecrets();
  }
  EXPECT_NE(Ini("pubnub", "subscribe_key"), aSealed);
}

TEST_F(PeerSync, KeyPeersAreTheControllerPeersAndTheListWhileAChannelUsesIt) {
  base_->remoteStations[0].stationNumber = 930;
  EXPECT_FALSE(IsSyncKeyPeer(930));
  base_->channels[2].mode = kChannelNq4100IpRouted;
  EXPECT_TRUE(IsSyncKeyPeer(930));
  EXPECT_FALSE(IsSyncKeyPeer(931));
  base_->channels[1].mode = kChannelNq4100Ip;
  base_->nqPeer[1] = 7;
  EXPECT_TRUE(IsSyncKeyPeer(907));
}

}  // namespace
