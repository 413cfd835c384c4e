/*
 * Runs loading, the enable rules and saving against a test station that holds the record of RTU 5
 * and its ini files. Most tests edit a store, call Load, change some values, save them and read
 * the stores back; the rule table and the stepping checks pass their inputs directly. Load fills
 * work_, which the same test hands on to the save. Side effects show up in recorded calls, link
 * commands, client change words and counts of replaced files.
 */
#include "station/rtuconfig/general_parameters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/messages.h"
#include "station/core/link_command.h"
#include "tests/support/link_command_recorder.h"
#include "station/core/record_files.h"
#include "station/core/rtu_map_state.h"
#include "station/link/link_test_station.h"
#include "station/rtuconfig/rtu_staging.h"
#include "tests/support/rename_watch.h"

namespace {

// The ini readers of this fixture answer "(none)" for a missing key, so a test can tell a key that
// was not written from one stored empty.
class GeneralParametersTest : public link_test::LinkStation {
 protected:
  static constexpr uint32_t kUnit = 5;  // index 4

  void SetUp() override {
    LinkStation::SetUp();
    // The two bytes are the UTF-16 little-endian mark, without which the file would not start out
    // as UTF-16.
    ASSERT_TRUE(platform::WriteFileAtomic(RtuIniPath(), std::string("\xFF\xFE", 2)));
    for (auto& word : ClientChangeWord) word.store(0);
    ForgetCalls();
  }
  void TearDown() override {
    // The client test sets this global; left at 1 it would make later tests run as a client
    // station.
    IsClientStation = 0;
    LinkStation::TearDown();
  }
  void SetType(const char* type) {
    EditRecord(kUnit, [&](RtuRecord& r) {
      std::memset(r.unitType, 0, sizeof r.unitType);
      std::strcpy(r.unitType, type);
    });
  }
  // mapping.dat with actual site a shown as virtual a + 100 (a = 1..512).
  void WriteShiftedMapping() {
    // Three digits per site without separators: site 5 is "105" at bytes 12 to 14. The sums run
    // from 101 to 612, so the remainder leaves them unchanged.
    std::string bytes;
    for (uint32_t a = 1; a <= 512; ++a) {
      char digits[8];
      std::snprintf(digits, sizeof digits, "%03u", (a + 100) % 1000);
      bytes.append(digits, 3);
    }
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("mapping.dat"), bytes));
  }
  GeneralParameterValues Load(GeneralParameterEnables* enables = nullptr) {
    GeneralParameterValues v;
    GeneralParameterEnables e;
    // EXPECT and not ASSERT, because a fatal assertion cannot stand in a function that returns a
    // value.
    EXPECT_TRUE(ReadGeneralParameters(kUnit - 1, &work_, &v, &e));
    if (enables != nullptr) *enables = e;
    return v;
  }
  std::u16string Config(const char16_t* key) {
    return platform::IniStringU16(u"RTU 005", key, u"(none)", data_.File("rtu_config.ini"));
  }
  std::u16string RtuIni(const char16_t* key) { return platform::IniStringU16(u"RTU 005", key, u"(none)", RtuIniPath()); }

  RtuRecord work_{};
};

