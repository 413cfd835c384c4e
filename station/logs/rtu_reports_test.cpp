/*
 * Checks both reports by writing records to rtu.dat and programs to rtu.ini, running the step
 * function to its end and comparing the captured lines. Put fills a record at the byte offsets the
 * report reads, Program adds ini keys, and Slice cuts a passage out of a long report. One test
 * sends the report through the runner into an export file and compares bytes; the name tables are
 * tested without the fixture. The files must be written before the report runs, since it reads
 * them as it goes.
 */
#include "station/logs/rtu_reports.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/ini.h"
#include "station/core/report_runner.h"
#include "station/logs/logs_test_fixture.h"
#include "station/logs/status_formatter_table.h"
#include "tests/support/report_capture.h"

namespace {

using Lines = std::vector<std::u16string>;

// The closing zero is copied too, so 154.525 fills all 8 bytes of its field. A longer text would
// run into the next field.
void Put(RtuRecord& rec, size_t offset, const char* text) {
  std::memcpy(reinterpret_cast<char*>(&rec) + offset, text, std::strlen(text) + 1);
}

class RtuReportsTest : public LogsTest {
 protected:
  void SetUp() override {
    LogsTest::SetUp();
    // The two bytes are the byte order mark of little-endian UTF-16. With nothing after them, each
    // test starts without programs.
    ASSERT_TRUE(platform::WriteFileAtomic(DataFile("rtu.ini"), "\xFF\xFE"));
    const char16_t* names[] = {u"01 Wail-Long", u"02 Alert", u"03 Fire-Call"};
    for (size_t i = 0; i < 3; ++i) platform::CopyU16(settings_->functionNames[i], 512, names[i]);
  }
  void TearDown() override {
    ResetStatusFormatterTable();
    LogsTest::TearDown();
  }

