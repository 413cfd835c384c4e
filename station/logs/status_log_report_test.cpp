/*
 * Exercises the status log report from its filter and line texts up to whole runs over
 * hand-written month archives. Run steps a StatusLogReportRun until it says it is done, while a
 * Collect sink keeps the rows, separators, progress and errors for comparison. Station tests put
 * archives in the data directory; client tests install a link command responder that fills the
 * global HistoryBuffer and HistoryRecordCount instead. Whole runs are often repeated with several
 * budgets, because the output must not depend on where a step ends.
 */
#include "station/logs/status_log_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/text.h"
#include "station/core/link_command.h"
#include "tests/support/link_command_recorder.h"
#include "station/logs/logs_test_fixture.h"
#include "station/logs/status_log_test_records.h"

namespace {

using status_log_test::At;
using status_log_test::Make;
using status_log_test::Rec;

// What the report gave, as text.
class Collect : public StatusLogReportSink {
 public:
  // The row passed in must count records from 0 without gaps. Separators do not advance it, since
  // OutputSeparator leaves rows alone.
  void OutputRecord(const SystemLogRecord& rec, uint32_t row) override {
    EXPECT_EQ(row, rows++);
    out.push_back(platform::FieldText(rec.sequence, 8) + " " + platform::FieldText(rec.source, 4));
    ++sinceStep;
  }
  void OutputSeparator() override { out.push_back("--"); }
  void SetProgress(uint32_t position) override { progress.push_back(position); }
  void ShowError(const char16_t* text) override { errors.push_back(platform::U16ToUtf8(text)); }
  uint32_t rows = 0;
  uint32_t sinceStep = 0;  // records output by the current step
  std::vector<std::string> out;
  std::vector<uint32_t> progress;
  std::vector<std::string> errors;
};

class StatusLogReportTest : public LogsTest {
 protected:
  // The responders capture locals of a test by reference, and those are gone once the test body
  // ends. Dropping the responder first keeps a later link command from reaching them.
  void TearDown() override {
    SetLinkCommandResponder({});
    LogsTest::TearDown();
  }

  void WriteArchive(const std::string& name, const std::vector<Rec>& recs, size_t extraBytes = 0) const {
    // A failed ASSERT here returns only from this helper; the test records a fatal failure but
    // goes on with its next line.
    ASSERT_TRUE(status_log_test::WriteArchive(DataFile(name), recs, extraBytes));
  }

  StatusLogSelections Selections(SYSTEMTIME from, SYSTEMTIME to, const char* fromRtu, const char* toRtu) const {
    // The defaults supply the full index range and a filter with every item on, so a test changes
    // just the limits it is about.
    StatusLogSelections sel = DefaultStatusLogSelections(from, 512);
    sel.from = from;
    sel.to = to;
    sel.fromRtu = fromRtu;
    sel.toRtu = toRtu;
    return sel;
  }

