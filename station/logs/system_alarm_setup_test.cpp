/*
 * Drives the setup form for system alarms against real record files and checks what a load shows
 * and what a save leaves behind. A typical case installs definitions, loads one into a form, edits
 * the form, saves it, then reads the raw record back and looks at the published notices and the
 * questions put to the user. The station's settings are globals, so a case sets those it depends
 * on before it loads. Form numbers start at 1 and record indexes at 0, so alarm 3 is record 2.
 */
#include "station/logs/system_alarm_setup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "station/core/rtu_ini.h"
#include "station/logs/io_board_test_table.h"
#include "station/logs/system_alarm_test_fixture.h"
#include "tests/support/scripted_ui.h"

using ::testing::HasSubstr;

namespace {

class SystemAlarmSetupTest : public SystemAlarmTest {
 protected:
  void SetUp() override {
    SystemAlarmTest::SetUp();
    // This option is a global that one case turns on; clearing it here and in TearDown keeps it
    // from leaking into other tests.
    IoBoardSelfMonitoringOption = false;
    // The two bytes are the UTF-16 little-endian byte order mark, so rtu.ini starts as empty
    // Unicode text. A failed ASSERT in SetUp keeps the test body from running.
    ASSERT_TRUE(platform::WriteFileAtomic(DataFile("rtu.ini"), std::string("\xFF\xFE", 2)));
  }
  void TearDown() override {
    IoBoardSelfMonitoringOption = false;
    SystemAlarmTest::TearDown();
  }
  // Reads the record straight from the definitions file, bypassing the form code, so a wrong save
  // cannot be hidden by a matching wrong load. The index counts from 0.
  std::unique_ptr<SystemAlarmDefinition> Stored(uint32_t index) const {
    auto def = std::make_unique<SystemAlarmDefinition>();
    EXPECT_TRUE(ReadAlarmRecord(SystemAlarmDefinitionsPath(), index, def.get(), kSystemAlarmDefinitionSize));
    return def;
  }
  SystemAlarmForm Loaded(uint32_t number) const {
    SystemAlarmForm form;
    EXPECT_EQ(LoadSystemAlarmForm(number, form), 0);
    return form;
  }
  static size_t ItemIndex(FilterWord word, uint32_t bit) {
    const auto items = SystemAlarmFilterItems();
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].word == word && items[i].bit == bit) return i;
    }
    return SIZE_MAX;
  }

  // Questions add up over a whole test, so a case that counts them compares with the number taken
  // before its save.
  testing_support::ScriptedUi ui_;
};

