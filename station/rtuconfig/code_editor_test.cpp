/*
 * Drives CodeEditorModel against record and ini files in a temporary folder, with the message
 * boxes answered by a script. Open copies the unit's section of rtu.ini into rtu_temp.ini; edits
 * go to the form, and leaving an entry puts its steps into that staged file and its codes into the
 * table in memory. Save carries both into the record and rtu.ini, while quitting drops the staged
 * file, so the tests compare these stores after each path. Keys count functions from 1 and the
 * model counts from 0: index 2 is Code03.
 */
#include "station/rtuconfig/code_editor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/core/rtu_record.h"
#include "station/link/outgoing_queue.h"
#include "station/rtuconfig/code_editor_test_station.h"
#include "station/rtuconfig/rtu_record_helpers.h"
#include "tests/support/rename_watch.h"
#include "tests/support/scripted_ui.h"

namespace code_editor_test {
namespace {

using testing_support::ScriptedUi;
using testing_support::SimFrame;

// Gives each test the same unit with three functions, whose codes come from the record and whose
// steps come from rtu.ini.
class CodeEditorTest : public CodeEditorStation {
 protected:
  void SetUp() override {
    CodeEditorStation::SetUp();
    SetUnit("YD-6", 6, 2);
    EditRecord(kUnit, [](RtuRecord& r) {
      // The head of a function holds its number at offset 0, the DTMF code at 4 and tone A at 17.
      // The lengths count the terminating zero, so "12A#" is copied as 5 bytes.
      std::memcpy(r.functions[0].head, "001", 4);
      std::memcpy(r.functions[0].head + 4, "12A#", 5);
      std::memcpy(r.functions[0].head + 17, "1000", 5);
      std::memcpy(r.functions[1].head + 4, "77", 3);
      std::memcpy(r.functions[2].head + 4, "88", 3);
      std::memcpy(r.easEventCodes[2], "TOR", 4);
      // This text differs from the steps rtu.ini has for function 2, so a test can tell which of
      // the two sources was used.
      std::strcpy(r.functions[1].opcodes[0], "Old Wail");
    });
    // Units 3 and 5 are neighbours that must survive a save of unit 4, and Name is a key of unit 4
    // that is not a code. Function 2 has no priority key, which exercises the default.
    WriteRtuIni(
        "[RTU 003]\r\nCode01_Opcode01=02\r\n"
        "[RTU 004]\r\nName=North\r\n"
        "Code01_Opcode01=02\r\nCode01_String01=Wail\r\nCode01_Priority=3\r\n"
        "Code02_Opcode01=23\r\nCode02_String01=Delay-10\r\nCode02_Opcode02=46\r\nCode02_String02=Relay 2 Cycle-5,5,60\r\n"
        "Code03_Opcode01=05\r\nCode03_String01=Steady\r\nCode03_Priority=7\r\n"
        "[RTU 005]\r\nName=South\r\n");
  }
  std::u16string Staged(const char16_t* key) { return platform::IniStringU16(u"RTU 004", key, u"<none>", RtuStagingPath()); }
  std::u16string Ini(const char16_t* section, const char16_t* key) {
    return platform::IniStringU16(section, key, u"<none>", RtuIniPath());
  }
  std::vector<std::u16string> Texts() {
    std::vector<std::u16string> out;
    for (const SelectedCommand& c : model_.form().commands) out.push_back(c.text);
    return out;
  }
  // A failed ASSERT in a helper leaves only the helper, so the calling test still runs on after
  // it.
  void Open() { ASSERT_TRUE(model_.Open(kUnit)); }
  // Wail takes one slot, so the argument is also the number of slots used afterwards. Index -1
  // appends at the end of the list.
  void Fill(size_t plain) {
    model_.RemoveAllCommands();
    for (size_t i = 0; i < plain; ++i) ASSERT_EQ(model_.AddCommand(2, u"Wail", -1), CodeEditorModel::AddResult::kAdded);
  }

