/*
 * Tests the decoding of the parameter report by way of the registered family decoder, as far as
 * the Config window. Report builds an information field; Shown sets up an awaited read-parameters
 * command to unit 12, decodes the field as that unit's answer and returns the copy the window
 * received. The tests compare such copies as a whole structure, or field by field over a range of
 * unit types and lengths. Others check the frequency text at its limits, the refusal of a report
 * that nobody awaits, and that the record file stays unchanged.
 */
#include "station/controllers/parameter_report_decoder.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "station/controllers/controllers_test_station.h"
#include "station/link/status_family_table.h"

namespace controllers_test {
namespace {

using Bytes = std::vector<uint8_t>;

// The length must be at least 1, for the kind byte. Pokes beyond the end are dropped, so one
// settings list serves an 80-byte report, which has no offsets 101 to 103, as well as a 104-byte
// one.
Bytes Report(size_t length, uint8_t type, std::vector<std::pair<size_t, uint8_t>> pokes = {}) {
  Bytes r(length, 0);
  r[0] = 18;
  if (length > 9) r[9] = type;
  for (auto [at, value] : pokes) {
    if (at < length) r[at] = value;
  }
  return r;
}
// Copies no terminator: a code in the report ends at an 'x' or where its field ends. The caller
// keeps the text inside r.
void Put(Bytes& r, size_t at, const char* text) { std::memcpy(r.data() + at, text, std::strlen(text)); }
template <size_t N>
void Set(char (&field)[N], const char* text) {
  // The zeros behind the text count, because whole structures are compared with memcmp, unused
  // bytes included.
  std::memset(field, 0, N);
  std::memcpy(field, text, std::strlen(text));
}

class ParameterReportTest : public ControllersStation {
 protected:
  void SetUp() override {
    ControllersStation::SetUp();
    OpenCopyingWindow(LinkWindow::kConfig, sizeof(ParameterReport));
  }
  void Decode(const Bytes& info, uint32_t source = 12) {
    DecodedLinkFrame f = Frame(source, info);
    // Goes through the decoder table rather than calling DecodeParameterReport, so a missing
    // registration fails here too.
    FamilyDecoders().parameterReport(&f, static_cast<int32_t>(info.size()));
  }
  // The report that reached the Config window for the awaited reply.
  ParameterReport Shown(const Bytes& info) {
    ParameterReport p;
    // The fill keeps a report that did not arrive from passing as an empty one.
    std::memset(&p, 0xEE, sizeof p);
    // Shown runs many times in one test, and the count below must be of this call's copies alone.
    copies_.clear();
    // Unit 12 is also Decode's default source; a report from another unit would not complete this
    // command.
    AwaitReply(5, 12);
    Decode(info);
    EXPECT_EQ(Count(), 0u);
    EXPECT_EQ(copies_.size(), 1u);
    if (copies_.size() == 1 && copies_[0].size() == sizeof p) std::memcpy(&p, copies_[0].data(), sizeof p);
    return p;
  }
};

TEST_F(ParameterReportTest, AVoiceSirenReportReachesTheConfigWindowByteForByte) {
  Bytes r = Report(104, 35);
  // The reference 0x00C8 halved is 100; 64 * 9 + 88 / 2 is 620; 620 * 20.95 / 100 + 21.4 gives
  // 151.29.
  r[1] = 0x00, r[2] = 0xC8, r[3] = 0x00, r[4] = 0x09, r[5] = 88;  // 151.29 MHz, two-byte divider form
  // The times count thirtieths of a second: 45 / 30 is 1.5, 30 / 30 is 1.0 and 255 / 30 is 8.5.
  r[6] = 45, r[7] = 30, r[8] = 255;
  Put(r, 10, "1234x9999999");
  // The five codes take 12 bytes each from offset 10. An 'x' ends a code early, so "1234x9999999"
  // reads as "1234", while a code of 12 digits fills its field and has no 'x'.
  Put(r, 22, "123456789012");
  Put(r, 34, "*#ABCDx");
  Put(r, 46, "0x");
  Put(r, 58, "987654321012");
  r[70] = 12, r[71] = 3, r[72] = 20, r[73] = 1, r[74] = 0, r[75] = 3;
  // Three two-way codes of six characters, then the seven of the RIC at offsets 94 to 100.
  Put(r, 76, "123456ABCDEF7890#*1234567");
  r[101] = 2, r[102] = 1, r[103] = 1;  // amplifier fields belong to the YDNT-B only

  ParameterReport want;
  // Clears padding as well as fields, which the memcmp below needs.
  std::memset(&want, 0, sizeof want);
  Set(want.unitTypeName, "YD-5");
  Set(want.frequencyText, "151.29000");
  Set(want.aTimeText, "1.5");
  Set(want.bTimeText, "1.0");
  Set(want.sTimeText, "8.5");
  Set(want.reportCode, "1234");
  Set(want.armCode, "123456789012");
  Set(want.quietTestCode, "*#ABCD");
  Set(want.disarmCode, "0");
  Set(want.masterResetCode, "987654321012");
  Set(want.twoWayCode1, "123456");
  Set(want.twoWayCode2, "ABCDEF");
  Set(want.twoWayCode3, "7890#*");
  Set(want.pocsagRic, "1234567");
  want.decoderModule = 1;
  want.voiceUnderrunDelay = 12;
  want.power = 3;
  want.ambientAttenuation = 20;
  want.relay1On = 1;
  want.relay3On = 1;
  // Offset 75 holds both relays as bits that keep their place: 3 & 1 is 1 for relay 3, and 3 & 2
  // is 2 for relay 4.
  want.relay4On = 2;

  const ParameterReport got = Shown(r);
  EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0);
  EXPECT_STREQ(got.frequencyText, want.frequencyText);
  EXPECT_STREQ(got.masterResetCode, want.masterResetCode);
}

TEST_F(ParameterReportTest, FieldsByUnitTypeAndLength) {
  using Check = std::function<std::string(const ParameterReport&)>;
  const auto n = [](uint32_t v) { return std::to_string(v); };
  const Check name = [](const ParameterReport& p) { return std::string(p.unitTypeName); };
  // Offset 75 is read by type. For the YD-4 the value 3 sets relays 3 and 4; for the NXBRU its low
  // two bits are radioPtt and sendOnTimeout, and the relays are the next two, so 12 gives 4 and 8.
  const Check relays = [n](const ParameterReport& p) {
    return n(p.relay1On) + n(p.relay2On) + n(p.relay3On) + n(p.relay4On) + "/" + n(p.radioPtt) + n(p.sendOnTimeout);
  };
  // The YD-4 takes the delay from offset 70 alone, giving 1. The NX types take 69 and 70 as a
  // low-byte-first word, 0x012C or 300.
  const Check voice = [n](const ParameterReport& p) {
    return n(p.voiceUnderrunDelay) + "/" + n(p.power) + "/" + n(p.ambientAttenuation) + "/" + n(p.channelBusyHoldOff);
  };
  const Check ydntB = [n](const ParameterReport& p) {
    return n(p.amplifier1Type) + n(p.amplifier2Type) + n(p.firePanelInterface);
  };
  // The two-way codes appear from 89 bytes on, the last one cut where the report ends. The RIC
  // needs all 101 bytes: at 100 it stays empty although six of its characters are there.
  const Check codes = [](const ParameterReport& p) {
    return std::string(p.twoWayCode1) + "|" + p.twoWayCode2 + "|" + p.twoWayCode3 + "|" + p.pocsagRic;
  };
  const Check arm = [](const ParameterReport& p) { return std::string(p.armCode); };
  // With all registers zero the frequency is 0 and not the 21.4 offset; "%-8.5f" pads its seven
  // characters with one blank.
  const Check frequency = [n](const ParameterReport& p) { return std::string(p.frequencyText) + "/" + n(p.decoderModule); };
  // Offsets 69..76 and 101..103 set, so that each type shows what it takes.
  const std::vector<std::pair<size_t, uint8_t>> settings = {{69, 0x2C}, {70, 0x01}, {71, 7},  {72, 9},   {73, 1},
                                                            {74, 5},    {75, 3},    {76, 30}, {101, 4},  {102, 2},
                                                            {103, 1}};
  std::vector<std::pair<size_t, uint8_t>> twoWay;
  // The letter tells the offset: 76 % 26 is 24, hence 'Y', and offset 78 starts again at 'A'.
  for (size_t at = 76; at < 101; ++at) twoWay.push_back({at, static_cast<uint8_t>('A' + at % 26)});
  struct Case {
    const char* what;
    Bytes report;
    Check field;
    std::string want;
  } cases[] = {
      {"YD-4 relays", Report(80, 34, settings), relays, "1512/00"},
      {"NXBRU 75 = 3", Report(80, 54, settings), relays, "1500/11"},
      {"NXBRU 75 = 12", Report(80, 54, {{75, 12}}), relays, "0048/00"},
      {"YD-4 voice", Report(80, 34, settings), voice, "1/7/9/0"},
      {"NX voice", Report(80, 50, settings), voice, "300/7/9/0"},
      {"NXBRU voice", Report(80, 54, settings), voice, "300/0/0/30"},
      {"controller", Report(104, 3, settings), voice, "0/0/0/0"},
      {"controller relays", Report(104, 3, settings), relays, "0000/00"},
      {"YDNT-B", Report(104, 48, settings), ydntB, "421"},
      {"YDNT", Report(104, 47, settings), ydntB, "000"},
      {"88 bytes", Report(88, 34, twoWay), codes, "|||"},
      {"89 bytes", Report(89, 34, twoWay), codes, "YZABCD|EFGHIJ|K|"},
      {"100 bytes", Report(100, 34, twoWay), codes, "YZABCD|EFGHIJ|KLMNOP|"},
      {"101 bytes", Report(101, 34, twoWay), codes, "YZABCD|EFGHIJ|KLMNOP|QRSTUVW"},
      {"arm 1234x9", Report(40, 3, {{22, '1'}, {23, '2'}, {24, '3'}, {25, '4'}, {26, 'x'}, {27, '9'}}), arm, "1234"},
      {"type 15", Report(20, 15), name, ""},
      {"type 49", Report(20, 49), name, ""},
      {"type 57", Report(20, 57), name, ""},
      {"type 13", Report(20, 13), name, "YLT Whelen\xAE Omni"},
      {"type 52", Report(20, 52), name, "KTW Repeater"},
      {"type 55", Report(20, 55), name, "Orvalent-NX35"},
      {"type 56", Report(20, 56), name, "LN300"},
      {"no registers", Report(20, 3), frequency, "0.00000 /0"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.field(Shown(c.report)), c.want) << c.what;

  // The NX's twin: the selected RTU tells an Orvalent-PA from an Orvalent-NX.
  SelectedRtu = 2;
  // SelectedRtu counts from 0 and records from 1, so selection 2 is record 3.
  EditRecord(3, [](RtuRecord& rec) { std::strcpy(rec.unitType, "Orvalent-PA"); });
  EXPECT_STREQ(Shown(Report(20, 50)).unitTypeName, "Orvalent-PA");
  EditRecord(3, [](RtuRecord& rec) { std::strcpy(rec.unitType, "Orvalent-NX"); });
  EXPECT_STREQ(Shown(Report(20, 50)).unitTypeName, "Orvalent-NX");
  SelectedRtu = 400;  // no such record
  EXPECT_STREQ(Shown(Report(20, 50)).unitTypeName, "Orvalent-NX");
  // The failed read is logged, yet the report is still shown, under the NX name.
  EXPECT_NE(ErrorLog().find("File error"), std::string::npos);
  EXPECT_NE(ErrorLog().find("incoming"), std::string::npos);
}

TEST_F(ParameterReportTest, TheFrequencyTextKeepsToItsField) {
  // The largest value of the two-byte divider form: longer than the field.
  const ParameterReport p = Shown(Report(20, 3, {{1, 0x00}, {2, 0x02}, {3, 0xFF}, {4, 0xFF}, {5, 0xFE}}));
  char whole[40];
  // The value is 87872010.05, which prints as 14 characters; the field keeps the first ten,
  // "87872010.0", and its terminator.
  std::snprintf(whole, sizeof whole, "%-8.5f", (64.0 * 65535 + 127) * 20.95 + 21.4);
  EXPECT_EQ(std::string(p.frequencyText), std::string(whole).substr(0, 10));
  char text[11];
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
    // The 'Z' fill shows that the whole field is cleared, not just its first byte.
    std::memset(text, 'Z', sizeof text);
    FormatFrequencyText(bad, text);
    EXPECT_EQ(std::string(text, sizeof text), std::string(sizeof text, '\0'));
  }
  FormatFrequencyText(1e300, text);
  EXPECT_EQ(std::strlen(text), 10u);
}

TEST_F(ParameterReportTest, OnlyTheReportToTheAwaitedCommandCompletesItAndIsShown) {
  // The callback decodes a report from unit 12; the text is the log line expected for a dropped
  // one.
  ExpectOnlyTheAwaitedRequestAnswered(5, LinkWindow::kConfig, [&] { Decode(Report(104, 35)); },
                                      "answers no read-parameters command");
}

TEST_F(ParameterReportTest, ItWritesNoRecord) {
  std::string before, after;
  // An ASSERT, since two failed reads would leave two empty strings that compare equal.
  ASSERT_TRUE(platform::ReadWholeFile(data_.File("rtu.dat"), before));
  Shown(Report(104, 35, {{75, 3}}));
  ASSERT_TRUE(platform::ReadWholeFile(data_.File("rtu.dat"), after));
  EXPECT_EQ(before, after);
}

}  // namespace
}  // namespace controllers_test