TEST_F(GeneralParametersTest, LoadsEveryValueFromItsStore) {
  WriteShiftedMapping();
  EditRecord(kUnit, [](RtuRecord& r) {
    std::strcpy(r.longitude, "-93.250000");  // offset 24906
    std::strcpy(r.latitude, "44.980000");    // offset 25162
    std::strcpy(r.frontPorchText, "250");
    std::strcpy(r.allCallRepeater, "007");
    std::strcpy(r.channel1IpAddress, "10.0.0.5:4001");
    // Hops are held as actual numbers and shown as virtual ones: "003" loads as "103" here, and
    // three blanks load as an empty text. The length 4 includes the terminator.
    std::memcpy(r.relayRoute1[0], "003", 4);
    std::memcpy(r.relayRoute1[1], "   ", 4);
    std::memcpy(r.relayRoute2[3], "012", 4);
    // A set bit switches a channel off: 0x02 disables channel 2 and leaves 1, 3 and 4 enabled.
    r.channelMask = 0x02;
    r.channelStates[2].flags = 0x05;
    std::strcpy(r.autoStatusReporting, "ENABLED");
    std::strcpy(r.acFailReporting, "DISABLED");
    r.optionBits = 0x05;
    r.firstPeer = 903;
  });
  // Points into the buffer that Load fills below, so the two offset checks test the record's
  // layout and not just its field names.
  const auto* bytes = reinterpret_cast<const char*>(&work_);
  ASSERT_TRUE(platform::WriteIniString(u"RTU 005", u"Name", u"North Tower \u00e9", RtuIniPath()));
  ASSERT_TRUE(platform::WriteIniString(u"RTU 005", u"IPAddress3", u"10.0.0.9:4001", RtuIniPath()));

  const GeneralParameterValues v = Load();
  EXPECT_EQ(std::string(bytes + 24906), "-93.250000");
  EXPECT_EQ(std::string(bytes + 25162), "44.980000");
  EXPECT_EQ(v.stationNumber, u"105");
  EXPECT_EQ(v.name, u"North Tower \u00e9");
  EXPECT_EQ(v.address, u"RTU 005 Address");  // the store's default
  EXPECT_EQ(v.ipAddress, (std::array<std::u16string, 4>{u"10.0.0.5:4001", u"", u"10.0.0.9:4001", u""}));
  EXPECT_EQ(v.longitude, u"-93.250000");
  EXPECT_EQ(v.latitude, u"44.980000");
  EXPECT_EQ(v.frontPorch, u"250");
  EXPECT_EQ(v.allCallRepeater, u"007");
  EXPECT_EQ(v.hops[0][0], u"103");
  EXPECT_EQ(v.hops[0][1], u"");
  EXPECT_EQ(v.hops[1][3], u"112");
  EXPECT_EQ(v.channelEnabled, (std::array<bool, 4>{true, false, true, true}));
  EXPECT_EQ(v.faultReporting, (std::array<bool, 4>{false, false, true, false}));
  EXPECT_TRUE(v.autoReporting);
  EXPECT_FALSE(v.powerReporting);
  EXPECT_TRUE(v.dtmfTwoWay);
  EXPECT_FALSE(v.charger);  // "KTW-5000" has no charger option
  EXPECT_TRUE(v.audioCurrent);
  EXPECT_EQ(v.primaryPeer, 903);
  EXPECT_FALSE(v.autoUpdate);  // no satellite channel
  EXPECT_EQ(v.communicationMode, CommunicationMode::kTwoWay);
}