TEST_F(SystemAlarmSetupTest, TheFilterHas97ItemsEachSettingItsOwnBit) {
  // Function 8 sits at index 7. Its item is expected at 44 + 7 = 51 with the text "Activation
  // Flood", without the leading number and the part after the hyphen.
  platform::CopyU16(settings_->functionNames[7], 512, u"08 Flood-Long");
  const auto items = SystemAlarmFilterItems();
  ASSERT_EQ(items.size(), kSystemAlarmFilterItems);
  // The set drops duplicate pairs, so it has as many entries as the list only if no two items
  // share both word and bit.
  std::set<std::pair<FilterWord, uint32_t>> bits;
  for (const auto& item : items) bits.insert({item.word, item.bit});
  EXPECT_EQ(bits.size(), items.size());
  struct Case {
    size_t index;
    const char16_t* text;
    FilterWord word;
    // A mask for the fault and condition words, but a plain index for kActivation: 7 there means
    // activationFlags[7], not bits 0 to 2.
    uint32_t bit;
  };
  // The rows sit where the numbering jumps: inputs 1 to 6 use bits 16 to 21 of the first fault
  // word, input 7 goes on at bit 27, and input 12 starts again at bit 0 of the second word.
  const Case cases[] = {
      {0, u"Power", FilterWord::kFaults, kFaultPower},
      {2, u"Battery", FilterWord::kFaults, kFaultBattery},
      {7, u"Power Up", FilterWord::kFaults, kFaultPowerUp},
      {15, u"Channel Comm Fail", FilterWord::kFaults2, kFault2ChannelCommFail},
      {18, u"Watchdog", FilterWord::kConditions, kConditionWatchdog},
      {22, u"VarnettIP", FilterWord::kConditions, kConditionIpServer},
      {26, u"Input 1", FilterWord::kFaults, 1u << 16},
      {30, u"Input 5 / Rear Input", FilterWord::kFaults, 1u << 20},
      {31, u"Input 6 / Alert Button", FilterWord::kFaults, 1u << 21},
      {32, u"Input 7", FilterWord::kFaults, 1u << 27},
      {37, u"Input 12", FilterWord::kFaults2, 1u << 0},
      {41, u"Input 16", FilterWord::kFaults2, 1u << 4},
      {42, u"IOBoard", FilterWord::kConditions, kConditionIoBoard},
      {43, u"Built In Test", FilterWord::kFaults, kFaultBuiltInTest},
      {51, u"Activation Flood", FilterWord::kActivation, 7},
      {94, u"Activation Master Reset", FilterWord::kConditions, kConditionMasterReset},
      {96, u"Activation Cancel", FilterWord::kConditions, kConditionCancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(items[c.index].text, c.text);
    EXPECT_EQ(items[c.index].word, c.word);
    EXPECT_EQ(items[c.index].bit, c.bit);
  }
  // The item's text follows this setting at the time of the call, so the list has to be fetched
  // again to see the change.
  settings_->ipServerKind = 1;
  EXPECT_EQ(SystemAlarmFilterItems()[22].text, u"Plexnote");
}

TEST_F(SystemAlarmSetupTest, SiteColoursFollowTheUnitType) {
  // The empty type has an expected colour too, the same as "Dunmeric DV". The byte 0xAE is a
  // single non-ASCII character inside a type name.
  const std::pair<const char*, uint32_t> cases[] = {
      {"Orvalent-NX", 0x000000}, {"KTW Repeater", 0x0000FF}, {"KTW 3917", 0x06BE50}, {"YLT Whelen\xAE Rot", 0x06BE50},
      {"BASE-905", 0x000000},    {"Dunmeric DV", 0xFF0000},  {"", 0xFF0000},         {"DIV-800", 0x000000},
  };
  for (const auto& [type, colour] : cases) EXPECT_EQ(SiteEntryColour(type), colour) << type;
}

TEST_F(SystemAlarmSetupTest, TheSourceListSkipsTheGroupAddressesUnlessTheNumberingIsExtended) {
  RtuCount = 320;
  WriteRtus(320, {{5, "KTW Repeater"}});
  WriteMapping({{5, "105"}});
  SetRtuName(5, u"Hill");
  auto sites = SystemAlarmSourceSites();
  ASSERT_EQ(sites.size(), 303u);
  // RTU 5 stays at index 4, in order of its actual number, although the text shows its mapped
  // number 105.
  EXPECT_EQ(sites[4].text, u"105  Hill,  KTW Repeater");
  EXPECT_EQ(sites[4].colour, 0x0000FFu);
  EXPECT_EQ(sites[6].text, u"007  RTU 007 Name,  KTW 3917");
  // Index 298 holds 299 and index 299 holds 317, so the 17 numbers 300 to 316 are left out: 320 -
  // 17 = 303.
  EXPECT_EQ(sites[298].text.substr(0, 3), u"299");
  EXPECT_EQ(sites[299].text.substr(0, 3), u"317");
  // With the base at 800 the group addresses lie above the 320 RTUs, and none is skipped.
  GroupAddressBase = 800;
  sites = SystemAlarmSourceSites();
  EXPECT_EQ(sites.size(), 320u);
}

TEST_F(SystemAlarmSetupTest, LoadShowsTheDefinition) {
  RtuCount = 20;
  WriteRtus(20, {{3, "Orvalent-NX"}});
  WriteMapping({{3, "103"}});
  auto def = Definition(u"Flood watch");
  def->faultMask = kFaultPower | kFaultBattery;
  def->conditionMask = kConditionWatchdog;
  def->activationFlags[7] = 1;
  // More than the 20 RTUs of this station, to show that a load limits the value.
  def->siteThreshold = 50;
  def->ampFailPercent = 40;
  def->resetMinutes = 15;
  // This value does not reach the form: the load is expected to give priority 0 for it.
  def->priority = 12;
  def->options = kOptionAudible | kOptionStatusBar | OptionRelay(0) | OptionRelay(7);
  Select(*def, {3, 9});
  Install({def.get()});

  const SystemAlarmForm form = Loaded(1);
  EXPECT_EQ(form.name, u"Flood watch");
  EXPECT_TRUE(form.filter[0]);
  EXPECT_TRUE(form.filter[2]);
  EXPECT_FALSE(form.filter[1]);
  EXPECT_TRUE(form.filter[18]);
  EXPECT_TRUE(form.filter[44 + 7]);
  // Two faults, one condition and one activation make four; the count catches any item ticked by
  // mistake.
  EXPECT_EQ(std::count(form.filter.begin(), form.filter.end(), true), 4);
  EXPECT_EQ(form.threshold, u"20");  // shown as the RTU count
  EXPECT_EQ(form.percent, u"40");
  EXPECT_EQ(form.resetMode, SystemAlarmResetMode::kTimed);
  EXPECT_EQ(form.minutes, u"15");
  EXPECT_EQ(form.priority, 0u);
  EXPECT_TRUE(form.audible);
  EXPECT_TRUE(form.statusBar);
  EXPECT_FALSE(form.outOfService);
  EXPECT_TRUE(form.relays[0]);
  EXPECT_TRUE(form.relays[7]);
  EXPECT_TRUE(form.relay8Offered);
  ASSERT_EQ(form.selected.size(), 2u);
  EXPECT_EQ(form.selected[0].text, u"103  RTU 003 Name,  Orvalent-NX");
  EXPECT_EQ(form.selected[0].colour, 0u);

  // The board's supervision owns relay 8: not offered, and a save drops it.
  IoBoardSelfMonitoringOption = true;
  SystemAlarmForm supervised = Loaded(1);
  EXPECT_FALSE(supervised.relay8Offered);
  EXPECT_FALSE(supervised.relays[7]);
  supervised.relays[7] = true;  // as a stale check box would hold
  // The form was loaded with threshold 20, but only two RTUs are selected, and a save refuses a
  // threshold above the number selected.
  supervised.threshold = u"2";
  ASSERT_EQ(SaveSystemAlarmForm(nullptr, 1, supervised), 0);
  // The mask leaves just the bits of relays 1 and 8; relay 1 must survive while relay 8 is gone,
  // although the form had it ticked.
  EXPECT_EQ(Stored(0)->options & (OptionRelay(0) | OptionRelay(7)), OptionRelay(0));

  // Number 0 is the blank form.
  const SystemAlarmForm blank = Loaded(0);
  EXPECT_TRUE(blank.name.empty());
  EXPECT_EQ(blank.resetMode, SystemAlarmResetMode::kManual);
  EXPECT_TRUE(blank.selected.empty());
  SystemAlarmForm none;
  // One definition is installed, so number 2 does not exist, which is result 2.
  EXPECT_EQ(LoadSystemAlarmForm(2, none), 2);
}

// Each edit of alarm 3 publishes one change of its own code.
TEST_F(SystemAlarmSetupTest, SavesPublishOneChangeOfTheRightCode) {
  auto a = Definition(u"One"), b = Definition(u"Two"), c = Definition(u"Three");
  Install({a.get(), b.get(), c.get()});
  // Empties the recorded notices, so that the checks below count only what the saves publish.
  TakeNoticeCalls();
  const std::string before = Contents(SystemAlarmDefinitionsPath());
  SystemAlarmForm form = Loaded(3);
  ASSERT_EQ(SaveSystemAlarmForm(nullptr, 3, form), 0);
  EXPECT_TRUE(TakeNoticeCalls().publishes.empty());
  EXPECT_EQ(Contents(SystemAlarmDefinitionsPath()), before);  // unchanged: nothing written

  struct Step {
    const char* what;
    void (*edit)(SystemAlarmForm&);
    uint32_t change;
    bool newEventId;
  };
  // The steps build on each other: "back in service" is a change only because the step before took
  // the alarm out. Only that return gives the alarm a new event id.
  const Step steps[] = {
      {"renamed", [](SystemAlarmForm& f) { f.name = u"Three renamed"; }, 2, false},
      {"out of service", [](SystemAlarmForm& f) { f.outOfService = true; }, 3, false},
      {"back in service", [](SystemAlarmForm& f) { f.outOfService = false; }, 1, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // Has to be read before the save, which may replace the id in the file.
    const std::string id = platform::FieldText(Stored(2)->eventId, 40);
    form = Loaded(3);
    s.edit(form);
    ASSERT_EQ(SaveSystemAlarmForm(nullptr, 3, form), 0);
    const NoticeCalls calls = TakeNoticeCalls();
    ASSERT_EQ(calls.publishes.size(), 1u);
    EXPECT_EQ(calls.publishes[0].index, 2u);
    EXPECT_EQ(calls.publishes[0].change, s.change);
    const std::string now = platform::FieldText(Stored(2)->eventId, 40);
    EXPECT_EQ(now != id, s.newEventId);
    // The notice must carry the id as it stands after the save, not the one it replaced.
    EXPECT_EQ(calls.publishes[0].eventId, now);
    // 36 characters is the length of a UUID in text form, hyphens included.
    EXPECT_EQ(now.size(), 36u);
  }
  EXPECT_EQ(platform::FieldTextU16(Stored(2)->name, 128), u"Three renamed");
  // The neighbouring record must be untouched, which shows that the save wrote at the right place
  // in the file.
  EXPECT_EQ(platform::FieldTextU16(Stored(1)->name, 128), u"Two");
}

TEST_F(SystemAlarmSetupTest, RefusedSavesWriteNothingAndSayWhy) {
  struct Case {
    const char* what;
    SystemAlarmResetMode mode;
    const char16_t* minutes;
    const char16_t* threshold;
    int32_t result;
    const char16_t* message;  // null: saved
    uint32_t resetMinutes;
    // This and resetMinutes are compared for saved rows only; a refused row leaves the loop before
    // that.
    uint32_t siteThreshold;
  };
  // Two sites are selected in each row, so threshold 2 is the highest accepted and 3 is refused.
  // The minutes count only in timed mode: manual stores 0 even with "45" typed in.
  const Case cases[] = {
      {"timed, empty", SystemAlarmResetMode::kTimed, u"", u"0", 1, u"Reset time must be 1 or greater", 0, 0},
      {"timed, zero", SystemAlarmResetMode::kTimed, u"0", u"0", 1, u"Reset time must be 1 or greater", 0, 0},
      {"three of two sites", SystemAlarmResetMode::kManual, u"", u"3", 1,
       u"Number of sites for alarm greater than selected RTUs", 0, 0},
      {"timed, five", SystemAlarmResetMode::kTimed, u"5", u"2", 0, nullptr, 5, 2},
      {"manual ignores the minutes", SystemAlarmResetMode::kManual, u"45", u"0", 0, nullptr, 0, 0},
      {"auto ignores the minutes", SystemAlarmResetMode::kAuto, u"", u"1", 0, nullptr, kResetAuto, 1},
  };
  WriteRtus(10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto def = Definition(u"Sites");
    Select(*def, {4, 6});
    // Installed afresh for each row, so a save in one row cannot affect the next.
    Install({def.get()});
    TakeNoticeCalls();
    const std::string before = Contents(SystemAlarmDefinitionsPath());
    const size_t asked = ui_.Questions().size();
    SystemAlarmForm form = Loaded(1);
    form.resetMode = c.mode;
    form.minutes = c.minutes;
    form.threshold = c.threshold;
    form.percent = u"250";
    EXPECT_EQ(SaveSystemAlarmForm(nullptr, 1, form), c.result);
    const auto questions = ui_.Questions();
    if (c.message != nullptr) {
      ASSERT_EQ(questions.size(), asked + 1);
      EXPECT_EQ(questions.back().text, c.message);
      EXPECT_EQ(questions.back().caption, u"Error");
      // The icon constant spans two bits, each of which belongs to another icon as well, so the
      // whole value is compared instead of testing for non-zero.
      EXPECT_EQ(questions.back().flags & MB_ICONEXCLAMATION, MB_ICONEXCLAMATION);
      EXPECT_EQ(Contents(SystemAlarmDefinitionsPath()), before);
      EXPECT_TRUE(TakeNoticeCalls().publishes.empty());
      continue;
    }
    EXPECT_EQ(questions.size(), asked);
    const auto saved = Stored(0);
    EXPECT_EQ(saved->resetMinutes, c.resetMinutes);
    EXPECT_EQ(saved->siteThreshold, c.siteThreshold);
    EXPECT_EQ(saved->ampFailPercent, 100u);  // 250 is saved as 100
    // Even the row with manual reset and threshold 0 changes the record, as the percentage goes
    // from 0 to 100, so a publish is due.
    EXPECT_EQ(TakeNoticeCalls().publishes.size(), 1u);
  }
}

TEST_F(SystemAlarmSetupTest, SaveSelectsByVirtualNumberAndClearsTheRtuEntriesOnly) {
  WriteRtus(12);
  WriteMapping({{7, "107"}});
  auto def = Definition(u"Map");
  Select(*def, {2});
  Install({def.get()});
  // The state goes in after Install, which writes zeroed states. Entry 1 belongs to RTU 2, which
  // the save below deselects.
  auto status = State(0);
  status->stateFlags = kStateActive;
  status->activeConditions = kConditionWatchdog;
  status->rtuEntries[1].faults = kFaultPower;
  status->rtuEntries[1].entryFlags = kEntryCounts | kEntryInFault;
  SetState(0, *status);

  SystemAlarmForm form = Loaded(1);
  // Only the leading number decides: 107 maps to RTU 7, 003 has no mapping and is RTU 3, and 999
  // matches no RTU and selects nothing.
  form.selected = {{u"107  Seven,  KTW 3917", 0}, {u"003  Three,  KTW 3917", 0}, {u"999  None,  KTW", 0}};
  ASSERT_EQ(SaveSystemAlarmForm(nullptr, 1, form), 0);
  const auto saved = Stored(0);
  // Covers all 512 entries, so it also proves that the old selection of RTU 2 is gone.
  for (uint32_t n = 1; n <= 512; ++n) EXPECT_EQ(saved->rtuSelection[n - 1][0], (n == 7 || n == 3) ? 1 : 0) << n;
  const auto after = State(0);
  EXPECT_EQ(after->stateFlags, kStateActive);
  EXPECT_EQ(after->activeConditions, kConditionWatchdog);
  EXPECT_EQ(after->rtuEntries[1].faults, 0u);
  EXPECT_EQ(after->rtuEntries[1].entryFlags, 0u);
}

TEST_F(SystemAlarmSetupTest, NumberZeroSavesTheOnlyAlarmAndOtherMissingNumbersNothing) {
  auto a = Definition(u"A");
  Install({a.get()});
  SystemAlarmForm form = Loaded(1);
  form.name = u"Only";
  EXPECT_EQ(SaveSystemAlarmForm(nullptr, 0, form), 0);
  EXPECT_EQ(platform::FieldTextU16(Stored(0)->name, 128), u"Only");
  EXPECT_EQ(SaveSystemAlarmForm(nullptr, 2, form), 2);
  auto b = Definition(u"B");
  // Rewrites the file, so alarm 1 is called "A" again; finding that name after the refused save
  // shows that nothing was written. With two alarms, number 0 no longer points to a single one.
  Install({a.get(), b.get()});
  EXPECT_EQ(SaveSystemAlarmForm(nullptr, 0, form), 2);
  EXPECT_EQ(platform::FieldTextU16(Stored(0)->name, 128), u"A");
  EXPECT_EQ(SaveSystemAlarmForm(nullptr, 3, form), 2);
}

TEST_F(SystemAlarmSetupTest, AFileThatCannotBeOpenedIsAFileError) {
  platform::CreateFolder(SystemAlarmDefinitionsPath());  // a folder where the file belongs
  SystemAlarmForm form;
  EXPECT_EQ(LoadSystemAlarmForm(1, form), 1);
  // Set by hand, as no Install has counted any definitions in this test.
  SystemAlarmCount = 1;
  EXPECT_EQ(SaveSystemAlarmForm(nullptr, 1, form), 1);
  // Result 1 also stands for a refused form, so the log text is what shows that the file was the
  // cause.
  EXPECT_THAT(ErrorLog(), HasSubstr("File error"));
}

}  // namespace
