/*
 * Checks the look-ups and rules behind programming a function: which commands a unit type offers,
 * how many extra slots a command's text costs, the emergency event list and the code fields. The
 * first three tests call plain look-ups. The code field tests build a form, pass it to validation
 * or enabling, and compare what is left in it or the message box the scripted operator was shown.
 * Function names are read through ActiveSettings, a global pointer that the last test sets and
 * clears.
 */
#include "station/core/program_commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "station/core/base_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/rtuconfig/code_fields.h"
#include "tests/support/scripted_ui.h"

namespace {

std::vector<int> Codes(const char* type) {
  std::vector<int> out;
  for (const ProgramCommand& c : ProgramCommandsFor(type)) out.push_back(c.code);
  return out;
}

TEST(ProgramCommands, TheListFollowsTheUnitType) {
  const std::vector<int> common = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // 27 stands between 17 and 18: the lists are compared in the order offered, not sorted by code.
  const std::vector<int> mid = {11, 12, 13, 14, 15, 16, 17, 27, 18, 19, 20};
  auto join = [](std::vector<std::vector<int>> parts) {
    std::vector<int> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  EXPECT_EQ(Codes("Orvalent-PA"), join({common, mid, {21, 22, 23, 24, 25, 26}}));
  // Types that begin alike still differ: NX gets 40 after the common part, NX400 and NXBRU do not.
  EXPECT_EQ(Codes("Orvalent-NX"), join({common, {40}, mid, {21, 22, 23, 24, 25, 26}}));
  EXPECT_EQ(Codes("Orvalent-NX400"), join({common, mid, {21, 22, 23, 24, 28, 29, 25, 26}}));
  EXPECT_EQ(Codes("Orvalent-NXBRU"),
            join({common, mid, {32, 33, 21, 22, 23, 24, 34, 35, 36, 37, 28, 29, 30, 31, 38, 39, 25, 26}}));
  EXPECT_EQ(Codes("LN300"), join({common, {40}, mid, {32, 33, 21, 22, 23, 24, 34, 35, 36, 37, 28, 29, 30, 31, 25, 26}}));
  EXPECT_EQ(FindProgramCommand(38)->colour, kCommandGreen);
  EXPECT_EQ(FindProgramCommand(13)->colour, kCommandBlack);
}

TEST(ProgramCommands, ExtraSlotsAndNames) {
  LoadDefaultStrings();
  // The extra count is the bytes past the first: voice 16 goes out as 15 in a single byte, voice
  // 17 needs a second. A relay cycle adds three values, and a fourth byte where the total is 16
  // bits wide.
  struct Case {
    const char16_t* text;
    int code;
    const char* type;
    int extra;
  } cases[] = {
      {u"Relay 1 Cycle-5,5,60", 19, "Orvalent-NX400", 4}, {u"Relay 1 Cycle-5,5,60", 19, "Orvalent-PA", 3},
      {u"Relay 3 Cycle-1,1,1", 32, "LN300", 4},          {u"Digital Voice-16", 9, "Orvalent-PA", 0},
      // The relay 3 and 4 cycles send a 16-bit total to every type.
      {u"Relay 3 Cycle-1,1,1", 32, "Orvalent-NX", 4},    {u"Relay 4 Cycle-1,1,1", 33, "Orvalent-PA", 4},
      {u"Digital Voice-17", 9, "Orvalent-PA", 1},        {u"Digital Voice-1", 9, "Orvalent-PA", 0},
      {u"Digital Voice", 9, "Orvalent-PA", 1},           {u"Digital Voice-", 9, "Orvalent-PA", 1},
      {u"Delay-10", 18, "Orvalent-PA", 1},               {u"Repeat Start-3", 25, "Orvalent-PA", 1},
      {u"Radio PTT On-10,A", 38, "Orvalent-NXBRU", 1},   {u"Power Attenuation-03 db", 17, "LN300", 1},
      {u"Ambient Attenuation-60 db", 27, "LN300", 1},     {u"Wail", 2, "Orvalent-PA", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CountExtraProgramSlots(c.text, c.code, c.type), c.extra) << c.code;
  EXPECT_EQ(ProgramCommandName(2), u"Wail");
  EXPECT_EQ(ProgramCommandName(40), u"Public Address");
  for (int bad : {41, 45, -1, 255}) EXPECT_EQ(ProgramCommandName(bad), u"Invalid Value") << bad;
  EXPECT_EQ(MaxFunctionCount("Orvalent-NX"), 200u);
  EXPECT_EQ(MaxFunctionCount("Orvalent-NX400"), 50u);
  EXPECT_EQ(MaxVoiceMessageNumber("LN300", 1), 4091u);
  EXPECT_EQ(MaxVoiceMessageNumber("Orvalent-PA", 5), 4091u);
  // For this type the second argument decides: 4 gives 250 and 5 gives 4091, while LN300 has 4091
  // already at 1.
  EXPECT_EQ(MaxVoiceMessageNumber("Orvalent-PA", 4), 250u);
}

TEST(EasEvents, TheListAndItsLookUp) {
  EXPECT_EQ(EasEventItemText(0), u"EAN - Emergency Action Notification");
  EXPECT_EQ(EasEventItemText(44), u"TOR - Tornado Warning");
  EXPECT_EQ(EasEventItemText(34), u"TOE - 911 Telephone Outage Emergency");
  EXPECT_EQ(EasEventItemText(36), u"DMO - Practice/Demo Warning");
  EXPECT_EQ(EasEventItemText(52), u"WSA - Winter Storm Watch");
  // The look-up takes the three-letter code alone and returns the item's index; an unknown or
  // empty code gives -1.
  EXPECT_EQ(FindEasEventItem(u"TOR"), 44);
  EXPECT_EQ(FindEasEventItem(u"XYZ"), -1);
  EXPECT_EQ(FindEasEventItem(u""), -1);
}

class CodeFieldsTest : public ::testing::Test {
 protected:
  void SetUp() override { LoadDefaultStrings(); }
  CodeFieldForm Form(std::u16string dtmf, std::u16string a, std::u16string b) {
    CodeFieldForm f;
    f.dtmf = std::move(dtmf);
    f.toneA = std::move(a);
    f.toneB = std::move(b);
    // One command keeps the form from being refused as an empty function, so each case tests its
    // codes alone.
    f.commands.push_back({2, u"Wail"});
    return f;
  }
  testing_support::ScriptedUi ui_;
};

TEST_F(CodeFieldsTest, ValidateCodeFieldsRefusesWithItsReason) {
  std::vector<ProgramEntry> table(kProgramEntries);
  std::memset(table.data(), 0, sizeof(ProgramEntry) * kProgramEntries);
  std::strcpy(table[1].dtmf, "123");
  std::strcpy(table[1].toneA, "500");
  std::strcpy(table[1].toneB, "600");
  // A-tones of 269 and 3006 are refused while 3005 passes; B ends at 3000 but may be 0, and with
  // no A-tone even 5 passes. A tone pair is a duplicate only when both tones match: 500/600 is
  // refused, 500/700 is not.
  struct Case {
    const char16_t* dtmf;
    const char16_t* a;
    const char16_t* b;
    const char16_t* refusal;  // nullptr: accepted
  } cases[] = {
      {u"0123456789ABCD#*'", u"", u"", nullptr},
      {u"12E", u"", u"", u"Error"},
      {u" ", u" ", u" ", nullptr},
      {u"", u"3005", u"", nullptr},
      {u"", u"3006", u"", u"A-Tone frequency out of limit"},
      {u"", u"269", u"", u"A-Tone frequency out of limit"},
      {u"", u"1000", u"3000", nullptr},
      {u"", u"1000", u"3001", u"B-Tone frequency out of limit"},
      {u"", u"1000", u"0", nullptr},
      {u"", u"", u"5", nullptr},
      {u"", u"12a", u"", u"A-Tone frequency out of limit"},
      {u"123", u"", u"", u"Duplicates another code. Change or delete this entry"},
      {u"", u"500", u"600", u"Duplicates another code. Change or delete this entry"},
      {u"", u"500", u"700", nullptr},
  };
  for (const Case& c : cases) {
    const size_t before = ui_.Questions().size();
    // Entry 0 is being edited and is compared with the filled entry 1. A refusal returns 1 and
    // shows exactly one box; an accepted form shows none.
    EXPECT_EQ(ValidateCodeFields(nullptr, Form(c.dtmf, c.a, c.b), 0, table.data(), 3), c.refusal ? 1 : 0);
    const auto q = ui_.Questions();
    ASSERT_EQ(q.size(), before + (c.refusal ? 1 : 0));
    if (c.refusal) EXPECT_EQ(q.back().text, c.refusal);
  }
  // The entry itself is no duplicate; beyond the last entry nothing counts.
  EXPECT_EQ(ValidateCodeFields(nullptr, Form(u"123", u"", u""), 1, table.data(), 3), 0);
  EXPECT_EQ(ValidateCodeFields(nullptr, Form(u"123", u"", u""), 0, table.data(), 0), 0);
  CodeFieldForm empty = Form(u"", u"", u"");
  empty.commands.clear();
  EXPECT_EQ(ValidateCodeFields(nullptr, empty, 0, table.data(), 0), 1);
  EXPECT_EQ(ui_.Questions().back().text, u"Empty function! Click Delete to remove or Add functions");
}

TEST_F(CodeFieldsTest, EnableCodeFieldsFollowsTheIndexAndTheCodeKind) {
  auto base = std::make_unique<BaseRecord>();
  std::memset(base.get(), 0, sizeof(BaseRecord));
  const std::u16string name = u"03 Alert-Long";
  // The names are 16-bit text, hence two bytes a character; the zeroed record ends the string.
  std::memcpy(base->functionNames[2], name.data(), name.size() * 2);
  ActiveSettings = base.get();
  // Kind 0 opens DTMF and tones, kind 1 DTMF and the event, kind 3 DTMF alone. Index 49 still has
  // code fields; at 50 and 120 all are shut whatever the kind.
  struct Case {
    size_t index;
    uint32_t kind;
    bool dtmf, tones, eas;
  } cases[] = {{0, 0, true, true, false}, {2, 1, true, false, true}, {3, 3, true, false, false},
               {49, 0, true, true, false}, {50, 0, false, false, false}, {120, 1, false, false, false}};
  for (const Case& c : cases) {
    CodeFieldForm f = Form(u"12", u"500", u"600");
    f.eas = u"TOR";
    EnableCodeFields(f, c.index, 4, c.kind);
    EXPECT_EQ(f.dtmfEnabled, c.dtmf);
    EXPECT_EQ(f.tonesEnabled, c.tones);
    EXPECT_EQ(f.easEnabled, c.eas);
    EXPECT_TRUE(f.dtmf.empty() && f.toneA.empty() && f.toneB.empty() && f.eas.empty() && f.commands.empty());
    EXPECT_EQ(f.functionCount, 5u);
  }
  CodeFieldForm f;
  EnableCodeFields(f, 2, 2, 0);
  // The name is cut at the hyphen, so "-Long" is dropped.
  EXPECT_EQ(f.functionName, u"03 Alert");
  EXPECT_EQ(FunctionComboItems(2), (std::vector<std::u16string>{u"", u"", u"03 Alert"}));
  // base is freed when the test ends, so the global must not keep pointing at it.
  ActiveSettings = nullptr;
}

}  // namespace