TEST_F(GeneralParametersTest, RulesFollowTheUnitTypeAndChannels) {
  // Neighbouring rows show how finely the type is matched: "24vdc" takes away the charger, YDNT
  // has buss monitors but no line fault, YDNT-B has neither. The type also outweighs the channels:
  // modes 5 and 7 enable the address or the satellite ID on a KTW 3917, but neither on the
  // Orvalent unit.
  struct Case {
    const char* type;
    ChannelModes modes;
    bool radioOptions, twoWayNoSensors, charger, motorFuse, sdCard, lineFault, busses, audioCurrent, ip1, satellite,
        digitalVoice, inputOptions;
  } cases[] = {
      {"KTW 3917", {5, 0, 0, 0}, true, true, true, true, false, false, false, false, true, false, false, false},
      {"KTW 3917 24vdc", {7, 0, 0, 0}, true, true, false, true, false, false, false, false, false, true, false, false},
      {"DIV-800", {11, 12, 0, 0}, false, false, false, false, false, false, false, false, true, true, false, false},
      {"Orvalent-NX400", {5, 7, 0, 0}, false, false, false, false, true, false, false, true, false, false, true, true},
      {"LN300", {0, 0, 0, 0}, true, false, false, false, true, false, false, false, false, false, false, true},
      {"YD-4", {0, 0, 0, 0}, true, true, false, false, true, true, true, false, false, false, true, false},
      {"YDNT", {0, 0, 0, 0}, true, true, false, false, true, false, true, false, false, false, true, false},
      {"YDNT-B", {0, 0, 0, 0}, true, true, false, false, true, false, false, false, false, false, true, false},
      {"BASE-901", {0, 0, 0, 0}, true, false, false, false, false, false, false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    // The options start as the opposite of what a disabled control is forced to, so a rule that
    // does not act is noticed. For this reason audioCurrent starts false and the others true.
    GeneralParameterValues v;
    v.allCallRepeater = u"005";
    v.frontPorch = u"300";
    v.hops[0][0] = u"004";
    v.trunkingMode = v.localActivation = v.charger = v.motorFuse = v.sdCard = v.lineFault = true;
    v.batteryBussMonitor = v.chargerBussMonitor = true;
    v.audioCurrent = false;
    v.communicationMode = CommunicationMode::kTwoWayNoSensors;
    const GeneralParameterEnables e = ApplyGeneralParameterRules(c.type, c.modes, false, &v);
    EXPECT_EQ(e.radioOptions, c.radioOptions) << c.type;
    EXPECT_EQ(v.allCallRepeater, c.radioOptions ? u"005" : u"000") << c.type;
    EXPECT_EQ(v.frontPorch, c.radioOptions ? u"300" : u"0") << c.type;
    EXPECT_EQ(v.hops[0][0], c.radioOptions ? u"004" : u"") << c.type;
    EXPECT_EQ(v.trunkingMode && v.localActivation, c.radioOptions) << c.type;
    EXPECT_EQ(e.twoWayNoSensors, c.twoWayNoSensors) << c.type;
    EXPECT_EQ(v.communicationMode,
              c.twoWayNoSensors ? CommunicationMode::kTwoWayNoSensors : CommunicationMode::kTwoWay)
        << c.type;
    EXPECT_EQ(e.charger && v.charger, c.charger) << c.type;
    EXPECT_EQ(e.motorFuse && v.motorFuse, c.motorFuse) << c.type;
    EXPECT_EQ(e.sdCard && v.sdCard, c.sdCard) << c.type;
    EXPECT_EQ(e.lineFault && v.lineFault, c.lineFault) << c.type;
    EXPECT_EQ(e.bussMonitors && v.batteryBussMonitor && v.chargerBussMonitor, c.busses) << c.type;
    EXPECT_EQ(e.audioCurrent, c.audioCurrent) << c.type;
    EXPECT_EQ(v.audioCurrent, !c.audioCurrent) << c.type;  // a disabled box shows checked
    EXPECT_EQ(e.ipAddress[0], c.ip1) << c.type;
    EXPECT_EQ(e.satelliteTerminalId, c.satellite) << c.type;
    // Follows the channel mode alone, so the Orvalent row with mode 7 on channel 2 expects it
    // although its satellite ID is disabled. Channels 3 and 4 are 0 throughout the table.
    EXPECT_EQ(e.autoUpdate, c.modes[0] == 7 || c.modes[1] == 7) << c.type;
    EXPECT_EQ(e.digitalVoiceMenu, c.digitalVoice) << c.type;
    EXPECT_EQ(e.inputOptionsMenu, c.inputOptions) << c.type;
  }
  // The table expects this menu for a YD-4 with the same modes, so the client flag alone takes it
  // away.
  GeneralParameterValues v;
  EXPECT_FALSE(ApplyGeneralParameterRules("YD-4", {}, true, &v).digitalVoiceMenu);  // a client station
}

// Loading applies the rules, so saving an untouched load writes the forced values over the stored
// ones. A unit without the radio options thereby loses its repeater, front porch, hops and
// trunking mode on a plain save.
TEST_F(GeneralParametersTest, DisabledControlsAreStoredAsShown) {
  struct Case {
    const char* type;
    const char* allCall;
    const char* frontPorch;
    const char16_t* mode;
    bool radio;  // the radio options are enabled
  } cases[] = {{"DIV-800", "000", "0", u"0", false}, {"Orvalent-NX35", "000", "0", u"0", false},
               {"LN300", "010", "250", u"0", true}, {"KTW 3917", "010", "250", u"3", true}};
  for (const Case& c : cases) {
    SetType(c.type);
    EditRecord(kUnit, [](RtuRecord& r) {
      std::strcpy(r.allCallRepeater, "010");
      std::strcpy(r.frontPorchText, "250");
      std::memcpy(r.relayRoute1[0], "004", 4);
      std::strcpy(r.trunkingMode, "ENABLED");
    });
    // Set anew for each type, since the save before may have replaced it with "0". LN300 keeps its
    // repeater texts but does not offer this mode, so its 3 is stored as 0.
    ASSERT_TRUE(platform::WriteIniString(u"RTU 005", u"CommunicationMode", u"3", data_.File("rtu_config.ini")));
    ASSERT_TRUE(StoreGeneralParameters(kUnit - 1, Load(), &work_));
    const RtuRecord r = Record(kUnit);
    EXPECT_STREQ(r.allCallRepeater, c.allCall) << c.type;
    EXPECT_STREQ(r.frontPorchText, c.frontPorch) << c.type;
    EXPECT_STREQ(r.relayRoute1[0], c.radio ? "004" : "   ") << c.type;
    EXPECT_STREQ(r.trunkingMode, c.radio ? "ENABLED" : "DISABLED") << c.type;
    EXPECT_EQ(Config(u"CommunicationMode"), c.mode) << c.type;
  }
}

TEST_F(GeneralParametersTest, RepeaterHopsAreStoredAsActualNumbers) {
  WriteShiftedMapping();
  // Typed numbers are virtual: 105 is stored as 005 and 612 as 512, the last site of the mapping.
  // Leading digits are enough, as 107xyz shows, and a text that leads to no site becomes three
  // blanks.
  struct Case {
    const char16_t* typed;
    const char* stored;
  } cases[] = {{u"105", "005"}, {u"0", "   "}, {u"", "   "}, {u"050", "   "} /* no actual site shows 050 */,
               {u"abc", "   "}, {u"612", "512"}, {u"107xyz", "007"}};
  GeneralParameterValues v = Load();
  // Seven cases fill route 1 and the first three places of route 2; i = 5 goes to hops[1][1] and
  // is read back from relayRoute2[1].
  for (size_t i = 0; i < std::size(cases); ++i) v.hops[i / 4][i % 4] = cases[i].typed;
  v.hops[1][3] = u"110";
  ASSERT_TRUE(StoreGeneralParameters(kUnit - 1, v, &work_));
  const RtuRecord r = Record(kUnit);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const char* field = i < 4 ? r.relayRoute1[i] : r.relayRoute2[i - 4];
    EXPECT_STREQ(field, cases[i].stored) << i;
  }
  EXPECT_STREQ(r.relayRoute2[3], "010");
}

