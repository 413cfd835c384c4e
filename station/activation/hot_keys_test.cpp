/*
 * Checks the hot-key logic on a test station with a data folder of its own: the look read from
 * ActivationMenu.ini, the rights, storing, pressing and Cancel All. The fixture starts each of its
 * tests with a Global Administrator, cleared change words and an empty system log. Tests fill
 * HotKeyTable, save the settings where an activation is to run, and script the operator's answer
 * before the press. They then judge the outcome by its traces: frames, recorded calls,
 * link-command requests, messages shown and log records.
 */
#include "station/activation/hot_keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/activation/activation_test_station.h"
#include "station/activation/function_codes.h"
#include "station/core/record_files.h"
#include "station/core/system_log_record.h"
#include "tests/support/link_command_recorder.h"

namespace activation_test {
namespace {

// The texts of the system log's records.
std::vector<std::u16string> LoggedTexts(const std::string& path) {
  std::string bytes;
  std::vector<std::u16string> texts;
  // An unreadable log gives the same empty list as a log without records, which is why SetUp
  // asserts that the file was created.
  if (!platform::ReadWholeFile(path, bytes)) return texts;
  // Steps by whole records, so an incomplete one at the end is not copied.
  for (size_t at = 0; at + kSystemLogRecordSize <= bytes.size(); at += kSystemLogRecordSize) {
    SystemLogRecord rec;
    std::memcpy(&rec, bytes.data() + at, sizeof rec);
    texts.push_back(platform::FieldTextU16(rec.text, 50));
  }
  return texts;
}

class HotKeysTest : public ActivationStation {
 protected:
  void SetUp() override {
    ActivationStation::SetUp();
    // Gives the tests every hot key; a test about rights clears this again or uses a user of its
    // own.
    CurrentUser.rights[kUserGlobalAdministrator] = 1;
    // The words are shared by the whole process, so marks left by an earlier test would pass for
    // marks of this one.
    for (auto& word : ClientChangeWord) word.store(0);
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("alarmlog.dat"), ""));
  }
  // Sets one key of the [Screen1] section. A failed ASSERT in here leaves only this helper, and
  // the calling test runs on.
  void Screen(const char16_t* key, const char16_t* value) {
    const std::string path = data_.File(kActivationMenuFileName);
    if (!platform::FileExists(path)) {
      // The two bytes are the little-endian byte order mark. Later calls find the file and only
      // add their keys.
      ASSERT_TRUE(platform::WriteFileAtomic(path, std::string("\xFF\xFE", 2)));  // UTF-16, as the file is
    }
    ASSERT_TRUE(platform::WriteIniString(kHotKeyScreenSection, key, value, path));
  }
  std::vector<std::u16string> Logged() { return LoggedTexts(data_.File("alarmlog.dat")); }
};

TEST(ButtonColourNamesTest, NamesMatchExactlyAndTheCaptionColourFollowsTheFace) {
  struct Case {
    const char16_t* name;
    std::optional<ButtonColour> colour;
    ButtonColour text;
  };
  const Case cases[] = {
      {u"_YELLOW", MakeButtonColour(255, 255, 0), MakeButtonColour(1, 1, 1)},
      {u"_DKYELLOW", MakeButtonColour(220, 220, 0), MakeButtonColour(1, 1, 1)},
      {u"_ORANGE", MakeButtonColour(255, 131, 6), MakeButtonColour(255, 255, 0)},
      {u"_CLOUDBLUE", MakeButtonColour(128, 184, 223), MakeButtonColour(255, 255, 0)},
      {u"_DEFAULT", MakeButtonColour(0, 0, 0), MakeButtonColour(255, 255, 0)},
      {u"_yellow", std::nullopt, MakeButtonColour(255, 255, 0)},  // case counts
      {u"YELLOW", std::nullopt, MakeButtonColour(255, 255, 0)},
      {u"", std::nullopt, MakeButtonColour(255, 255, 0)},
  };
  // Names without a colour must still give a yellow caption. Where there is a colour, the rule by
  // face is asked too and has to give the same answer as the rule by name.
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::U16ToUtf8(c.name));
    EXPECT_EQ(LookUpButtonColour(c.name), c.colour);
    EXPECT_EQ(HotKeyTextColourForName(c.name), c.text);
    if (c.colour) EXPECT_EQ(HotKeyTextColourForFace(*c.colour), c.text);
  }
  EXPECT_EQ(ButtonColourNames.size(), 21u);
  EXPECT_EQ(HotKeyTextColourForFace(0), MakeButtonColour(255, 255, 0));  // black at first: yellow text
}

