/*
 * Runs FunctionTableModel through operator sessions against files on disk and checks what reaches
 * the form, the table, rtu_temp.ini, rtu.ini and the RTU's record. Each test starts from the same
 * rtu.ini and calls Open, which copies one section to the staging file. An edit first lives in the
 * form; leaving an entry or calling Store carries it into the table and the staging file, and Save
 * carries it on into rtu.ini and the record. Entry indexes count from 0, while ini keys and input
 * values count functions from 1.
 */
#include "station/speakers/function_table_model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "station/core/record_files.h"
#include "station/link/outgoing_queue.h"
#include "station/speakers/program_test_station.h"
#include "tests/support/scripted_ui.h"

namespace speakers_test {
namespace {

using testing_support::ScriptedUi;

// Places a unit with four functions between two neighbouring sections, which show that staging and
// saving leave other RTUs alone.
class FunctionTableModelTest : public ProgramStation {
 protected:
  static constexpr uint32_t kUnit = 4;
  void SetUp() override {
    ProgramStation::SetUp();
    // The type is written before Open because the model's function limit depends on it: 50 for
    // this type.
    SetUnitType(kUnit, "Orvalent-NX400");
    // Function 2 carries opcode 45, which the form shows as Invalid Value, and input2 names
    // function 5 although only four are defined; input3 belongs to function 4.
    WriteRtuIni(
        "[RTU 003]\r\nName=West\r\nCode01_Opcode01=02\r\n"
        "[RTU 004]\r\nName=North\r\n"
        "Code01_Opcode01=02\r\nCode01_String01=Wail\r\n"
        "Code02_Opcode01=18\r\nCode02_String01=Delay-10\r\nCode02_Opcode02=45\r\nCode02_String02=x\r\n"
        "Code03_Opcode01=05\r\nCode03_String01=Steady\r\n"
        "Code04_Opcode01=19\r\nCode04_String01=Relay 1 Cycle-5,5,60\r\n"
        "input2=5\r\ninput3=4\r\n"
        "[RTU 005]\r\nName=South\r\n");
  }
  void WriteRtuIni(const std::string& text) { ASSERT_TRUE(platform::WriteFileAtomic(RtuIniPath(), Utf16File(text))); }
  // The default tells a removed key from one that is present but empty: Delete All removes the
  // code keys but leaves input2 empty.
  std::u16string Staged(const char16_t* key) { return platform::IniStringU16(u"RTU 004", key, u"<none>", RtuStagingPath()); }
  std::vector<std::u16string> Texts() {
    std::vector<std::u16string> out;
    for (const SelectedCommand& c : model_.form().commands) out.push_back(c.text);
    return out;
  }
  void Open() { ASSERT_TRUE(model_.Open(kUnit)); }