TEST_F(GeneralParametersTest, SaveStoresEveryValueAndKeepsTheRest) {
  SetType("YD-4");
  EditRecord(kUnit, [](RtuRecord& r) {
    // The mask is rebuilt on saving, 0xF0 becoming 0x02 with channel 2 off. Channel flags and
    // option bits keep their other bits instead: 0x03 gains 0x04 for fault reporting and becomes
    // 0x07, and 0x80000000 becomes 0x80000005.
    r.channelMask = 0xF0;
    for (auto& c : r.channelStates) c.flags = 0x03;
    r.optionBits = 0x80000000u;
    r.lithiumBatteryFlags = 0x02;
    r.firstPeer = 7;
  });
  GeneralParameterValues v = Load();
  // A decoder changes the record between the load and the save.
  EditRecord(kUnit, [](RtuRecord& r) { std::strcpy(r.batteryText, "Fail"); });
  v.name = u"South";
  // Over its limit: 300 characters come back as 254. The record texts are cut to their fields in
  // the same way, "123456" to "1234" and "0123" to "012".
  v.address = std::u16string(300, u'a');
  v.ipAddress = {u"1.2.3.4:5", u"2.2.2.2:1", u"", u"4.4.4.4:4"};
  v.channelEnabled = {true, false, true, true};
  v.faultReporting = {false, false, true, false};
  v.frontPorch = u"123456";
  v.allCallRepeater = u"0123";
  v.longitude = u"-93.1";
  v.latitude = u"44.9";
  v.satelliteTerminalId = u"SKY01";
  v.localActivation = v.autoReporting = v.trunkingMode = v.sdCard = v.lineFault = true;
  v.batteryBussMonitor = v.dtmfTwoWay = true;
  v.audioCurrent = false;
  v.primaryPeer = 905;  // no IP-routed channel: the peers stay
  // Counts how often a file is replaced by a rename, so 1 means that the name, the address and
  // three IP addresses went out in a single write.
  testing_support::RenameWatch watch(data_.path());
  ASSERT_TRUE(StoreGeneralParameters(kUnit - 1, v, &work_));
  EXPECT_EQ(watch.Count("rtu.ini"), 1);
  EXPECT_EQ(watch.Count("rtu_config.ini"), 0);  // nothing of it changed

  const RtuRecord r = Record(kUnit);
  // Survives because the save reads the record afresh; writing back the buffer from the load would
  // restore the old text.
  EXPECT_STREQ(r.batteryText, "Fail");
  EXPECT_EQ(r.channelMask, 0x02);
  EXPECT_EQ(r.channelStates[0].flags, 0x03);
  EXPECT_EQ(r.channelStates[2].flags, 0x07);
  EXPECT_STREQ(r.frontPorchText, "1234");
  EXPECT_STREQ(r.allCallRepeater, "012");
  EXPECT_STREQ(r.longitude, "-93.1");
  EXPECT_STREQ(r.latitude, "44.9");
  EXPECT_STREQ(r.channel1IpAddress, "1.2.3.4:5");
  EXPECT_STREQ(r.satelliteTerminalId, "SKY01");
  EXPECT_EQ(r.localActivationOnTones, 1u);
  EXPECT_STREQ(r.autoStatusReporting, "ENABLED");
  EXPECT_STREQ(r.acFailReporting, "DISABLED");
  EXPECT_STREQ(r.trunkingMode, "ENABLED");
  EXPECT_EQ(r.hasSdCard, 1);
  EXPECT_EQ(r.lineFaultReporting, 1);
  EXPECT_EQ(r.lithiumBatteryFlags, 0x03);
  EXPECT_EQ(r.optionBits, 0x80000005u);
  EXPECT_EQ(r.firstPeer, 7);
  EXPECT_EQ(RtuIni(u"Name"), u"South");
  EXPECT_EQ(RtuIni(u"Address"), std::u16string(254, u'a'));
  EXPECT_EQ(RtuIni(u"IPAddress2"), u"2.2.2.2:1");
  // An emptied address is stored as an empty key; a key left out would read "(none)".
  EXPECT_EQ(RtuIni(u"IPAddress3"), u"");
  EXPECT_EQ(RtuIni(u"IPAddress4"), u"4.4.4.4:4");
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(RtuIniPath(), bytes));
  EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE", 2));  // still UTF-16
  EXPECT_EQ(Calls("PublishRtuStatus"), (std::vector<std::string>{"PublishRtuStatus(5)"}));  // the position changed
  // Compared as a whole word: rtu_config.ini was not rewritten, so no mark for it may stand beside
  // this one.
  EXPECT_EQ(ClientChangeWord[9].load(), kChangedRtuIni);
}