  // Runs the report to its end with the given budget per step.
  static Collect Run(const StatusLogSelections& sel, uint32_t budget, uint32_t* monthsRead = nullptr) {
    Collect sink;
    // The run writes into the sink, so the sink is declared first and outlives it.
    StatusLogReportRun run(sel, sink);
    // A step does about its budget: never more records than its budget.
    uint32_t most = 0;
    // With a budget of 1 a run needs many steps, so the cap is set far above the small archives
    // here and stops only a run that never finishes.
    for (size_t steps = 1;; ++steps) {
      const bool done = run.Step(budget);
      // Taken before the check of done, so that the records of the last step count against the
      // budget too.
      most = std::max(most, sink.sinceStep);
      sink.sinceStep = 0;
      if (done) break;
      if (steps > 1000000) {
        ADD_FAILURE() << "the report does not end";
        break;
      }
    }
    EXPECT_LE(most, budget);
    // Must be asked while the run still exists; it ends with this function.
    if (monthsRead != nullptr) *monthsRead = run.MonthsRead();
    return sink;
  }
};

// ---- filter ----

struct FilterCase {
  uint8_t code;
  uint8_t sub;
  uint8_t outOfSync;
  std::vector<int> unchecked;  // items cleared; the rest stay checked
  bool included;
};

TEST_F(StatusLogReportTest, MessageFilterGovernsEachCodeByItsItem) {
  // Inputs are governed by item 32 + sub and outputs by 48 + sub: code 81 with sub 16 gives item
  // 48, code 83 with sub 2 gives item 50. Sub 0 must not fall onto item 32, which belongs to
  // something else, so clearing 32 leaves that record in.
  const FilterCase cases[] = {
      {16, 0, 1, {1}, true},       // Activation off, Out of Sync on: a flagged record stays
      {16, 0, 1, {1, 8}, false},   // both off
      {16, 0, 0, {1}, false},      // flag clear: out
      {32, 0, 0, {2}, false},
      {37, 0, 1, {2}, true},       // Out of Sync lets a flagged poll through
      {16, 0, 0, {2}, true},       // Poll Request off does not touch Activation
      {83, 2, 0, {50}, false},     // output 2
      {83, 2, 0, {49}, true},
      {84, 4, 0, {52}, false},
      {95, 0, 0, {6}, false},      // Audio Current
      {81, 16, 0, {48}, false},    // input 16
      {82, 1, 0, {33}, false},     // input 1
      {81, 0, 0, {32}, true},      // no input 0: no item governs it
      {81, 40, 0, {}, true},
      {46, 0, 0, {37}, false},     // input 5 (Rear Input)
      {49, 0, 0, {38}, false},     // input 6 (Alert Button)
      {68, 0, 0, {0}, false},      // System Message
      {96, 0, 0, {29}, false},
      {17, 0, 0, {8}, false},
  };
  for (const FilterCase& c : cases) {
    StatusLogFilter filter;
    // Starting from a full filter shows that the cleared items alone decide the result of a case.
    filter.fill(true);
    for (int item : c.unchecked) filter[static_cast<size_t>(item)] = false;
    const SystemLogRecord rec = Make({1, "03/15/26", "12:00:00", "001", c.code, c.sub, c.outOfSync});
    // The casts make a failure print the codes as numbers; a uint8_t would be printed as a
    // character.
    EXPECT_EQ(StatusLogEventIncluded(filter, rec), c.included) << int(c.code) << "/" << int(c.sub);
  }
  // The out-of-sync case where Activation is off and Out of Sync is on.
  StatusLogFilter filter;
  // The reverse start: with item 8 as the one checked item, an Activation record gets in only
  // through its out-of-sync flag.
  filter.fill(false);
  filter[8] = true;
  EXPECT_TRUE(StatusLogEventIncluded(filter, Make({1, "03/15/26", "12:00:00", "001", 16, 0, 1})));
  EXPECT_FALSE(StatusLogEventIncluded(filter, Make({1, "03/15/26", "12:00:00", "001", 16, 0, 0})));
}

TEST_F(StatusLogReportTest, WithEveryItemClearedOnlyUngovernedCodesRemain) {
  StatusLogFilter none;
  none.fill(false);
  std::vector<int> kept;
  for (int code = 0; code <= 120; ++code) {
    // Sub 1 points the input and output codes at real items, 33 and 49, which are cleared here.
    // With sub 0, code 81 has no item and would turn up among the kept codes. The flag stays 0 so
    // that Out of Sync plays no part.
    const SystemLogRecord rec = Make({1, "03/15/26", "12:00:00", "001", static_cast<uint8_t>(code), 1, 0});
    // Collecting stops at 97, the first code of the unbroken ungoverned range; the check below
    // covers that range up to 120.
    if (StatusLogEventIncluded(none, rec) && code <= 97) kept.push_back(code);
    if (code > 96) {
      EXPECT_TRUE(StatusLogEventIncluded(none, rec)) << code;
    }
  }
  const std::vector<int> expected = {11, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 69, 70, 77, 78, 97};
  EXPECT_EQ(kept, expected);
}

TEST_F(StatusLogReportTest, FilterItemTexts) {
  EXPECT_EQ(StatusLogFilterItemText(0, 0), u"System Message");
  // The second argument picks between two names for item 29; the other items here are asked with
  // 0.
  EXPECT_EQ(StatusLogFilterItemText(29, 0), u"VarnettIP");
  EXPECT_EQ(StatusLogFilterItemText(29, 1), u"Plexnote");
  EXPECT_EQ(StatusLogFilterItemText(32, 0), u"CVNModem-Dravelin");
  EXPECT_EQ(StatusLogFilterItemText(33, 0), u"Input 1");
  // Items 37 and 38 carry two names because the rear input and alert button codes, 46 and 49,
  // share them with inputs 5 and 6.
  EXPECT_EQ(StatusLogFilterItemText(37, 0), u"Input 5 / Rear Input");
  EXPECT_EQ(StatusLogFilterItemText(38, 0), u"Input 6 / Alert Button");
  EXPECT_EQ(StatusLogFilterItemText(48, 0), u"Input 16");
  EXPECT_EQ(StatusLogFilterItemText(49, 0), u"Output 1");
  EXPECT_EQ(StatusLogFilterItemText(52, 0), u"Output 4");
}

// ---- lines ----

TEST_F(StatusLogReportTest, LineFormatsAndColours) {
  const SystemLogRecord rec = Make({42, "12/31/25", "23:59:59", "Z3", 16, 0, 1, u"Activation, Zone 3, Siren"});
  // The separator, two spaces or one comma, follows the last field as well, so both forms end with
  // it.
  EXPECT_EQ(FormatStatusLogLine(rec, false), u"0000042  12/31/25  23:59:59  Z3  Activation, Zone 3, Siren  ");
  EXPECT_EQ(FormatStatusLogLine(rec, true), u"0000042,12/31/25,23:59:59,Z3,Activation, Zone 3, Siren,");

  const auto colour = [](uint8_t code, uint8_t oos) {
    // Colours are COLORREF values with red in the lowest byte: 0xD30094 has red 0x94 = 148, green
    // 0 and blue 0xD3 = 211.
    return StatusLogRowColour(Make({1, "01/01/26", "00:00:00", "001", code, 0, oos}));
  };
  // Code 0 stays black even with the out-of-sync flag set.
  EXPECT_EQ(colour(0, 1), 0x000000u);
  EXPECT_EQ(colour(16, 1), 0xC8C800u);  // (0, 200, 200)
  EXPECT_EQ(colour(32, 0), 0xD30094u);  // (148, 0, 211)
  EXPECT_EQ(colour(37, 1), 0xE16941u);  // (65, 105, 225)
}

TEST_F(StatusLogReportTest, HeadingBlock) {
  StatusLogSelections sel = Selections(At(2025, 12, 31, 0, 0, 0), At(2026, 1, 2, 23, 59, 0), "005", "010");
  // Given without padding to show that the heading itself widens it to seven digits, 0000012.
  sel.fromIndex = "12";
  sel.toIndex = "9999999";
  // The print time is passed in rather than read from the clock, which makes the first line
  // predictable.
  const auto lines = StatusLogHeadingLines(sel, At(2026, 1, 5, 8, 7, 6));
  EXPECT_EQ(lines[0], u"Calvorn Varnett\u00AE System Log         01/05/26 08:07:06");
  EXPECT_EQ(lines[1], u"Number 0000012 - 9999999");
  // The date line shows whole days with four-digit years; the 23:59 of the To time does not
  // appear.
  EXPECT_EQ(lines[2], u"Date 12/31/2025 - 01/02/2026");
  EXPECT_EQ(lines[3], u"From RTU 005 - To RTU 010");
  EXPECT_EQ(lines[4], u"");
  EXPECT_EQ(lines[5], u"Number     Date        Time     RTU  Description/Status ");
}

TEST_F(StatusLogReportTest, MonthNamesAndDefaults) {
  EXPECT_EQ(StatusLogMonthFileName(12, 2025), "AlarmLog12_25.DAT");
  // The file name keeps just the last two digits of the year, so 1999 gives 99.
  EXPECT_EQ(StatusLogMonthFileName(3, 1999), "AlarmLog03_99.DAT");
  EXPECT_EQ(StatusLogRtuText("7"), "007");
  // A text longer than three characters keeps its first three, so "0512" becomes "051" and not
  // "512".
  EXPECT_EQ(StatusLogRtuText("0512"), "051");
  const StatusLogSelections sel = DefaultStatusLogSelections(At(2026, 3, 15, 12, 34, 56), 48);
  EXPECT_EQ(sel.fromIndex, "0000001");
  EXPECT_EQ(sel.toIndex, "9999999");
  EXPECT_EQ(sel.fromRtu, "001");
  EXPECT_EQ(sel.toRtu, "048");
  // The three parts are unsigned, so a sum of 0 means that each is 0: the default range begins at
  // midnight.
  EXPECT_EQ(sel.from.wHour + sel.from.wMinute + sel.from.wSecond, 0);
  EXPECT_EQ(sel.to.wHour, 23);
  EXPECT_EQ(sel.to.wMinute, 59);
  EXPECT_EQ(sel.to.wSecond, 0);
  for (bool on : sel.filter) EXPECT_TRUE(on);
}

TEST_F(StatusLogReportTest, DamagedRecordTextsAreCutWithinTheirFields) {
  // With every byte an 'x', no field has a terminator. Each text must then end one character short
  // of its field, or reading would run on into the next one.
  std::string bytes(kSystemLogRecordSize, 'x');
  const SystemLogRecord rec =
      StatusLogMonthRecord(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0);
  EXPECT_EQ(std::strlen(rec.sequence), 7u);
  EXPECT_EQ(std::strlen(rec.source), 3u);
  EXPECT_EQ(platform::U16Length(rec.text), 49u);
  // Each of the six fields is followed by one comma, which makes 80 characters for the longest
  // possible texts.
  EXPECT_EQ(FormatStatusLogLine(rec, true).size(), 7u + 1 + 8 + 1 + 8 + 1 + 3 + 1 + 49 + 1);
}

// ---- the report ----

TEST_F(StatusLogReportTest, DateOrderAcrossAYearEnd) {
  // November lies before the From date. Its record must not appear, and the month count of 2 below
  // shows that its archive is not read at all.
  WriteArchive("AlarmLog11_25.DAT", {{1, "11/30/25", "23:59:59", "005"}});
  WriteArchive("AlarmLog12_25.DAT", {
                                        {2, "12/30/25", "23:59:59", "005"},  // before the From time
                                        {3, "12/31/25", "00:00:00", "005"},  // exactly the From time
                                        {4, "12/31/25", "10:00:00", "004"},  // below the RTU range
                                        {5, "12/31/25", "10:00:01", "ALL"},
                                        {6, "12/31/25", "10:00:02", "Z3"},
                                        {7, "12/31/25", "10:00:03", "901"},
                                        {8, "12/31/25", "10:00:04", "011"},
                                        {9, "12/31/25", "10:00:05", "010", 16},
                                    },
               100);  // a partial last record is ignored
  // Record 12 is earlier in the day than record 10 but stands after it in the archive. The report
  // keeps archive order and does not sort by time.
  WriteArchive("AlarmLog01_26.DAT", {
                                        {10, "01/01/26", "23:59:00", "006"},  // exactly the To time
                                        {11, "01/01/26", "23:59:01", "006"},  // after it
                                        {12, "01/01/26", "12:00:00", "007", 54},
                                    });
  StatusLogSelections sel = Selections(At(2025, 12, 31, 0, 0, 0), At(2026, 1, 1, 23, 59, 0), "005", "010");
  // In date order the RTU range 005 to 010 removes 004 and 011, while ALL, Z3 and 901 come through
  // although they are not RTU numbers in that range. Both time limits are inclusive: records 3 and
  // 10 sit exactly on them.
  const std::vector<std::string> expected = {"0000003 005", "0000005 ALL", "0000006 Z3", "0000007 901",
                                             "0000009 010", "0000010 006", "0000012 007"};
  // A budget of 1 breaks after every record, 7 breaks inside a month, and a million takes whole
  // months at once.
  for (uint32_t budget : {1u, 7u, 1000000u}) {
    uint32_t months = 0;
    const Collect got = Run(sel, budget, &months);
    EXPECT_EQ(got.out, expected) << budget;
    EXPECT_TRUE(got.errors.empty());
    EXPECT_EQ(months, 2u);
  }

  // Index range and the message filter.
  sel.fromIndex = "6";
  // The bare "6" and the padded "0000010" work alike as limits, and both ends belong to the range.
  sel.toIndex = "0000010";
  sel.filter[1] = false;   // Activation: record 9
  sel.filter[24] = false;  // Watchdog: record 12
  EXPECT_EQ(Run(sel, 3).out, (std::vector<std::string>{"0000006 Z3", "0000007 901", "0000010 006"}));
}

TEST_F(StatusLogReportTest, MissingMonthsAreSkippedAndProgressSteps) {
  std::vector<Rec> many;
  for (uint32_t i = 1; i <= 250; ++i) many.push_back({i, "03/15/26", "12:00:00", "001"});
  WriteArchive("AlarmLog03_26.DAT", many);
  // January and February have no archive; the run must pass over them and still reach March.
  const Collect got = Run(Selections(At(2026, 1, 1, 0, 0, 0), At(2026, 3, 31, 0, 0, 0), "001", "512"), 64);
  EXPECT_EQ(got.out.size(), 250u);
  // Steps at records 1, 102 and 203.
  EXPECT_EQ(got.progress, (std::vector<uint32_t>{10, 20, 30}));
}

TEST_F(StatusLogReportTest, OrderByRtuReadsEachMonthOnceAndKeepsTheOrder) {
  // The sources are mixed on purpose: records 1 and 5 share RTU 2 with others between them, and
  // must come out together in their old order.
  WriteArchive("AlarmLog01_26.DAT", {
                                        {1, "01/05/26", "10:00:00", "002"},
                                        {2, "01/05/26", "10:00:01", "ALL"},
                                        {3, "01/05/26", "10:00:02", "001"},
                                        {4, "01/05/26", "10:00:03", "901"},
                                        {5, "01/05/26", "10:00:04", "002"},
                                    });
  WriteArchive("AlarmLog02_26.DAT", {
                                        {6, "02/05/26", "10:00:00", "001"},
                                        {7, "02/05/26", "10:00:01", "003"},
                                        {8, "02/05/26", "10:00:02", "Z3"},
                                    });
  WriteArchive("AlarmLog03_26.DAT", {{9, "03/05/26", "10:00:00", "002"}});
  // Starting at 000 brings in RTU 0, which collects ALL, zone sources and station numbers. Record
  // 7 from 003 is out of range.
  StatusLogSelections sel = Selections(At(2026, 1, 1, 0, 0, 0), At(2026, 3, 31, 23, 59, 0), "000", "002");
  sel.sortByRtu = true;
  // A separator closes each month that gave rows for an RTU; a month without any, such as February
  // for RTU 2, leaves none.
  const std::vector<std::string> expected = {
      "0000002 ALL", "0000004 901", "--", "0000008 Z3", "--",  // RTU 0: its January, its February
      "0000003 001", "--", "0000006 001", "--",                // RTU 1
      "0000001 002", "0000005 002", "--", "0000009 002", "--",  // RTU 2
  };
  for (uint32_t budget : {1u, 2u, 1000000u}) {
    uint32_t months = 0;
    const Collect got = Run(sel, budget, &months);
    EXPECT_EQ(got.out, expected) << budget;
    // Three RTUs over three months make nine passes, so the records of a month have to be kept
    // between RTUs instead of being read again.
    EXPECT_EQ(months, 3u) << "each month once per report";
  }
  // A station number in the range belongs to itself as well as to RTU 0.
  sel.fromRtu = "900";
  sel.toRtu = "999";
  // RTU 0 is outside 900 to 999, so ALL and Z3 drop out and 901 appears under its own number.
  EXPECT_EQ(Run(sel, 5).out, (std::vector<std::string>{"0000004 901", "--"}));
}

TEST_F(StatusLogReportTest, ClientFetchesEachMonthIntoTheHistoryBuffer) {
  // On a client the months come through link commands, so this test writes no archive files.
  IsClientStation = 1;
  std::vector<uint32_t> asked;
  SetLinkCommandResponder([&asked](const LinkCommandRequest& request) -> uint8_t {
    EXPECT_EQ(request.command, kLinkGetHistory);
    // The buffer must be allocated and its size set before the command goes out, because the
    // answer is written straight into it.
    EXPECT_NE(HistoryBuffer, nullptr);
    EXPECT_EQ(HistoryBufferBytes, kHistoryBufferBytes);
    asked.push_back(request.linkArgument);
    // The argument holds the month in its low 16 bits and the two-digit year above them, so
    // December 2025 is 12 + 25 * 65536 = 1638412.
    if (request.linkArgument == (12u | (25u << 16))) {
      const SystemLogRecord recs[] = {Make({7, "12/31/25", "08:00:00", "003"}),
                                      Make({8, "12/31/25", "09:00:00", "004"})};
      std::memcpy(HistoryBuffer, recs, sizeof recs);
      // Set for December only. If this count and the records lasted into January, they would pass
      // the date range and appear twice.
      HistoryRecordCount = 2;
    }  // the server has nothing for January
    return 1;
  });
  const Collect got = Run(Selections(At(2025, 12, 1, 0, 0, 0), At(2026, 1, 31, 0, 0, 0), "001", "512"), 100);
  EXPECT_EQ(got.out, (std::vector<std::string>{"0000007 003", "0000008 004"}));
  EXPECT_EQ(asked, (std::vector<uint32_t>{12u | (25u << 16), 1u | (26u << 16)}));
  EXPECT_EQ(HistoryBuffer, nullptr);  // released after each month
}

TEST_F(StatusLogReportTest, ClientKeepsTheHistoryBufferForTheNextMonthUnlessAReportHoldsIt) {
  IsClientStation = 1;
  std::vector<const uint8_t*> buffers;
  SetLinkCommandResponder([&buffers](const LinkCommandRequest&) -> uint8_t {
    // Each fetch sends other records, so that a fetch into a buffer being scanned would show.
    const uint32_t n = static_cast<uint32_t>(buffers.size());
    buffers.push_back(HistoryBuffer);
    const SystemLogRecord recs[] = {Make({7 + 10 * n, "12/31/25", "08:00:00", "003"}),
                                    Make({8 + 10 * n, "12/31/25", "09:00:00", "004"})};
    std::memcpy(HistoryBuffer, recs, sizeof recs);
    HistoryRecordCount = 2;
    return 1;
  });
  const StatusLogSelections december = Selections(At(2025, 12, 1, 0, 0, 0), At(2025, 12, 31, 23, 0, 0), "001", "512");
  // The rows of this run do not matter; it is here to make two fetches whose buffer addresses can
  // be compared.
  Run(Selections(At(2025, 12, 1, 0, 0, 0), At(2026, 1, 31, 0, 0, 0), "001", "512"), 100);
  // An ASSERT, because the next line indexes both entries.
  ASSERT_EQ(buffers.size(), 2u);
  EXPECT_EQ(buffers[0], buffers[1]) << "the next month is read into the same buffer";

  // A report in the middle of its month holds the buffer: another report fetches into one of its own.
  Collect first;
  {
    StatusLogReportRun run(december, first);
    // One record of two is out, so the run is in the middle of its month and still needs the
    // buffer.
    EXPECT_FALSE(run.Step(1));
    ASSERT_EQ(buffers.size(), 3u);
    EXPECT_EQ(buffers[2], buffers[1]);
    EXPECT_EQ(Run(december, 100).out, (std::vector<std::string>{"0000037 003", "0000038 004"}));
    ASSERT_EQ(buffers.size(), 4u);
    EXPECT_NE(buffers[3], buffers[2]);
    while (!run.Step(1)) {
    }
  }
  // Had the inner report fetched into the same buffer, the second row would read 0000038 instead
  // of 0000028.
  EXPECT_EQ(first.out, (std::vector<std::string>{"0000027 003", "0000028 004"}));
  EXPECT_EQ(HistoryBuffer, nullptr);
}

}  // namespace