TEST_F(HotKeysTest, OnlyHotKeyOnesTemplateCarriesOverToHotKeys31To50) {
  Screen(u"ButtonTemplate1", u"blue.3bt");
  Screen(u"ButtonColor5", u"_YELLOW");
  Screen(u"ButtonColor6", u"Purple");
  Screen(u"Group2", u"West");
  Screen(u"BackgroundColor", u"_DKBLUE");
  const HotKeyScreen screen = ReadHotKeyScreen();
  // The file names a template for hot key 1 only, so any other key that has one must have
  // inherited it.
  for (uint32_t n = 1; n <= kHotKeyCount; ++n) {
    const bool skinned = n == 1 || n >= 31;
    EXPECT_EQ(screen.keys[n - 1].templateFile, skinned ? u"blue.3bt" : u"") << n;
  }
  EXPECT_EQ(screen.keys[4].colour, MakeButtonColour(255, 255, 0));
  EXPECT_EQ(screen.keys[4].textColour, MakeButtonColour(1, 1, 1));
  // "Purple" is in the file but not in the table: the key gets no colour, and the default name
  // does not step in. Hot key 7, checked next, has no entry at all and does get the default.
  EXPECT_EQ(screen.keys[5].colour, std::nullopt);
  EXPECT_EQ(screen.keys[6].colourName, u"_DKCYAN");  // the default name
  EXPECT_EQ(screen.groupCaptions[0], u"Group1");     // the key's own name
  EXPECT_EQ(screen.groupCaptions[1], u"West");
  EXPECT_EQ(screen.normalColour, MakeButtonColour(0, 0, 128));
  EXPECT_EQ(screen.programColour, MakeButtonColour(128, 0, 0));  // "_DKRED" by default
}

TEST_F(HotKeysTest, HotKeyRightsComeFromTheirBytesAndBitsOrGlobalAdministrator) {
  UserRecord user{};
  SetHotKeyRight(user, 1, true);
  SetHotKeyRight(user, 3, true);
  SetHotKeyRight(user, 33, true);
  struct Case {
    uint32_t key;
    bool allowed;
  };
  // Rights 1 and 3 are bytes and 33 is a bit, so 31 and 50 show that one bit does not open its
  // neighbours. 0 and 51 lie just outside the range.
  for (const Case& c : {Case{1, true}, Case{2, false}, Case{3, true}, Case{4, false}, Case{30, false},
                        Case{31, false}, Case{33, true}, Case{50, false}, Case{0, false}, Case{51, false}}) {
    EXPECT_EQ(HotKeyAllowed(user, c.key), c.allowed) << c.key;
  }
  user.rights[kUserGlobalAdministrator] = 1;
  for (uint32_t n = 1; n <= kHotKeyCount; ++n) EXPECT_TRUE(HotKeyAllowed(user, n)) << n;
}