TEST_F(GeneralParametersTest, OnlyAChangedModeOrPositionPublishesAndResetsTheMap) {
  // Mode 7 makes the automatic position update available. With these two modes the peers are
  // stored as well, whereas the test before has no IP-routed channel and keeps its old peer.
  SetChannel(0, 7);
  SetChannel(1, 15);
  EditRecord(kUnit, [](RtuRecord& r) {
    r.mapCode = 4;
    r.commState = 2;
    std::strcpy(r.latitude, "1.5");
  });
  EditRtuMapEntry(kUnit - 1, [](RtuMapEntry& e) { e.colourClass = 1; });
  GeneralParameterValues v = Load();
  EXPECT_TRUE(v.autoUpdate);  // "autoLatLong" reads "1" when missing
  // The first save changes the update flag and a peer. Neither counts as a new mode or position,
  // so the map code stays 4 and nothing is published.
  v.autoUpdate = false;
  v.primaryPeer = 904;
  ASSERT_TRUE(StoreGeneralParameters(kUnit - 1, v, &work_));
  EXPECT_TRUE(Calls("Publish").empty());
  EXPECT_EQ(Record(kUnit).mapCode, 4u);
  EXPECT_EQ(Record(kUnit).firstPeer, 904);
  EXPECT_EQ(Record(kUnit).secondPeer, 0);
  EXPECT_EQ(Config(u"autoLatLong"), u"0");
  EXPECT_EQ(Config(u"CommunicationMode"), u"(none)");

  // The second save differs in the mode alone. That is enough to clear the map code, the
  // communication state and the map colour and to publish RTU 5 once.
  v.communicationMode = CommunicationMode::kOneWay;
  testing_support::RenameWatch watch(data_.path());
  ASSERT_TRUE(StoreGeneralParameters(kUnit - 1, v, &work_));
  EXPECT_EQ(watch.Count("rtu_config.ini"), 1);
  EXPECT_EQ(Config(u"CommunicationMode"), u"2");
  EXPECT_EQ(Record(kUnit).mapCode, 0u);
  EXPECT_EQ(Record(kUnit).commState, 0);
  EXPECT_EQ(ReadRtuMapEntry(kUnit - 1).colourClass, 0);
  EXPECT_EQ(Calls("PublishRtuStatus"), (std::vector<std::string>{"PublishRtuStatus(5)"}));
  EXPECT_EQ(Load().communicationMode, CommunicationMode::kOneWay);
}