  ScriptedUi ui_;
  FunctionTableModel model_;
};

TEST_F(FunctionTableModelTest, OpeningStagesOnlyTheUnitsSectionAndShowsEntryOne) {
  Open();
  EXPECT_EQ(Lines(RtuStagingPath(), u"RTU 003").size(), 0u);
  EXPECT_EQ(Lines(RtuStagingPath(), u"RTU 004"), Lines(RtuIniPath(), u"RTU 004"));
  EXPECT_EQ(FileBytes(RtuStagingPath()).substr(0, 2), std::string("\xFF\xFE", 2));
  EXPECT_EQ(model_.lastIndex(), 3u);
  EXPECT_EQ(model_.maxFunctions(), 50u);
  EXPECT_EQ(Texts(), std::vector<std::u16string>{u"Wail"});
  model_.Show(1);
  EXPECT_EQ(Texts(), (std::vector<std::u16string>{u"Delay-10", u"Invalid Value"}));
  model_.Show(3);
  EXPECT_EQ(Texts(), std::vector<std::u16string>{u"Relay 1 Cycle-5,5,60"});
  // Length is counted in slots and not in commands: this one cycle command takes five.
  EXPECT_EQ(model_.SlotsUsed(), 5u);
  EXPECT_TRUE(model_.form().inputChecked[2]);
  SetUnitType(kUnit, "Orvalent-NX");
  Open();
  EXPECT_EQ(model_.maxFunctions(), 200u);
}

TEST_F(FunctionTableModelTest, CommandsFitTwentySlots) {
  Open();
  model_.RemoveAllCommands();
  for (int i = 0; i < 19; ++i) ASSERT_EQ(model_.AddCommand(2, u"Wail", -1), FunctionTableModel::AddResult::kAdded);
  // Nineteen one-slot commands leave one slot free. The delay needs more than that and is refused,
  // while the plain command after it still fits and fills slot twenty.
  EXPECT_EQ(model_.AddCommand(18, u"Delay-4", -1), FunctionTableModel::AddResult::kFull);
  EXPECT_EQ(ui_.Questions().back().text, u"Maximum number of functions exceeded!");
  int at = -1;
  EXPECT_EQ(model_.AddCommand(1, u"Disarm", 0, &at), FunctionTableModel::AddResult::kAdded);
  EXPECT_EQ(at, 1);
  EXPECT_EQ(model_.form().commands[1].text, u"Disarm");
  EXPECT_EQ(model_.AddCommand(2, u"Wail", -1), FunctionTableModel::AddResult::kFull);
  EXPECT_EQ(model_.AddCommand(-1, u"", -1), FunctionTableModel::AddResult::kNothingSelected);
  EXPECT_EQ(ui_.Questions().back().text, u"Nothing Selected!");
}

TEST_F(FunctionTableModelTest, InputAssociations) {
  Open();
  ASSERT_TRUE(model_.SelectEntry(2));  // function 3
  // Input 2 names function 5: OK takes it over when the entry is stored.
  ui_.Queue(ScriptedUi::Answer::Button(IDCANCEL));
  EXPECT_FALSE(model_.CheckInput(1, true));
  model_.Store(2);
  EXPECT_EQ(Staged(u"input2"), u"5");
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  EXPECT_TRUE(model_.CheckInput(1, true));
  EXPECT_NE(ui_.Questions().back().text.find(u"function #05. Press OK"), std::u16string::npos);
  model_.Store(2);
  EXPECT_EQ(Staged(u"input2"), u"3");
  // Unchecking clears only the shown function's own association.
  model_.Show(3);
  // Function 4 does not hold input 2, so storing it with the box clear must leave function 3's
  // claim in place.
  model_.CheckInput(1, false);
  model_.Store(3);
  EXPECT_EQ(Staged(u"input2"), u"3");
  model_.Show(2);
  model_.CheckInput(1, false);
  model_.Store(2);
  EXPECT_EQ(Staged(u"input2"), u"");
}

TEST_F(FunctionTableModelTest, DeleteMovesTheLaterFunctionsDown) {
  Open();
  model_.form().dtmf = u"22";  // function 1's shown code is kept in the table when leaving
  ASSERT_TRUE(model_.SelectEntry(1));
  model_.form().dtmf = u"44";
  ASSERT_TRUE(model_.SelectEntry(3));
  model_.form().dtmf = u"55";
  // The box is set in the form directly, so no question is asked; leaving the entry then writes 4
  // to input4.
  model_.form().inputChecked[3] = true;
  ASSERT_TRUE(model_.SelectEntry(1));
  model_.DeleteFunction();
  EXPECT_EQ(model_.lastIndex(), 2u);
  EXPECT_EQ(model_.currentIndex(), 0u);
  // Function 3 had no code and function 4 had 55, so after the shift places 2 and 3 hold an empty
  // code and 55, and the freed fourth place is cleared.
  EXPECT_STREQ(model_.table()[1].dtmf, "");
  EXPECT_STREQ(model_.table()[2].dtmf, "55");
  EXPECT_STREQ(model_.table()[3].dtmf, "");
  EXPECT_EQ(Staged(u"Code02_String01"), u"Steady");
  EXPECT_EQ(Staged(u"Code03_String01"), u"Relay 1 Cycle-5,5,60");
  // The deleted program had two commands and its successor one; a leftover second key would be
  // read as part of the moved program.
  EXPECT_EQ(Staged(u"Code02_Opcode02"), u"<none>");
  EXPECT_EQ(Staged(u"Code04_Opcode01"), u"<none>");
  EXPECT_EQ(Staged(u"input3"), u"3");  // function 4's input follows it to 3
  EXPECT_EQ(Staged(u"input4"), u"3");
  EXPECT_EQ(Staged(u"input2"), u"5");
  EXPECT_EQ(Texts(), std::vector<std::u16string>{u"Wail"});
}

TEST_F(FunctionTableModelTest, DeleteAllLeavesOneEmptyFunction) {
  Open();
  ui_.Queue(ScriptedUi::Answer::Button(IDCANCEL));
  EXPECT_FALSE(model_.DeleteAll());
  EXPECT_EQ(Staged(u"Code01_Opcode01"), u"02");
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  EXPECT_TRUE(model_.DeleteAll());
  EXPECT_EQ(model_.lastIndex(), 0u);
  for (const char16_t* key : {u"Code01_Opcode01", u"Code02_String01", u"Code04_Opcode01"}) {
    EXPECT_EQ(Staged(key), u"<none>") << platform::U16ToUtf8(key);
  }
  // Inputs are emptied and not removed, and keys that belong to no function, such as Name, stay.
  EXPECT_EQ(Staged(u"input2"), u"");
  EXPECT_EQ(Staged(u"Name"), u"North");
}

TEST_F(FunctionTableModelTest, SaveReplacesTheUnitsSectionAndTheRecordCodes) {
  for (uint32_t s = 0; s < 3; ++s) LinkClientSlots[s].address = 0x0100007F + (s << 24);
  // An entry already waiting shows the order: the saved RTU goes to the front and 9 moves back one
  // place.
  RtuChangeQueue[2][0] = 9;
  Open();
  model_.form().dtmf = u"1'A2";  // the escaped form of "1a2"
  model_.form().eas = u"TOR - Tornado Warning";
  model_.AddCommand(19, u"Relay 1 Cycle-1,2,3", -1);
  // No Store comes first, so Save itself has to take in the edits of the shown form.
  ASSERT_EQ(model_.Save(), FunctionTableModel::SaveResult::kSaved);
  EXPECT_EQ(platform::FileSize(RtuStagingPath()), -1);
  EXPECT_EQ(Lines(RtuIniPath(), u"RTU 003"), (std::vector<std::string>{"Name=West", "Code01_Opcode01=02"}));
  EXPECT_EQ(Lines(RtuIniPath(), u"RTU 005"), std::vector<std::string>{"Name=South"});
  EXPECT_EQ(platform::IniStringU16(u"RTU 004", u"Code01_String02", u"", RtuIniPath()), u"Relay 1 Cycle-1,2,3");
  EXPECT_EQ(FileBytes(RtuIniPath()).substr(0, 2), std::string("\xFF\xFE", 2));
  const RtuRecord rec = Record(kUnit);
  // The apostrophe marks the next letter as lower case, so the record gets 1a2.
  EXPECT_STREQ(rec.functions[0].head + 4, "1a2");
  EXPECT_STREQ(reinterpret_cast<const char*>(&rec) + 24642, "TOR");
  EXPECT_EQ(RtuChangeQueue[2][0], kUnit);
  EXPECT_EQ(RtuChangeQueue[2][1], 9u);
  EXPECT_EQ(RtuChangeQueue[3][0], 0u);
}

TEST_F(FunctionTableModelTest, ALongCodeIsCutToTheRecordsTwelveCharacters) {
  Open();
  model_.form().dtmf = u"1234567890123456";
  ASSERT_EQ(model_.Save(), FunctionTableModel::SaveResult::kSaved);
  const RtuRecord rec = Record(kUnit);
  // Thirteen bytes are compared to include the terminator after the twelfth character. It sits at
  // head[16], and the byte after it must be zero too.
  EXPECT_EQ(std::string(rec.functions[0].head + 4, 13), std::string("123456789012\0", 13));
  EXPECT_EQ(rec.functions[0].head[17], '\0');
}

TEST_F(FunctionTableModelTest, AFailedSaveKeepsTheEditsAndTheStagingFile) {
  Open();
  model_.AddCommand(1, u"Disarm", -1);
  const std::string rtuIni = FileBytes(RtuIniPath());
  // rtu.ini cannot be replaced: a folder stands in its place.
  std::filesystem::remove(RtuIniPath());
  std::filesystem::create_directory(RtuIniPath());
  EXPECT_EQ(model_.Save(), FunctionTableModel::SaveResult::kWriteFailed);
  EXPECT_EQ(ui_.Questions().back().text, u"Error writing file");
  EXPECT_GT(platform::FileSize(RtuStagingPath()), 0);
  // No Store was called after adding Disarm, so the staging file must hold it by the time the
  // write fails.
  EXPECT_EQ(Staged(u"Code01_String02"), u"Disarm");
  EXPECT_EQ(Texts(), (std::vector<std::u16string>{u"Wail", u"Disarm"}));
  std::filesystem::remove(RtuIniPath());
  ASSERT_TRUE(platform::WriteFileAtomic(RtuIniPath(), rtuIni));
  EXPECT_EQ(model_.Save(), FunctionTableModel::SaveResult::kSaved);
  EXPECT_EQ(platform::IniStringU16(u"RTU 004", u"Code01_String02", u"", RtuIniPath()), u"Disarm");
}

// rtu.ini is written before the record: a Save that fails leaves the record
// byte for byte as it was, and the RTU's section of rtu.ini too.
TEST_F(FunctionTableModelTest, AFailedSaveLeavesTheRecordAsItWas) {
  Open();
  const RtuRecord before = Record(kUnit);
  model_.form().dtmf = u"1'A2";
  // The code and the tone belong to the record, so writing the record ahead of the failing file
  // would show in the comparison below.
  model_.form().toneA = u"1234";
  model_.AddCommand(1, u"Disarm", -1);
  std::filesystem::remove(RtuIniPath());
  std::filesystem::create_directory(RtuIniPath());
  EXPECT_EQ(model_.Save(), FunctionTableModel::SaveResult::kWriteFailed);
  const RtuRecord after = Record(kUnit);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

TEST_F(FunctionTableModelTest, QuitLeavesRtuIniAsItWas) {
  Open();
  const std::string before = FileBytes(RtuIniPath());
  model_.AddCommand(1, u"Disarm", -1);
  // Store reaches rtu_temp.ini only; without a Save the edit must not show up in rtu.ini.
  model_.Store(0);
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  EXPECT_TRUE(model_.ConfirmQuit());
  EXPECT_EQ(FileBytes(RtuIniPath()), before);
  EXPECT_EQ(ui_.Questions().back().text, u"Changes will not be saved");
}

// A read-back table is of one RTU: the window takes it only for its own.
TEST_F(FunctionTableModelTest, AReadBackIsTakenOnlyForTheWindowsOwnUnit) {
  Open();
  std::vector<ProgramEntry> table(kProgramEntries);
  std::strcpy(table[0].dtmf, "777");
  std::strcpy(table[0].toneA, "700");
  const std::vector<ProgramEntry> before = model_.table();
  model_.Show(2);
  // Covers no RTU at all and the two neighbours. Entry 2 is shown meanwhile, so a refused table
  // must not move the view to entry 0 either.
  for (const uint32_t other : {0u, 3u, 5u}) {
    EXPECT_FALSE(model_.TakeReadBack(other, table.data())) << other;
    EXPECT_EQ(std::memcmp(model_.table().data(), before.data(), sizeof(ProgramEntry) * kProgramEntries), 0);
    EXPECT_EQ(Texts(), std::vector<std::u16string>{u"Steady"});
  }
  EXPECT_NE(ErrorLog().find("of RTU 5"), std::string::npos);
  EXPECT_FALSE(model_.TakeReadBack(kUnit, nullptr));
  ASSERT_TRUE(model_.TakeReadBack(kUnit, table.data()));
  EXPECT_EQ(model_.form().dtmf, u"777");
  EXPECT_EQ(model_.form().toneA, u"700");
  // Accepting a table returns to entry 0, whose program comes from the staging file, unchanged
  // since Open.
  EXPECT_EQ(Texts(), std::vector<std::u16string>{u"Wail"});
  ASSERT_EQ(model_.Save(), FunctionTableModel::SaveResult::kSaved);
  EXPECT_STREQ(Record(kUnit).functions[0].head + 4, "777");
  EXPECT_STREQ(Record(5).functions[0].head + 4, "");
}

TEST_F(FunctionTableModelTest, DownloadQueuesToTheWindowsOwnUnit) {
  Open();
  ASSERT_TRUE(ReadCurrentRtu(7));  // another RTU in the command layer's record
  EXPECT_TRUE(model_.DownloadFromRtu());
  ASSERT_EQ(Count(), 1u);
  // The destination must be the window's RTU 4, not RTU 7, whose record was read last.
  EXPECT_EQ(Entry(0).destination, kUnit);
  EXPECT_EQ(Entry(0).kind, 6);
  EXPECT_TRUE(model_.form().commands.empty());
  // Not from a client station, nor over TETRA channels only.
  SetChannel(0, 9);
  EXPECT_FALSE(model_.DownloadAllowed());
  // One channel of another kind is enough to permit the download again.
  SetChannel(1, 1);
  EXPECT_TRUE(model_.DownloadAllowed());
  IsClientStation = 1;
  EXPECT_FALSE(model_.DownloadAllowed());
  IsClientStation = 0;
}

}  // namespace
}  // namespace speakers_test