TEST_F(HotKeysTest, AStoreOfEachKindWritesTheFileMarksItAndPublishes) {
  struct Case {
    const char16_t* stored;
    const char16_t* edited;
    uint32_t kind;
  };
  const Case cases[] = {{u"", u"Fire", kHotKeyAdded}, {u"Fire", u"Flood", kHotKeyChanged}, {u"Flood", u"", kHotKeyDeleted}};
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::U16ToUtf8(c.edited));
    // Sets the name in memory only; it is what StoreHotKey compares the edited name with to find
    // the kind.
    SetActivationName(HotKeyTable[6], c.stored);
    ActivationRecord edited = Record(1, kDestinationRtu, 1, c.edited);
    edited.hotKey = 7;
    // Cleared in each round, so the mark checked below was set by this store and not by the one
    // before.
    for (auto& word : ClientChangeWord) word.store(0);
    ForgetCalls();
    EXPECT_EQ(StoreHotKey(nullptr, 7, edited), c.kind);
    EXPECT_EQ(ActivationName(HotKeyTable[6]), c.edited);
    // Loading replaces the table with the file's contents, so the next check proves what was
    // written, not what was still in memory.
    ASSERT_TRUE(LoadHotKeyTable());
    EXPECT_EQ(ActivationName(HotKeyTable[6]), c.edited);
    EXPECT_EQ(platform::FileSize(data_.File("hotkey.dat")), static_cast<int64_t>(kHotKeyFileSize));
    // The mask leaves other bits of the word out of the check.
    EXPECT_EQ(ClientChangeWord[3].load() & kChangedHotKeys, kChangedHotKeys);
    // Comparing the whole list also proves that the change was published just once.
    EXPECT_EQ(Calls("PublishHotkeyChange"),
              std::vector<std::string>{"PublishHotkeyChange(" + platform::U16ToUtf8(c.edited) + "," +
                                       std::to_string(c.kind) + ")"});
    EXPECT_TRUE(TakeLinkCommandRequests().empty());
  }
}

TEST_F(HotKeysTest, AClientStationSendsTheFileToItsServerInsteadOfPublishing) {
  IsClientStation = 1;
  // Hot key 2 has no stored name yet, so the kind is added.
  EXPECT_EQ(StoreHotKey(nullptr, 2, Record(1, kDestinationRtu, 1, u"Fire")), kHotKeyAdded);
  const auto sent = TakeLinkCommandRequests();
  ASSERT_EQ(sent.size(), 1u);
  // The number is written out, so a changed value of kLinkSendFile would be noticed here.
  EXPECT_EQ(sent[0].command, 56);
  EXPECT_EQ(sent[0].argument, "hotkey.dat");
  EXPECT_TRUE(Calls("PublishHotkeyChange").empty());
  EXPECT_EQ(ClientChangeWord[0].load(), 0);
}

// A save that cannot be written says so and changes nothing else: the key
// keeps its old record, the file its bytes, and nothing is sent or marked.
TEST_F(HotKeysTest, AFailedSaveKeepsTheOldKeyAndTellsNobody) {
  SetActivationName(HotKeyTable[6], u"Fire");
  // Puts a good file with "Fire" on disk first; its bytes are the measure for the failed save.
  ASSERT_TRUE(WriteHotKeyTable());
  std::string before;
  ASSERT_TRUE(platform::ReadWholeFile(data_.File("hotkey.dat"), before));
  struct Case {
    const char* what;
    bool client;
  };
  for (const Case& c : {Case{"server", false}, Case{"client", true}}) {
    SCOPED_TRACE(c.what);
    IsClientStation = c.client ? 1 : 0;
    namespace fs = std::filesystem;
    // A data folder that refuses the write: read-only, or (as root, who may
    // write anyway) a folder in the place of the temporary file.
    fs::permissions(data_.path(), fs::perms::owner_read | fs::perms::owner_exec);
    // Tries whether the permissions really stop a write. If the probe succeeds, they do not bind
    // this user and the save has to be blocked in another way.
    const bool writable = platform::WriteFileAtomic(data_.File("probe"), "x");
    if (writable) {
      fs::permissions(data_.path(), fs::perms::owner_all);
      platform::DeleteFile(data_.File("probe"));
      ASSERT_TRUE(platform::DeleteFile(data_.File("hotkey.dat")));
      ASSERT_TRUE(platform::CreateFolder(data_.File("hotkey.dat")));
      // With something inside it, the folder at the path of hotkey.dat cannot simply be replaced
      // by a file.
      ASSERT_TRUE(platform::WriteFileAtomic(data_.File("hotkey.dat") + "/x", "x"));
    }
    // The count before the call lets the test demand exactly one message for this round.
    const size_t asked = ui_.Questions().size();
    EXPECT_EQ(StoreHotKey(nullptr, 7, Record(1, kDestinationRtu, 1, u"Flood")), 0u);
    ASSERT_EQ(ui_.Questions().size(), asked + 1);
    EXPECT_EQ(ui_.Questions().back().text, u"Error writing file");
    // The new name was in the table while the write was tried, so this proves that the old record
    // was put back.
    EXPECT_EQ(ActivationName(HotKeyTable[6]), u"Fire");
    EXPECT_TRUE(Calls("PublishHotkeyChange").empty());
    EXPECT_TRUE(TakeLinkCommandRequests().empty());
    EXPECT_EQ(ClientChangeWord[0].load(), 0);
    // Must come before the repairs below, which need a folder that can be written.
    fs::permissions(data_.path(), fs::perms::owner_all);
    // Here the test itself removed the file, so there are no bytes to compare; the saved ones are
    // written back for the next round.
    if (writable) {
      fs::remove_all(data_.File("hotkey.dat"));
      ASSERT_TRUE(platform::WriteFileAtomic(data_.File("hotkey.dat"), before));
    } else {
      std::string after;
      ASSERT_TRUE(platform::ReadWholeFile(data_.File("hotkey.dat"), after));
      // EXPECT_TRUE keeps the binary contents out of the failure message.
      EXPECT_TRUE(after == before);
    }
  }
}