  // Declared before the model, so it is constructed first and destroyed after it.
  ScriptedUi ui_;
  CodeEditorModel model_;
};

TEST_F(CodeEditorTest, OpensOnItsOwnStagedSection) {
  Open();
  const auto staged = SectionEntries(u"RTU 004", RtuStagingPath());
  // The whole section is staged, Name included, and not just the code keys.
  EXPECT_EQ(staged, SectionEntries(u"RTU 004", RtuIniPath()));
  EXPECT_TRUE(SectionEntries(u"RTU 003", RtuStagingPath()).empty());
  // The last index counts from 0, so three functions give 2.
  EXPECT_EQ(model_.lastIndex(), 2u);
  EXPECT_EQ(model_.form().dtmf, u"12A#");
  EXPECT_EQ(model_.form().toneA, u"1000");
  // The form's priority is one less than the stored one: Code01_Priority=3 shows as 2.
  EXPECT_EQ(model_.form().priority, 2);
  EXPECT_EQ(Texts(), std::vector<std::u16string>{u"Wail"});
  model_.Show(1);
  EXPECT_EQ(Texts(), (std::vector<std::u16string>{u"Delay-10", u"Relay 2 Cycle-5,5,60"}));
  EXPECT_EQ(model_.form().priority, 0);  // no key: priority 1
  EXPECT_EQ(model_.SlotsUsed(), 7u);     // 2 + 5
  // No step 1 of function 1: one empty entry.
  WriteRtuIni("[RTU 004]\r\nCode02_Opcode01=02\r\n");
  // Opening again on the same model has to replace everything the first Open loaded.
  Open();
  EXPECT_EQ(model_.lastIndex(), 0u);
  EXPECT_TRUE(model_.form().commands.empty());
}

// Each case lists stored opcode and text pairs and the list they must turn into. Some names come
// from the opcode and only the parameter from the text: opcode 22 with "x-06 db" becomes "Power
// Attenuation-06 db".
TEST_F(CodeEditorTest, RebuildsTheCommandListFromAnyStoredSteps) {
  struct Case {
    std::vector<std::pair<std::u16string, std::u16string>> steps;  // opcode, string
    std::vector<std::u16string> texts;
  } cases[] = {
      {{{u"09", u"Digital Voice-017"}, {u"22", u"x-06 db"}, {u"24", u"Amp / Zone-1010"}},
       {u"Digital Voice-017", u"Power Attenuation-06 db", u"Amp / Zone-1010"}},
      // The cycles and the ambient threshold keep their stored name.
      {{{u"45", u"Relais 1-1,2,3"}, {u"44", u"-55 db"}, {u"47", u""}},
       {u"Relais 1-1,2,3", u"Ambient Attenuation-55 db", u"Relay 3 Cycle"}},
      // A text without a hyphen has no parameter; a name is never read from it
      // for the plain commands; an opcode outside 0..48 shows as invalid.
      {{{u"23", u"Delay"}, {u"02", u"Anything-9"}, {u"49", u"x"}, {u"zz", u""}},
       {u"Delay", u"Wail", u"Invalid Value", u"Invalid Value"}},
      // The run ends at the first missing step.
      {{{u"02", u""}, {u"", u""}, {u"03", u""}}, {u"Wail"}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::u16string, std::u16string>> entries;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      // The key is written in lower case here and the text key below is not, so the lookup has to
      // ignore case.
      entries.emplace_back(platform::FormatW(u"code07_opcode%02d", static_cast<unsigned>(i + 1)), c.steps[i].first);
      entries.emplace_back(platform::FormatW(u"Code07_String%02d", static_cast<unsigned>(i + 1)), c.steps[i].second);
    }
    StagedSection staged;
    staged.Assign(u"RTU 004", entries);
    std::vector<std::u16string> texts;
    for (const SelectedCommand& item : RebuildCommandList(staged, 7)) {
      texts.push_back(item.text);
      // A negative code would mark an item that Store leaves out, so even the steps shown as
      // invalid must keep a code of 0 or more.
      EXPECT_GE(item.code, 0);  // every stored step is stored again
    }
    EXPECT_EQ(texts, c.texts) << platform::U16ToUtf8(c.texts[0]);
  }
  // Steps stop once 20 slots are used: four cycles and a fifth.
  std::vector<std::pair<std::u16string, std::u16string>> cycles;
  // A cycle takes 5 slots, so the fourth brings the count to 20 and the last two steps are left
  // out.
  for (unsigned s = 1; s <= 6; ++s) cycles.emplace_back(platform::FormatW(u"Code01_Opcode%02d", s), u"45");
  StagedSection staged;
  staged.Assign(u"RTU 004", cycles);
  EXPECT_EQ(RebuildCommandList(staged, 1).size(), 4u);
}

TEST_F(CodeEditorTest, FindsTheStepsOfEveryFunctionNumberByItsKeys) {
  // The keys as "Code%02d_Opcode%02d" and "Code%02d_String%02d" format them,
  // for one- to four-digit function numbers and one- and two-digit steps:
  // twelve steps, the eleventh a delay with its stored text.
  for (const unsigned function : {1u, 9u, 10u, 99u, 100u, 150u, 200u, 999u, 1000u, 4096u}) {
    std::vector<std::pair<std::u16string, std::u16string>> entries;
    for (unsigned step = 1; step <= 12; ++step) {
      // Every step carries the text "Delay-11", but only step 11 has an opcode that shows it. The
      // width in %02d is a minimum, so function 100 gives Code100 and nothing is cut off.
      entries.emplace_back(platform::FormatW(u"Code%02d_Opcode%02d", function, step), step == 11 ? u"23" : u"02");
      entries.emplace_back(platform::FormatW(u"Code%02d_String%02d", function, step), u"Delay-11");
    }
    StagedSection staged;
    staged.Assign(u"RTU 004", entries);
    std::vector<std::u16string> texts;
    for (const SelectedCommand& item : RebuildCommandList(staged, function)) texts.push_back(item.text);
    // The other steps must show Wail whatever their text says. Index 10 is step 11, so mixing up
    // steps 1 and 11 would move the delay.
    std::vector<std::u16string> expected(12, u"Wail");
    expected[10] = u"Delay-11";
    EXPECT_EQ(texts, expected) << function;
  }
}

TEST_F(CodeEditorTest, SlotsAreCountedAsTheEncoderWritesThem) {
  Open();
  struct Case {
    size_t plain;  // plain commands first
    int opcode;
    const char16_t* text;
    bool fits;
  } cases[] = {
      {19, 9, u"Digital Voice-16", true},  {19, 9, u"Digital Voice-17", false}, {18, 9, u"Digital Voice-17", true},
      {17, 24, u"Amp / Zone-11", true},    {18, 24, u"Amp / Zone-11", false},   {20, 23, u"Delay-5", false},
      {19, 44, u"Ambient Attenuation-55 db", false}, {18, 44, u"Ambient Attenuation-55 db", true},
      {15, 48, u"Relay 4 Cycle-1,1,1", true}, {16, 45, u"Relay 1 Cycle-1,1,1", false}, {19, 43, u"Repeat End", true},
  };
  for (const Case& c : cases) {
    Fill(c.plain);
    const auto result = model_.AddCommand(c.opcode, c.text, -1);
    EXPECT_EQ(result == CodeEditorModel::AddResult::kAdded, c.fits) << c.plain << " " << c.opcode;
    if (!c.fits) EXPECT_EQ(ui_.Questions().back().text, u"Maximum number of functions exceeded!");
    // Holds for refused commands too: a refusal must not leave a part of the command in the list.
    EXPECT_LE(model_.SlotsUsed(), 20u);
  }
  // Inserted after the selected item; nothing selected is refused.
  Fill(2);
  int at = -1;
  // The selected item is 0, so the new command lands at 1, and the position is handed back through
  // the last argument.
  EXPECT_EQ(model_.AddCommand(1, u"Disarm", 0, &at), CodeEditorModel::AddResult::kAdded);
  EXPECT_EQ(at, 1);
  EXPECT_EQ(model_.AddCommand(-1, u"", -1), CodeEditorModel::AddResult::kNothingSelected);
  EXPECT_EQ(ui_.Questions().back().text, u"Nothing Selected!");
}

// ComposeCommandText gets parameters through callbacks, which here return fixed answers in place
// of dialogs. The cases check how each answer is put behind the command name.
TEST_F(CodeEditorTest, ParametersAreAskedAndFormatted) {
  Open();
  CommandParameterAsker ask;
  ask.voiceNumber = [](uint32_t highest, std::u16string* n) {
    EXPECT_EQ(highest, 4091u);
    *n = u"017";
    return true;
  };
  // Form 1 is the ambient threshold and any other form the power attenuation. The number gets at
  // least two digits, so 6 becomes "-06 db".
  ask.powerLevel = [](int32_t form) { return form == 1 ? 55 : 6; };
  // Form 1 is the repeat count, answered with 0, and otherwise the delay, answered with 30.
  ask.number = [](int32_t form, std::u16string* t) {
    *t = form == 1 ? u"0" : u"30";
    return true;
  };
  ask.ampZone = [](std::u16string* p) {
    *p = u"1010101010";
    return true;
  };
  ask.relayTiming = [](uint32_t t[3]) {
    t[0] = 5, t[1] = 5, t[2] = 600;
    return true;
  };
  struct Case {
    int opcode;
    const char16_t* text;
  } cases[] = {{9, u"Digital Voice-017"},         {22, u"Power Attenuation-06 db"}, {44, u"Ambient Attenuation-55 db"},
               {23, u"Delay-30"},                  {42, u"Repeat Start-0"},          {24, u"Amp / Zone-1010101010"},
               {46, u"Relay 2 Cycle-5,5,600"},     {2, u"Wail"}};
  // Opcode 2 takes no parameter, so its text is the bare name. The result of FindActivationCommand
  // is used without a check because these opcodes are known to be in the list; an unknown one
  // gives null.
  for (const Case& c : cases) {
    std::u16string text;
    EXPECT_EQ(model_.ComposeCommandText(*FindActivationCommand(c.opcode), ask, &text), CodeEditorModel::AddResult::kAdded);
    EXPECT_EQ(text, c.text);
  }
  // Another family: no power attenuation, the pattern cut to 7.
  SetUnit("KTW 3917", 6, 2);
  Open();
  std::u16string text;
  // The unit type decides before the answer matters: the callback would still return 6, yet the
  // command is refused.
  EXPECT_EQ(model_.ComposeCommandText(*FindActivationCommand(22), ask, &text), CodeEditorModel::AddResult::kRefused);
  EXPECT_EQ(ui_.Questions().back().text, u"POWER function only available for Dunmeric type sirens");
  EXPECT_EQ(model_.ComposeCommandText(*FindActivationCommand(24), ask, &text), CodeEditorModel::AddResult::kAdded);
  // The callback still answers with ten digits; the first seven are kept.
  EXPECT_EQ(text, u"Amp / Zone-1010101");
  // A callback that returns false stands for a cancelled dialog, which has its own result and is
  // no refusal.
  ask.number = [](int32_t, std::u16string*) { return false; };
  EXPECT_EQ(model_.ComposeCommandText(*FindActivationCommand(23), ask, &text), CodeEditorModel::AddResult::kCancelled);
}

// The list depends on the unit type and both firmware bytes. The order is checked as well as the
// size, because extra commands are inserted in the middle and not appended.
TEST_F(CodeEditorTest, CommandListByUnitTypeAndFirmware) {
  const auto opcodes = [](const char* type, uint8_t major, uint8_t minor) {
    std::vector<int> out;
    for (const ActivationCommand& c : ActivationCommandsFor(type, major, minor)) out.push_back(c.opcode);
    return out;
  };
  const std::vector<int> plain = opcodes("YD-6", 6, 1);
  ASSERT_EQ(plain.size(), 44u);
  for (int i = 0; i < 44; ++i) EXPECT_EQ(plain[i], i);
  const std::vector<int> ydnt = opcodes("YDNT-B", 4, 9);
  // Position equals opcode up to 22, so the ambient command at position 23 sits where a plain unit
  // has opcode 23.
  EXPECT_EQ(ydnt[23], 44);  // after Power Attenuation
  const std::vector<int> cycles = opcodes("YD-6", 5, 2);
  ASSERT_EQ(cycles.size(), 48u);
  // The four relay cycles stand before opcode 30, which makes 44 + 4 = 48 entries.
  EXPECT_EQ(std::vector<int>(cycles.begin() + 30, cycles.begin() + 35), (std::vector<int>{45, 46, 47, 48, 30}));
  // Version 5.2 has the cycles and the higher 6.1 has not, so the two bytes must not be compared
  // as one number.
  EXPECT_EQ(opcodes("YD-6", 6, 1).size(), 44u);  // each version byte on its own
  EXPECT_EQ(FindActivationCommand(46)->colour, kCommandGreen);
  EXPECT_EQ(FindActivationCommand(15)->colour, kCommandBlack);
  // 48 is the highest opcode, so 49 is the first that finds nothing.
  EXPECT_EQ(FindActivationCommand(49), nullptr);
}

TEST_F(CodeEditorTest, PriorityVisibility) {
  struct Case {
    const char* setting;
    const char* type;
    uint8_t major, minor;
    // Multiple block and a TETRA channel are alternatives: with a YD-6 at 6.2 either one shows the
    // priority, and without both it stays hidden.
    bool multiple, tetra, shown;
  } cases[] = {
      {"1", "YD-6", 6, 2, true, false, true},    {"0", "YD-6", 6, 2, true, false, false},
      {"1", "YD-6", 6, 1, true, false, false},   {"1", "YD-6", 6, 2, false, false, false},
      {"1", "YD-6", 6, 2, false, true, true},    {"1", "YDNT-B", 6, 2, true, false, false},
      {"1", "YDNT-B", 6, 3, false, false, true},  // its block mode is always Multiple Block
      {"1", "KTW 3917", 7, 7, true, true, false},
  };
  for (const Case& c : cases) {
    SetIni("system", "priority", c.setting);
    // Mode 9 is a TETRA mode. The channel is written in both cases, so a TETRA channel from one
    // case does not carry over to the next.
    SetChannel(1, c.tetra ? 9 : 0);
    SetUnit(c.type, c.major, c.minor);
    Open();
    // Set after Open, so that nothing Open does can change the mode before the check.
    model_.SetMultipleBlock(c.multiple);
    EXPECT_EQ(model_.PriorityVisible(), c.shown) << c.setting << " " << c.type << " " << int(c.minor);
  }
}

TEST_F(CodeEditorTest, FieldsFollowTheDecodeFormatAndTheEntry) {
  struct Case {
    uint32_t format;
    size_t index;
    bool dtmf, tones, eas;
  } cases[] = {{0, 0, true, true, false},  {1, 0, true, false, true},   {3, 2, true, false, false},
               {2, 1, true, false, false}, {1, 50, false, false, false}};
  for (const Case& c : cases) {
    SetUnit("YD-6", 6, 2, c.format);
    Open();
    // Show goes straight to an index, even to 50 while the unit has only three functions.
    model_.Show(c.index);
    const CodeEditorForm& f = model_.form();
    EXPECT_EQ(std::make_tuple(f.dtmfEnabled, f.tonesEnabled, f.easEnabled), std::make_tuple(c.dtmf, c.tones, c.eas))
        << c.format << " " << c.index;
  }
  // Adding and deleting keep them for EAS.
  SetUnit("YD-6", 6, 2, 1);
  Open();
  ASSERT_TRUE(model_.AddFunction());
  EXPECT_TRUE(model_.form().easEnabled);
  EXPECT_FALSE(model_.form().tonesEnabled);
  model_.DeleteFunction();  // the new last one: function 3 is shown
  EXPECT_TRUE(model_.form().easEnabled);
  EXPECT_FALSE(model_.form().tonesEnabled);
  // TOR is the event at index 2, so this proves that function 3 was loaded again after the delete.
  EXPECT_EQ(model_.form().eas, u"TOR");
}

// SelectEntry checks the entry being left before it moves. Each refused try keeps the form on
// function 1, so the next value can be typed over the last.
TEST_F(CodeEditorTest, AnInvalidEntryIsNotLeft) {
  Open();
  // E is no DTMF character; the letters end at D.
  model_.form().dtmf = u"12E";
  EXPECT_FALSE(model_.SelectEntry(1));
  EXPECT_EQ(ui_.Questions().back().text, u"Error");
  model_.form().dtmf = u"77";  // function 2's code
  EXPECT_FALSE(model_.SelectEntry(1));
  EXPECT_EQ(ui_.Questions().back().text, u"Duplicates another code. Change or delete this entry");
  model_.form().dtmf = u"99";
  EXPECT_TRUE(model_.SelectEntry(1));
  // Leaving an entry stores it in two places: the steps in the staged file, the codes in the table
  // in memory.
  EXPECT_EQ(Staged(u"Code01_Opcode01"), u"02");
  EXPECT_STREQ(model_.table()[0].dtmf, "99");
}

TEST_F(CodeEditorTest, ANewFunctionStartsEmptyAndLegacyTextsAreNeverStored) {
  Open();
  // The last function is selected first, and the new one becomes index 3.
  ASSERT_TRUE(model_.SelectEntry(2));
  ASSERT_TRUE(model_.AddFunction());
  EXPECT_EQ(model_.lastIndex(), 3u);
  EXPECT_TRUE(model_.form().commands.empty());
  // A text without an opcode (as a legacy list holds) is left out when stored.
  model_.form().commands = {{-1, u"Old Wail"}, {5, u"Steady"}};
  model_.Store(3);
  // The remaining command is numbered from 1 although it was second in the form. A gap would lose
  // it, since reading stops at the first missing step.
  EXPECT_EQ(Staged(u"Code04_Opcode01"), u"05");
  EXPECT_EQ(Staged(u"Code04_Opcode02"), u"<none>");
}

TEST_F(CodeEditorTest, DeleteMovesTheLaterFunctionsDownInOneWrite) {
  Open();
  ASSERT_TRUE(model_.SelectEntry(1));
  // The watch starts after SelectEntry, so the staging write made on leaving function 1 is not
  // counted.
  testing_support::RenameWatch watch(data_.path());
  model_.DeleteFunction();
  EXPECT_EQ(watch.Count("rtu_temp.ini"), 1);
  EXPECT_EQ(model_.lastIndex(), 1u);
  // After index 1 is deleted the entry before it is shown.
  EXPECT_EQ(model_.currentIndex(), 0u);
  EXPECT_STREQ(model_.table()[1].dtmf, "88");
  EXPECT_STREQ(model_.table()[1].easEvent, "TOR");
  // The place function 3 left must be cleared, or its code would exist twice and count as a
  // duplicate.
  EXPECT_STREQ(model_.table()[2].dtmf, "");
  EXPECT_EQ(Staged(u"Code02_Opcode01"), u"05");
  EXPECT_EQ(Staged(u"Code02_String01"), u"Steady");
  // Function 2 had two steps and its successor has one. The old second step must go, or the relay
  // cycle would become part of the moved function.
  EXPECT_EQ(Staged(u"Code02_Opcode02"), u"<none>");
  EXPECT_EQ(Staged(u"Code02_Priority"), u"7");
  EXPECT_EQ(Staged(u"Code03_Opcode01"), u"<none>");
}

TEST_F(CodeEditorTest, DeleteAllThenSaveEmptiesEveryCode) {
  Open();
  // Answers are queued ahead of the call that asks. The first round cancels and the second
  // confirms.
  ui_.Queue(ScriptedUi::Answer::Button(IDCANCEL));
  EXPECT_FALSE(model_.DeleteAll());
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  testing_support::RenameWatch watch(data_.path());
  ASSERT_TRUE(model_.DeleteAll());
  EXPECT_EQ(watch.Count("rtu_temp.ini"), 1);
  // One empty function always remains after a delete of all, hence index 0.
  EXPECT_EQ(model_.lastIndex(), 0u);
  EXPECT_EQ(Staged(u"Code02_Opcode01"), u"<none>");
  // The form's priority 2 is stored as 3 for the functions up to the 200th, although their steps
  // are gone.
  EXPECT_EQ(Staged(u"Code200_Priority"), u"3");  // the priority selected
  EXPECT_EQ(model_.Save(), CodeEditorModel::SaveResult::kSaved);  // one empty entry: warned, still saved
  EXPECT_EQ(ui_.Questions().back().text, u"Empty function! Click Delete to remove or Add functions");
  const RtuRecord rec = Record(kUnit);
  // The DTMF text starts at offset 4, so this checks the code and not the function number in front
  // of it.
  for (const RtuFunctionEntry& f : rec.functions) EXPECT_STREQ(f.head + 4, "");
  EXPECT_STREQ(rec.easEventCodes[2], "");
  EXPECT_EQ(Ini(u"RTU 004", u"Code01_Opcode01"), u"<none>");
  // Only the code keys are removed from the unit's section; its other keys stay.
  EXPECT_EQ(Ini(u"RTU 004", u"Name"), u"North");
}

TEST_F(CodeEditorTest, SaveWritesTheRecordAndOnlyItsSectionInOneWrite) {
  // Occupies one client slot, so that the save has a client to queue the changed unit for, as
  // checked at the end.
  LinkClientSlots[0].address = 0x0100007F;
  Open();
  model_.form().dtmf = u"'05";  // the escaped form of "P5"
  model_.form().eas = u"EAN";
  model_.SetMultipleBlock(true);
  ASSERT_EQ(model_.AddCommand(9, u"Digital Voice-017", -1), CodeEditorModel::AddResult::kAdded);
  // Another writer changes another RTU's section meanwhile.
  ASSERT_TRUE(platform::WriteIniString(u"RTU 005", u"Name", u"Changed", RtuIniPath()));
  EditRecord(kUnit, [](RtuRecord& r) { std::strcpy(r.stationName, "Renamed"); });
  // Started after the other writer is done, so only the renames made by Save are counted.
  testing_support::RenameWatch watch(data_.path());
  ASSERT_EQ(model_.Save(), CodeEditorModel::SaveResult::kSaved);
  EXPECT_EQ(watch.Count("rtu.ini"), 1);
  // The staged file is deleted once both the record and rtu.ini are written.
  EXPECT_FALSE(platform::FileExists(RtuStagingPath()));
  EXPECT_EQ(Ini(u"RTU 005", u"Name"), u"Changed");
  EXPECT_EQ(Ini(u"RTU 003", u"Code01_Opcode01"), u"02");
  EXPECT_EQ(Ini(u"RTU 004", u"Code01_Opcode02"), u"09");
  EXPECT_EQ(Ini(u"RTU 004", u"Code01_String02"), u"Digital Voice-017");
  const RtuRecord rec = Record(kUnit);
  // The form holds the escaped text and the record the plain one, so '05 must arrive as P5.
  EXPECT_STREQ(rec.functions[0].head + 4, "P5");
  EXPECT_STREQ(rec.easEventCodes[0], "EAN");
  EXPECT_STREQ(rec.functions[1].head + 4, "77");
  EXPECT_STREQ(rec.functions[1].opcodes[0], "Old Wail");  // the legacy texts are carried along
  EXPECT_STREQ(rec.stationName, "Renamed");                      // re-read before saving
  EXPECT_EQ(rec.programmingState, 1);
  EXPECT_EQ(RtuChangeQueue[0][0], kUnit);
}

TEST_F(CodeEditorTest, QuitLeavesRtuIniAsItWas) {
  std::string before;
  ASSERT_TRUE(platform::ReadWholeFile(RtuIniPath(), before));
  Open();
  Fill(3);
  // Leaving the entry writes the three commands to the staged file, so there is a real change to
  // throw away.
  ASSERT_TRUE(model_.SelectEntry(1));
  ui_.Queue(ScriptedUi::Answer::Button(IDCANCEL));
  EXPECT_FALSE(model_.ConfirmQuit());
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  ASSERT_TRUE(model_.ConfirmQuit());
  model_.DiscardStaging();
  std::string after;
  ASSERT_TRUE(platform::ReadWholeFile(RtuIniPath(), after));
  // Compares the whole file byte by byte, which also covers the byte-order mark and the order of
  // the keys.
  EXPECT_EQ(after, before);
  EXPECT_FALSE(platform::FileExists(RtuStagingPath()));
}

TEST_F(CodeEditorTest, DownloadQueuesTheReadRequestAndTakesOnlyItsAnswer) {
  Open();
  // The entries are value-initialised, so all functions but the first come back with empty codes.
  std::vector<ProgramEntry> table(kProgramEntries);
  std::strcpy(table[0].dtmf, "j5");
  EXPECT_FALSE(model_.TakeReadBack(kUnit, table.data()));  // no download asked
  EXPECT_NE(ErrorLog().find("answers no download"), std::string::npos);
  struct Case {
    bool multiple;
    std::vector<uint8_t> info;
  } cases[] = {{false, {6}}, {true, {6, 'U'}}};
  for (const Case& c : cases) {
    // Empties the queue between the cases, so that the new request is the only frame at index 0.
    ResetLinkState();
    model_.SetMultipleBlock(c.multiple);
    ASSERT_TRUE(model_.DownloadFromRtu());
    ASSERT_EQ(Count(), 1u);
    EXPECT_EQ(Info(0), c.info);
    EXPECT_EQ(Entry(0).destination, kUnit);
    EXPECT_EQ(model_.form().functionName, u"0");
  }
  // Function 9 lies behind a gap at 4 to 8, so it must not raise the last index, which stays 2
  // below.
  ASSERT_TRUE(platform::WriteIniString(u"RTU 004", u"Code09_Opcode01", u"02", RtuStagingPath()));
  // Another RTU's table, while the download waits: refused, the download still waits.
  const std::u16string shown = model_.form().dtmf;
  EXPECT_FALSE(model_.TakeReadBack(kUnit + 1, table.data()));
  EXPECT_NE(ErrorLog().find("of RTU 5"), std::string::npos);
  EXPECT_EQ(model_.form().dtmf, shown);
  ASSERT_TRUE(model_.TakeReadBack(kUnit, table.data()));
  EXPECT_EQ(model_.lastIndex(), 2u);  // functions 1..3 staged
  // The unit sends the plain text j5; the form shows its escaped form.
  EXPECT_EQ(model_.form().dtmf, u"'J5");
  EXPECT_FALSE(model_.TakeReadBack(kUnit, table.data()));  // answered once
  // Not offered on a client station or with TETRA channels only.
  SetChannel(0, 9);
  EXPECT_FALSE(model_.DownloadAllowed());
  SetChannel(1, 3);
  EXPECT_TRUE(model_.DownloadAllowed());
  IsClientStation = 1;
  EXPECT_FALSE(model_.DownloadAllowed());
  // The flag is a global that outlives this test, so it is put back.
  IsClientStation = 0;
}

// Download from RTU over UDP: the simulated unit receives exactly the
// read-configuration frame of the mode, once.
TEST_F(CodeEditorTest, DownloadReachesTheUnitOverUdp) {
  struct Case {
    bool multipleBlock;
    std::vector<uint8_t> info;
  };
  for (const Case& c : {Case{false, {6}}, Case{true, {6, 'U'}}}) {
    SCOPED_TRACE(c.multipleBlock);
    // A new simulator for each mode starts with no frames, so the count of one belongs to this
    // pass alone.
    auto sim = MakeUdpSimulator();
    AddSimulatedRtu(*sim, kUnit);
    OpenUdpChannelTo(*sim);
    Open();
    model_.SetMultipleBlock(c.multipleBlock);
    ASSERT_TRUE(model_.DownloadFromRtu());
    const auto reads = [&] {
      return sim->CountFrames([](const SimFrame& f) { return f.Valid() && f.destination == kUnit && f.kind() == 6; });
    };
    // The station's clock stands still while the request awaits its answer, so
    // no retry is sent however slowly the frame arrives.
    ASSERT_TRUE(RunUntilAnswered([&] { return reads() >= 1; }));
    // The wait ends at one or more frames; this check rules out a second one.
    EXPECT_EQ(reads(), 1u);
    std::vector<uint8_t> info;
    for (const SimFrame& f : sim->Frames()) {
      if (f.Valid() && f.kind() == 6 && info.empty()) info = f.info;
    }
    EXPECT_EQ(info, c.info);
    // The simulator goes away at the end of the pass, so the channel and the queued frames are
    // reset before the next one.
    InitUdpChannel(0);
    PurgeNonActivationFrames();
  }
}

}  // namespace
}  // namespace code_editor_test