  // rtu.dat holding the records in order (RTU numbers 1, 2, ...).
  void WriteRtus(const std::vector<const RtuRecord*>& records) const {
    std::string bytes;
    // The size is passed because a record contains zero bytes, at which a plain string append
    // would stop. A record's place in the list decides its RTU number in the report.
    for (const RtuRecord* r : records) bytes.append(reinterpret_cast<const char*>(r), sizeof(RtuRecord));
    ASSERT_TRUE(platform::WriteFileAtomic(DataFile("rtu.dat"), bytes));
  }
  void Program(uint32_t rtu, int code, int entry, const char16_t* opcode, const char16_t* text = nullptr) const {
    const std::u16string section = platform::FormatW(u"RTU %03u", rtu);
    platform::WriteIniString(section.c_str(), platform::FormatW(u"Code%02d_Opcode%02d", code, entry).c_str(), opcode,
                             DataFile("rtu.ini"));
    if (text != nullptr) {
      platform::WriteIniString(section.c_str(), platform::FormatW(u"Code%02d_String%02d", code, entry).c_str(), text,
                               DataFile("rtu.ini"));
    }
  }
  static Lines Parameters(uint32_t from, uint32_t to) {
    return testing_support::CaptureReport(RunRtuParametersReport(nullptr, from, to)).lines;
  }
  // The lines from the one starting with first, count of them.
  static Lines Slice(const Lines& all, const std::u16string& first, size_t count) {
    // Compares whole lines and takes the first match, so with several RTUs a function heading
    // finds the earliest block that has it. The slice is shorter if the report ends first and
    // empty if nothing matches.
    for (size_t i = 0; i < all.size(); ++i) {
      if (all[i] == first) return Lines(all.begin() + i, all.begin() + std::min(all.size(), i + count));
    }
    return {};
  }
};

// A type with Whelen in it opens the radio, time, two-way and siren sections at once. Ahead of the
// first function stand 19 lines: the title, 5 of heading, 7 of type, radio and times, and 6 of
// two-way codes.
TEST_F(RtuReportsTest, WhelenUnitShowsRadioCodesAndSirenFunctions) {
  auto rec = Rtu(1, "YLT Whelen\xAE Rot");
  Put(*rec, 576, "154.525");
  Put(*rec, 24260, "00");
  Put(*rec, 24898, "1234567");
  Put(*rec, 584, "1.0");
  Put(*rec, 588, "3.0");
  Put(*rec, 592, "0.5");
  Put(*rec, 24621, "012345");
  Put(*rec, 24628, "023456");
  Put(*rec, 24635, "034567");
  Put(*rec, 24028, "1A1");
  Put(*rec, 24041, "2B2");
  Put(*rec, 24054, "3C3");
  Put(*rec, 24067, "4D4");
  Put(*rec, 24600, "5E5");
  Put(*rec, 22239 + 4, "12K");  // K is stored escaped
  Put(*rec, 22239 + 17, "A");
  Put(*rec, 22239 + 24, "B");
  Put(*rec, 24642, "SVR");
  Put(*rec, 24263, "1");
  Put(*rec, 22239 + 31, "2");
  Put(*rec, 22239 + 52, "3");
  Put(*rec, 22239 + 70, "4");
  Put(*rec, 22239 + 88, "5");
  Put(*rec, 24263 + 18, "6");  // relay 4
  Put(*rec, 24080, "7");
  Put(*rec, 24080 + 7, "8");
  Put(*rec, 24080 + 13, "9");
  Put(*rec, 24080 + 19, "10");
  // Code 59 has a name and 21 falls in a gap of the table, so functions 1 and 2 cover both
  // outcomes.
  reinterpret_cast<uint8_t*>(rec.get())[28040] = 59;
  reinterpret_cast<uint8_t*>(rec.get())[28041] = 21;
  WriteRtus({rec.get()});
  const Lines all = Parameters(1, 512);
  const Lines head = {u"RTU Parameters Report",
                      u"",
                      u"----------------------------------",
                      u"RTU Number               001",
                      u"----------------------------------",
                      u"",
                      u"Unit Type                YLT Whelen\u00AE Rotating",
                      u"RF Frequency             154.52500",
                      u"POCSAG RIC               1234567",
                      u"A-Time                   1.0",
                      u"B-Time                   3.0",
                      u"S-Time                   0.5",
                      u"EAS Location             012345 023456 034567",
                      u"DTMF 2-Way Codes:",
                      u"   Arm                   1A1",
                      u"   Disarm                2B2",
                      u"   Quiet Test            3C3",
                      u"   Report                4D4",
                      u"   Master Reset          5E5",
                      u"",
                      u"Function 01 Wail:",
                      u"DTMF                     12'+",
                      u"A Tone                   A",
                      u"B Tone                   B",
                      u"EAS Event                SVR",
                      u"Whelen\u00AE Function         DV9",
                      u"Relay # 01",
                      u"   Initial Off           1",
                      u"   Initial On            2",
                      u"   On                    3",
                      u"   Off                   4",
                      u"   Total                 5"};
  ASSERT_GE(all.size(), head.size());
  EXPECT_EQ(Lines(all.begin(), all.begin() + head.size()), head);
  // Relay 4 is compared apart from relay 1 because its texts come from other offsets.
  EXPECT_EQ(Slice(all, u"Relay # 04", 6),
            (Lines{u"Relay # 04", u"   Initial Off           6", u"   Initial On            7",
                   u"   On                    8", u"   Off                   9", u"   Total                 10"}));
  EXPECT_EQ(Slice(all, u"Function 02 Alert:", 6).back(), u"Whelen\u00AE Function         ");  // code 21: no name
  // Six functions of 7 + 4 x 6 lines, then the closing empty line.
  EXPECT_EQ(all.size(), 19u + 6u * 31u + 1u);
  EXPECT_EQ(all.back(), u"");
}

TEST_F(RtuReportsTest, UnitTypeBranches) {
  auto electronic = Rtu(1, "KTW Electronic");
  Put(*electronic, 22239 + 109, "Hi-Lo");
  auto dmr = Rtu(2, "DMR-100");
  auto base = Rtu(3, "BASE-900");
  auto ln300 = Rtu(4, "LN300");
  Put(*ln300, 584, "2.0");
  Put(*ln300, 693, "77");
  Put(*ln300, 693 + 13, "C");
  Put(*ln300, 693 + 20, "D");
  Put(*ln300, 24642, "TOR");
  WriteRtus({electronic.get(), dmr.get(), base.get(), ln300.get()});
  // Opcode 13 is Master Reset for IP units and Quiet Test for voice sirens, so the expected line
  // also proves that LN300 uses the IP table.
  Program(4, 1, 1, u"13");
  const Lines all = Parameters(1, 512);
  // KTW Electronic: two-way codes, and the electronic function of each function.
  EXPECT_EQ(Slice(all, u"Function 01 Wail:", 6).back(), u"Electronic_Function      Hi-Lo");
  // DMR: the six functions with their relays only.
  EXPECT_EQ(Slice(all, u"Unit Type                DMR-100", 4),
            (Lines{u"Unit Type                DMR-100", u"", u"Function 01 Wail:", u"Relay # 01"}));
  // Any other type: the unit type only.
  EXPECT_EQ(Slice(all, u"Unit Type                BASE-900", 3),
            (Lines{u"Unit Type                BASE-900", u"", u"----------------------------------"}));
  // LN300: times, EAS location, and per code its texts, then the IP unit program.
  EXPECT_EQ(Slice(all, u"Unit Type                LN300", 12),
            (Lines{u"Unit Type                LN300", u"A-Time                   2.0", u"B-Time                   ",
                   u"S-Time                   ", u"EAS Location               ", u"", u"Function 01 Wail:",
                   u"DTMF                     77", u"A Tone                   C", u"B Tone                   D",
                   u"EAS Event                TOR", u"01 Master Reset"}));
  // Three lines are asked for and two come back, which shows that only the closing line follows
  // the step.
  EXPECT_EQ(Slice(all, u"01 Master Reset", 3), (Lines{u"01 Master Reset", u""}));  // code 2 ends the list
}

TEST_F(RtuReportsTest, VoiceSirenProgramCountsItsStepBudget) {
  auto other = Rtu(1, "BASE-900");
  auto siren = Rtu(2, "YD-4");
  Put(*siren, 693, "4J5");
  Put(*siren, 693 + 13, "C");
  WriteRtus({other.get(), siren.get()});
  // RTU 7 gets another number as well, so virtual 7 belongs to RTU 2 alone. The mapping must be
  // written before the report is created, as the RangeReport constructor loads it.
  WriteMapping({{2, "007"}, {7, "107"}});
  Program(2, 1, 1, u"2");
  Program(2, 1, 2, u"9", u"Msg-5");
  Program(2, 1, 3, u"24", u"Amp-3");  // Amp / Zone takes three steps of the budget
  // Entries are stored up to 20, more than the budget allows, so the list must stop because of the
  // budget and not at a missing key.
  for (int e = 4; e <= 20; ++e) Program(2, 1, e, u"5");
  const Lines all = Parameters(7, 7);  // virtual 7 is actual 2; its program is in section "RTU 002"
  ASSERT_GE(all.size(), 8u);
  EXPECT_EQ(all[3], u"RTU Number               007");
  EXPECT_EQ(all[6], u"Unit Type                YD-4");
  EXPECT_EQ(Slice(all, u"Function 01 Wail:", 9),
            (Lines{u"Function 01 Wail:", u"DTMF                     4'*5", u"A Tone                   C",
                   u"B Tone                   ", u"EAS Event                ", u"01 Wail", u"02 Digital Voice-5",
                   u"03 Amp / Zone-3", u"04 Steady"}));
  EXPECT_EQ(all[all.size() - 2], u"18 Steady");  // 3 + 2 + 15 steps fill the 20
  EXPECT_EQ(all.back(), u"");
}

// Pins down trailing spaces, line ends and byte order in the exported file, which the captured
// lines cannot all show.
TEST_F(RtuReportsTest, OrvalentExportIsByteExact) {
  auto unit = Rtu(1, "Orvalent-NX");
  uint16_t delay = 7;
  std::memcpy(reinterpret_cast<char*>(unit.get()) + 26030, &delay, 2);
  WriteRtus({unit.get()});
  Program(1, 1, 1, u"9", u"Fire-5");
  Program(1, 1, 2, u"19", u"R-30");
  // Opcode 99 lies outside the table, yet a line is expected: its number and a space, with no
  // name.
  Program(1, 1, 3, u"99");
  // Opcode 0 must count as a real step, Arm, and not as a missing one. Code 3 has no key and ends
  // the list.
  Program(1, 2, 1, u"0");
  const char16_t* expected =
      u"RTU Parameters Report\r\n"
      u"\r\n"
      u"----------------------------------\r\n"
      u"RTU Number               001\r\n"
      u"----------------------------------\r\n"
      u"\r\n"
      u"Unit Type                Orvalent-NX\r\n"
      u"Voice under-run delay    7\r\n"
      u"\r\n"
      u"Function 01 Wail:\r\n"
      u"01 Digital Voice-5\r\n"
      u"02 Relay 1 Cycle-30\r\n"
      u"03 \r\n"
      u"\r\n"
      u"Function 02 Alert:\r\n"
      u"01 Arm\r\n"
      u"\r\n";
  std::string bytes;
  for (const char16_t* p = expected; *p != 0; ++p) {
    bytes.push_back(static_cast<char>(*p & 0xFF));
    bytes.push_back(static_cast<char>(*p >> 8));
  }
  ReportRun run;
  run.target = ReportTarget::kExportFile;
  run.exportPath = LogFile("parameters.txt");
  // The expected bytes begin with the title itself, so the comparison fails if these export
  // settings ask for a byte order mark.
  run.byteOrderMark = kRtuParametersExport.byteOrderMark;
  run.step = RunRtuParametersReport(nullptr, 1, 1);
  ASSERT_EQ(StartReport(std::move(run)), ReportStart::kStarted);
  PumpReportToEnd();
  EXPECT_EQ(Contents(LogFile("parameters.txt")), bytes);
}

TEST_F(RtuReportsTest, EmptyRangeGivesTitleAndClosingLine) {
  auto unit = Rtu(1, "BASE-900");
  WriteRtus({unit.get()});
  // No number is both at least 5 and at most 4, so the record is read and skipped.
  EXPECT_EQ(Parameters(5, 4), (Lines{u"RTU Parameters Report", u""}));
}

TEST(RtuReportTablesTest, NamesOfCodesAndOpcodes) {
  // Opcode names come from the UI strings, which no fixture loads for this test. The Whelen names
  // are literals and do not need them.
  LoadDefaultStrings();
  EXPECT_EQ(WhelenFunctionName(59), u"DV9");
  EXPECT_EQ(WhelenFunctionName(21), u"");
  EXPECT_EQ(WhelenFunctionName(15), u"Si-Test\u00AE");
  EXPECT_EQ(WhelenFunctionName(65), u"DV28");
  // The rows sit on the edges: 27 is the last IP opcode and 44 the last siren opcode, 31 exists
  // for sirens only, and 45 and -1 lie outside both tables.
  const struct {
    int64_t opcode;
    const char16_t* ip;
    const char16_t* siren;
  } cases[] = {{0, u"Arm", u"Arm"},
               {11, u"Quiet Test", u"Public Address"},
               {13, u"Master Reset", u"Quiet Test"},
               {19, u"Relay 1 Cycle", u"Phase Off"},
               {27, u"Ambient Attenuation", u"Zone B"},
               {31, u"", u"Relay 1 Off"},
               {44, u"", u"Ambient Attenuation"},
               {45, u"", u""},
               {-1, u"", u""}};
  for (const auto& c : cases) {
    EXPECT_EQ(IpUnitOpcodeName(c.opcode), c.ip) << c.opcode;
    EXPECT_EQ(VoiceSirenOpcodeName(c.opcode), c.siren) << c.opcode;
  }
}

// Each slot's stand-in formatter says which slot ran.
template <int Slot>
void SlotFormatter(HWND, int32_t mode, const RtuRecord*, char16_t* line, char16_t*, char16_t*) {
  // Mode 1 and a line buffer are what the status report must pass. A failed ASSERT leaves only
  // this function, so the slot line is then missing from the report too.
  ASSERT_EQ(mode, 1);
  ASSERT_NE(line, nullptr);
  const std::u16string text = platform::FormatW(u"slot %d", Slot);
  PrintReportLine(text.c_str(), 2);
}

// Registers one instantiation per slot number. The number has to be a template argument, because
// the formatter's parameters have no place for it.
template <int... Slots>
void RegisterSlots(std::integer_sequence<int, Slots...>) {
  (RegisterStatusFormatter(static_cast<StatusFormatterSlot>(Slots), SlotFormatter<Slots>), ...);
}

TEST_F(RtuReportsTest, StatusReportChoosesTheFormatterByUnitType) {
  RegisterSlots(std::make_integer_sequence<int, static_cast<int>(StatusFormatterSlot::kCount)>());
  using S = StatusFormatterSlot;
  // KTW Repeater and KTW 3917 both begin with K and must still part ways, which depends on the
  // order of the tests. The YLT type reaches the controller slot through Whelen, and the empty
  // type falls through to the voice siren.
  const struct {
    const char* type;
    S slot;
  } cases[] = {{"Orvalent-NX400", S::kNx400},   {"Orvalent-NX35", S::kNx400},  {"LN300", S::kNx400},
               {"Orvalent-NX", S::kOrvalent},   {"Orvalent-PA", S::kOrvalent}, {"Orvalent-NXBRU", S::kNxbru},
               {"KTW Repeater", S::kRepeater},  {"KTW 3917", S::kController},  {"YLT Whelen\xAE Omni", S::kController},
               {"BASE-900", S::kBase},          {"DIV-800", S::kSatelliteTerminal}, {"YD-4", S::kVoiceSiren},
               {"", S::kVoiceSiren}};
  std::vector<std::unique_ptr<RtuRecord>> records;
  std::vector<const RtuRecord*> pointers;
  for (const auto& c : cases) {
    records.push_back(Rtu(static_cast<uint32_t>(records.size() + 1), c.type));
    // The raw pointers stay valid while the vector grows, since only the owning pointers move and
    // not the records.
    pointers.push_back(records.back().get());
  }
  WriteRtus(pointers);
  const testing_support::CapturedReport report = testing_support::CaptureReport(RunRtuStatusReport(nullptr, 1, 512));
  // Each RTU gives four lines: a blank one, the formatter's line, another blank one and the
  // hyphens. With 13 types that makes 1 + 52 + 1 = 54.
  ASSERT_EQ(report.lines.size(), 1u + 4u * std::size(cases) + 1u);
  EXPECT_EQ(report.lines[0], u"Current RTU Status Report     03/15/26 12:00:00");
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].type);
    const size_t at = 1 + 4 * i;
    EXPECT_EQ(report.lines[at], u"");
    EXPECT_EQ(report.lines[at + 1], platform::FormatW(u"slot %d", static_cast<int>(cases[i].slot)));
    EXPECT_EQ(report.colours[at + 1], 2u);  // the formatter's own colour kind
    EXPECT_EQ(report.lines[at + 3], std::u16string(51, u'-'));
    EXPECT_EQ(report.colours[at + 3], kReportBlue);
  }
  EXPECT_EQ(report.colours[0], kReportBlue);
  EXPECT_EQ(report.lines.back(), u"");
}

}  // namespace