TEST_F(HotKeysTest, APressRunsTheRecordAndLogsTheKeyUnlessInDemoMode) {
  HotKeyTable[6] = Record(1, kDestinationRtu, 3, u"Fire");
  HotKeyTable[6].hotKey = 7;
  SaveSettings();
  // Answers the activation's confirmation with OK; without that the press would not be carried
  // out.
  ui_.SetDefault(testing_support::ScriptedUi::Answer::Button(IDOK));
  const HotKeyPress press = PressHotKey(shownWindow_, 7);
  // 2 seconds is the shortest duration MapFunctionCode gives.
  EXPECT_EQ(press.blinkSeconds, 2u);
  EXPECT_EQ(press.status, u"Activating Fire");
  EXPECT_EQ(Frames().size(), 1u);
  const auto logged = Logged();
  // Searches the list, because the activation may write log records of its own.
  EXPECT_NE(std::find(logged.begin(), logged.end(), u"Hotkey-7: Fire"), logged.end());

  SetDemoMode(true);
  const size_t before = Logged().size();
  EXPECT_EQ(PressHotKey(shownWindow_, 7).blinkSeconds, 0u);  // Demo Mode: nothing is carried out
  EXPECT_EQ(Logged().size(), before);
}

TEST_F(HotKeysTest, AKeyWithAZoneAboveSixteenIsRefusedWithoutDynamicZoning) {
  // Live PA is run as well, because the zone check has to come before the branch that opens its
  // window.
  for (const uint8_t function : {uint8_t{1}, kCodeLivePa}) {
    HotKeyTable[6] = Record(function, kDestinationRtu, 3, u"Fire");
    // 17 is the first zone above the limit of 16. The valid RTU 3 in the same record must not save
    // the key.
    AddDestination(HotKeyTable[6], kDestinationZoneA, 17);
    SaveSettings();
    ui_.SetDefault(testing_support::ScriptedUi::Answer::Button(IDOK));
    const size_t asked = ui_.Questions().size();
    const HotKeyPress press = PressHotKey(shownWindow_, 7);
    EXPECT_EQ(press.blinkSeconds, 0u);
    EXPECT_TRUE(press.status.empty());
    ASSERT_EQ(ui_.Questions().size(), asked + 1) << int(function);  // the refusal, no confirmation
    EXPECT_EQ(ui_.Questions().back().text, u"Invalid Zone Number");
    EXPECT_EQ(ui_.Questions().back().caption, u"Error");
    EXPECT_EQ(Count(), 0u);
    EXPECT_TRUE(Calls("OpenPublicAddressDialog").empty());
    EXPECT_TRUE(Logged().empty());
  }
  // Under Dynamic Zoning zone 17 is one of the station's zones.
  HotKeyTable[6] = Record(1, kDestinationRtu, 3, u"Fire");
  AddDestination(HotKeyTable[6], kDestinationZoneA, 17);
  base_->dynamicZoning = 1;
  SaveSettings();
  EXPECT_EQ(PressHotKey(shownWindow_, 7).blinkSeconds, 2u);
  std::vector<uint32_t> destinations;
  for (const Frame& f : Frames()) destinations.push_back(f.destination);
  // RTU 3 is addressed as 3 and zone 17 as 317, which is 300 + 17.
  EXPECT_EQ(destinations, (std::vector<uint32_t>{3, 317}));
}