TEST_F(GeneralParametersTest, SaveTellsTheListAndTheClientStations) {
  std::vector<Received> list;
  OpenWindow(LinkWindow::kRtuList, &list);
  // A non-zero address makes slot 0 count as a client. Slot 1 has none, and its queue must stay
  // empty.
  LinkClientSlots[0].address = 0x0100007F;
  // A change already waiting for that client; RTU 5 goes in front of it, so the queue then reads
  // 5, 9.
  RtuChangeQueue[0][0] = 9;
  GeneralParameterValues v = Load();
  ASSERT_TRUE(StoreGeneralParameters(kUnit - 1, v, &work_));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].msg, static_cast<UINT>(WM_USER + 1));
  EXPECT_EQ(Calls("SelectRtuListRow"), (std::vector<std::string>{"SelectRtuListRow(4)"}));
  EXPECT_EQ(RtuChangeQueue[0][0], kUnit);
  EXPECT_EQ(RtuChangeQueue[0][1], 9u);
  EXPECT_EQ(RtuChangeQueue[1][0], 0u);
  EXPECT_TRUE(TakeLinkCommandRequests().empty());
}

TEST_F(GeneralParametersTest, AClientStationSendsTheRecordAndBothFiles) {
  IsClientStation = 1;
  // On a client station the record is loaded from and saved to this mirror, so the type is set
  // here and not through SetType.
  RtuMirror[kUnit - 1] = FreshRecord(kUnit);
  std::strcpy(RtuMirror[kUnit - 1].unitType, "KTW 3917");
  TakeLinkCommandRequests();
  GeneralParameterValues v = Load();
  EXPECT_NE(&work_, &RtuMirror[kUnit - 1]);
  v.charger = true;
  v.name = u"Client edit";
  ASSERT_TRUE(StoreGeneralParameters(kUnit - 1, v, &work_));
  EXPECT_EQ(RtuMirror[kUnit - 1].optionBits & 0x02, 0x02u);
  const auto requests = TakeLinkCommandRequests();
  std::vector<std::string> seen;
  for (const auto& r : requests) seen.push_back(std::to_string(r.command) + " " + r.argument);
  // The record's command comes first, then one command per ini file. rtu_config.ini is sent too,
  // although the edits concern just the name and the charger.
  EXPECT_EQ(seen, (std::vector<std::string>{"3 ", "56 rtu.ini", "56 rtu_config.ini"}));
  EXPECT_EQ(ClientChangeWord[0].load(), 0);
  EXPECT_EQ(RtuIni(u"Name"), u"Client edit");
}

TEST_F(GeneralParametersTest, NothingIsReadOrWrittenPastTheRtuCount) {
  GeneralParameterValues v;
  GeneralParameterEnables e;
  EXPECT_FALSE(ReadGeneralParameters(RtuCount, &work_, &v, &e));
  testing_support::RenameWatch watch(data_.path());
  EXPECT_FALSE(StoreGeneralParameters(RtuCount, v, &work_));
  EXPECT_EQ(watch.Count("rtu.ini"), 0);
  EXPECT_EQ(ClientChangeWord[0].load(), 0);
}

TEST_F(GeneralParametersTest, PeerListsAndStepping) {
  // The number 0 in the third place ends the list, so station 950 behind it is left out. One empty
  // item and two stations make 3.
  base_->remoteStations[0] = {901, 0, u"Alpha", {}};
  base_->remoteStations[1] = {7, 0, u"Seven", {}};
  base_->remoteStations[2].stationNumber = 0;
  base_->remoteStations[3] = {950, 0, u"After the end", {}};
  const auto items = PeerStationItems(*base_);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].stationNumber, 0);
  EXPECT_EQ(items[0].text, u"");
  EXPECT_EQ(items[1].text, u"901 - Alpha");
  EXPECT_EQ(items[2].text, u"007 - Seven");

  // Positions count from 0: 299 is RTU 300, the first group address, and moves on to 316, which is
  // RTU 317. On the way down 315 moves to 298, which is RTU 299. Positions inside the range, such
  // as 300, come back unchanged, because the two ends do the jumping.
  struct Step {
    int32_t position;
    bool extended;
    int32_t shown;
  } steps[] = {{299, false, 316}, {315, false, 298}, {299, true, 299}, {315, true, 315}, {300, false, 300}};
  for (const Step& s : steps) EXPECT_EQ(GeneralParametersStepPosition(s.position, s.extended), s.shown) << s.position;

  SetChannel(1, 5);
  const auto headings = ChannelHeadings(StationChannelModes());
  EXPECT_EQ(headings[0], u"");
  EXPECT_FALSE(headings[1].empty());
}

}  // namespace