TEST_F(HotKeysTest, AnUnnamedKeyOrAKeyWithoutTheRightDoesNothing) {
  SaveSettings();
  EXPECT_EQ(PressHotKey(shownWindow_, 3).blinkSeconds, 0u);  // refused by the activation: no name
  // Index 3 is hot key 4, the one pressed below.
  HotKeyTable[3] = Record(1, kDestinationRtu, 3, u"Fire");
  CurrentUser.rights[kUserGlobalAdministrator] = 0;
  // With OK as the standing answer, only the missing right can stop this press.
  ui_.SetDefault(testing_support::ScriptedUi::Answer::Button(IDOK));
  EXPECT_EQ(PressHotKey(shownWindow_, 4).blinkSeconds, 0u);
  EXPECT_EQ(Count(), 0u);
  EXPECT_TRUE(Logged().empty());
}

TEST_F(HotKeysTest, LivePaOpensThePublicAddressWindowOnAServerAndIsRefusedOnAClient) {
  HotKeyTable[0] = Record(58, kDestinationRtu, 3, u"Announce");
  // The window opens, yet the result is 0: Live PA returns before ActivateRecord, so no duration
  // is given.
  EXPECT_EQ(PressHotKey(shownWindow_, 1).blinkSeconds, 0u);
  EXPECT_EQ(Calls("OpenPublicAddressDialog"), std::vector<std::string>{"OpenPublicAddressDialog(Announce)"});
  IsClientStation = 1;
  EXPECT_EQ(PressHotKey(shownWindow_, 1).blinkSeconds, 0u);
  ASSERT_FALSE(ui_.Questions().empty());
  EXPECT_EQ(ui_.Questions().back().text, u"Live PA not available from clients");
  // Still the one call from the server station's press; the refusal added none.
  EXPECT_EQ(Calls("OpenPublicAddressDialog").size(), 1u);
  EXPECT_TRUE(TakeLinkCommandRequests().empty());  // nothing goes to the server station
  EXPECT_EQ(Count(), 0u);
}

TEST_F(HotKeysTest, CancelAllSwitchesTheRelaysOffOnlyWhenTheCancelWentOut) {
  SaveSettings();
  // The operator declines, so the result is 0 and the relays must stay as they are.
  ui_.Queue(testing_support::ScriptedUi::Answer::Button(IDCANCEL));
  EXPECT_EQ(CancelAllFromHotKeys(shownWindow_), 0u);
  EXPECT_TRUE(Calls("DriveHotkeyRelays(-1)").empty());
  ui_.Queue(testing_support::ScriptedUi::Answer::Button(IDOK));
  // 5 is the duration in seconds of the Cancel code, handed through from ActivateFunctionOnRtu.
  EXPECT_EQ(CancelAllFromHotKeys(shownWindow_), 5u);
  EXPECT_EQ(Calls("DriveHotkeyRelays(-1)").size(), 1u);
  ASSERT_EQ(Frames().size(), 1u);
  // Record code 53 is sent as 253, and 300 is the group address that reaches all RTUs.
  EXPECT_EQ(Frames()[0].function, 253);
  EXPECT_EQ(Frames()[0].destination, 300u);
}

TEST_F(HotKeysTest, OtherFamiliesAreUnitsThatAreNeitherKtwNorWhelen) {
  EXPECT_FALSE(HasOtherRtuFamilies());  // every unit is a KTW-5000
  // "Whelen" stands in the middle here, so a test of the beginning alone would fail. The space
  // after \xAE also ends the hex escape.
  SetUnitType(5, "YLT Whelen\xAE Rot");
  EXPECT_FALSE(HasOtherRtuFamilies());
  // Unit 9 comes after the accepted unit 5, so the search has to go on past units that match.
  SetUnitType(9, "Orvalent-NX400");
  EXPECT_TRUE(HasOtherRtuFamilies());
}

}  // namespace
}  // namespace activation_test
