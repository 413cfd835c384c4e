/*
 * Checks the battery and charger tables by writing raw bytes into a zeroed RTU record, building a
 * table from it and comparing columns, texts and colour words with literal values. The fixture
 * owns the record and gives the tests little-endian and time writers for it. A table reflects the
 * record as it stands at the call, so the bytes must be written first, and a test that changes one
 * builds the table again. Row positions are part of what is checked, since the tests look rows up
 * by index.
 */
#include "station/controllers/buss_monitor_rows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/text.h"
#include "station/controllers/decoder_helpers.h"
#include "station/core/ui_strings.h"

namespace {

// A colour word holds one hex digit per list column, the lowest for column 0: 1 is green and 2 is
// red. 0x10 therefore colours column 1 and leaves the label alone.
constexpr StatusColourWord kGreenIn1 = 0x10;
constexpr StatusColourWord kRedIn1 = 0x20;

class BussMonitorRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadDefaultStrings();
    rec_ = std::make_unique<RtuRecord>();
    // Every field starts as zero, so a test writes only what it needs. Zero flags read as failed
    // communication, a zero count as no batteries and a zero time as an empty text.
    std::memset(rec_.get(), 0, sizeof(RtuRecord));
  }
  uint8_t* Bytes() { return RecordBytes(*rec_); }
  // Stores the low byte first and one byte at a time, so an odd offset such as the charger's alarm
  // word at 19 needs no alignment.
  void Put16(size_t at, uint16_t v) {
    Bytes()[at] = static_cast<uint8_t>(v);
    Bytes()[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  void PutTime(size_t at, uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute) {
    // The third member of SYSTEMTIME is the day of the week, left at 0 here. The 30 seconds must
    // not show up in the texts, which end at the minute.
    SYSTEMTIME t{year, month, 0, day, hour, minute, 30, 0};
    StoreRecordTime(*rec_, at, t);
  }
  // One row as UTF-8 texts.
  static std::vector<std::string> Texts(const StatusListRow& row) {
    // The label and the values go into one list, so comparing it also checks how many columns the
    // row has.
    std::vector<std::string> out;
    for (const std::u16string& c : row.columns) out.push_back(platform::U16ToUtf8(c));
    return out;
  }

  std::unique_ptr<RtuRecord> rec_;
};

TEST_F(BussMonitorRowsTest, TheChargerBlockGivesEveryRowInOrder) {
  Bytes()[kChargerFlagsAt] = 0x03;  // solar charger, data valid
  PutTime(kChargerPassTimeAt, 2026, 3, 15, 9, 7);
  Put16(kChargerBlockAt + 0, 0x1234);  // software version
  // The measurements are half-precision floats: 0x4500 has exponent 17 - 15 = 2 and fraction
  // 256/1024, so 1.25 x 4 = 5.0. The block holds the array current before the array voltage while
  // the table shows them the other way round, so distinct values reveal a mix-up.
  Put16(kChargerBlockAt + 2, 0x4500);  // array current 5.0
  Put16(kChargerBlockAt + 4, 0x4A80);  // battery voltage 13.0
  Put16(kChargerBlockAt + 6, 0x4E00);  // array voltage 24.0
  Put16(kChargerBlockAt + 8, 0x4A66);  // load voltage 12.796875
  Put16(kChargerBlockAt + 10, 0x3C00);  // load current 1.0
  Put16(kChargerBlockAt + 12, 0xC200);  // battery current -3.0
  Put16(kChargerBlockAt + 14, 0x5140);  // heatsink 42.0
  Put16(kChargerBlockAt + 16, 0x7C00);  // ambient: infinity, as the value stands
  Bytes()[kChargerBlockAt + 18] = 9;    // no such charge state
  // The alarm rows follow Charge State in bit order from row 13, so bit 0 fails row 13 and bit 7
  // fails row 20. The other ten stay at Pass.
  Put16(kChargerBlockAt + 19, 0x0081);  // alarm bits 0 and 7

  const BussMonitorTable t = ChargerBussRows(*rec_);
  ASSERT_EQ(t.columns.size(), 2u);
  EXPECT_EQ(t.columns[0].title, u"Name");
  EXPECT_EQ(t.columns[0].width, 240);
  EXPECT_TRUE(t.columns[0].centred);
  EXPECT_EQ(t.columns[1].title, u"Value");
  EXPECT_EQ(t.columns[1].width, 150);
  EXPECT_FALSE(t.columns[1].centred);

  struct Row {
    const char* label;
    const char* value;
    StatusColourWord colour;
  };
  const Row expected[] = {
      {"Buss Communication Pass Time", "03/15/2026 09:07", 0},
      {"Buss Communication Fail Time", "", 0},  // never failed: not a valid time
      {"Buss Communication Status", "Pass", kGreenIn1},
      {"Software Version", "1234", 0},
      {"Array Voltage", "24.00", 0},
      {"Array Current", "5.00", 0},
      {"Battery Voltage", "13.00", 0},
      {"Battery Current", "-3.00", 0},
      {"Load Voltage", "12.80", 0},
      {"Load Current", "1.00", 0},
      {"Heatsink Temperature", "42.00", 0},
      {"Ambient Temperature", "inf", 0},
      {"Charge State", "", 0},
      {"Overcurrent Phase 1", "Fail", kRedIn1},
      {"FET(s) Shorted", "Pass", kGreenIn1},
      {"Software Bug", "Pass", kGreenIn1},
      {"Battery HVD (High Voltage Disconnect", "Pass", kGreenIn1},
      {"Array HVD (High Voltage Disconnect", "Pass", kGreenIn1},
      {"EEPROM Setting Edit (reset required)", "Pass", kGreenIn1},
      {"RTS Shorted", "Pass", kGreenIn1},
      {"RTS was valid, now disconnected", "Fail", kRedIn1},
      {"Local temp. sensor failed", "Pass", kGreenIn1},
      {"Battery LVD (Low Voltage Disconnect)", "Pass", kGreenIn1},
      {"DIP Switch Changed (excl. DIP 8)", "Pass", kGreenIn1},
      {"Processor Supply Fault", "Pass", kGreenIn1},
  };
  // A wrong row count ends the test here, before the loop could index past the expected rows.
  ASSERT_EQ(t.rows.size(), std::size(expected));
  for (size_t i = 0; i < t.rows.size(); ++i) {
    EXPECT_EQ(Texts(t.rows[i]), (std::vector<std::string>{expected[i].label, expected[i].value})) << i;
    EXPECT_EQ(t.rows[i].itemData, expected[i].colour) << expected[i].label;
  }
}

TEST_F(BussMonitorRowsTest, ChargeStatesAndTheCommunicationFailure) {
  // States 0 to 8 have names, and a higher one gives an empty text. 0x80 and 0xFF would be
  // negative if the byte were read as signed, so they also guard the lower end of the name lookup.
  const struct {
    uint8_t state;
    const char* text;
  } cases[] = {{0, "Start"}, {4, "Fault"}, {8, "Equalize"}, {9, ""}, {0x80, ""}, {0xFF, ""}};
  // Bit 1 is clear, which alone turns the status row from Pass to Fail. The charge state is still
  // shown.
  Bytes()[kChargerFlagsAt] = 0x01;  // data not valid
  PutTime(kChargerFailTimeAt, 2026, 12, 1, 23, 59);
  for (const auto& c : cases) {
    Bytes()[kChargerBlockAt + 18] = c.state;
    const BussMonitorTable t = ChargerBussRows(*rec_);
    // Row 12 is Charge State: three communication rows, the software version and eight
    // measurements come before it.
    EXPECT_EQ(platform::U16ToUtf8(t.rows[12].columns[1]), c.text) << int(c.state);
    EXPECT_EQ(Texts(t.rows[1]), (std::vector<std::string>{"Buss Communication Fail Time", "12/01/2026 23:59"}));
    EXPECT_EQ(Texts(t.rows[2]), (std::vector<std::string>{"Buss Communication Status", "Fail"}));
    EXPECT_EQ(t.rows[2].itemData, kRedIn1);
  }
}

TEST_F(BussMonitorRowsTest, BatteryCountZeroShowsTheNameColumnAndTheLabelsOnly) {
  // The count stays 0 from SetUp, so even this set alarm bit must not produce a value or a colour.
  Bytes()[kBatteryBlockAt] = 0x80;  // a block beyond the count is not shown
  const BussMonitorTable t = BatteryBussRows(*rec_);
  ASSERT_EQ(t.columns.size(), 1u);
  EXPECT_EQ(t.columns[0].title, u"Name");
  EXPECT_EQ(t.columns[0].width, 240);
  EXPECT_TRUE(t.columns[0].centred);
  const char* labels[] = {"Buss Communication Pass Time",
                          "Buss Communication Fail Time",
                          "Buss Communication Status",
                          "State of Charge",
                          "State of Health",
                          "Pack Voltage",
                          "Cycle Count",
                          "Temperature",
                          "Current",
                          "Pack low-voltage alarm",
                          "Over-temperature protection during discharge",
                          "Overload protection",
                          "Cell low voltage alarm",
                          "Over-current alarm during discharge",
                          "Pack under-voltage protection",
                          "Cell under-voltage protection",
                          "Over-temperature alarm",
                          "Heating-element"};
  ASSERT_EQ(t.rows.size(), std::size(labels));
  for (size_t i = 0; i < t.rows.size(); ++i) {
    EXPECT_EQ(Texts(t.rows[i]), (std::vector<std::string>{labels[i]})) << i;
    // The communication flag is clear too, yet the status row has no colour because there is no
    // battery column to paint red.
    EXPECT_EQ(t.rows[i].itemData, 0u) << labels[i];
  }
}

TEST_F(BussMonitorRowsTest, EachBatteryColumnShowsItsOwnBlock) {
  Bytes()[kBatteryCountAt] = 2;
  // The flags and the pass time are stored once for all batteries, so both columns must repeat the
  // same status and time.
  Bytes()[kBatteryFlagsAt] = 0x03;
  PutTime(kBatteryPassTimeAt, 2026, 3, 15, 11, 30);
  uint8_t* first = Bytes() + kBatteryBlockAt;
  uint8_t* second = first + kBatteryBlockSize;
  first[0] = 0x80;  // pack low-voltage alarm
  first[2] = 0x20;  // heating on
  first[3] = 87;
  first[4] = 99;
  Put16(kBatteryBlockAt + 5, 13280);
  Put16(kBatteryBlockAt + 7, 412);
  // Stored as 0xFB: the temperature is a signed byte, and an unsigned reading would show 251 C.
  first[9] = static_cast<uint8_t>(-5);
  // The current is a signed word in tenths of an ampere, so -25 is stored as 0xFFE7 and shown as
  // -2.5 A.
  Put16(kBatteryBlockAt + 10, static_cast<uint16_t>(-25));  // -2.5 A
  second[1] = 0x42;  // over-current during discharge, over-temperature alarm
  second[3] = 100;
  second[4] = 7;
  // The literal 12 must equal kBatteryBlockSize, or these words miss the block that second points
  // to. 65535 shows that the voltage is unsigned, as a signed reading would give -1 mV.
  Put16(kBatteryBlockAt + 12 + 5, 65535);
  Put16(kBatteryBlockAt + 12 + 7, 0);
  second[9] = 127;
  Put16(kBatteryBlockAt + 12 + 10, 3);  // 0.3 A

  const BussMonitorTable t = BatteryBussRows(*rec_);
  ASSERT_EQ(t.columns.size(), 3u);
  EXPECT_EQ(t.columns[1].title, u"Battery 1");
  EXPECT_EQ(t.columns[2].title, u"Battery 2");
  EXPECT_EQ(t.columns[1].width, 110);
  EXPECT_FALSE(t.columns[1].centred);

  struct Row {
    std::vector<std::string> texts;
    StatusColourWord colour;
  };
  // With two batteries the colour word has a digit for each: 0x120 is red for battery 1 and green
  // for battery 2, 0x210 the reverse. The heating row shows a state and no fault, so it has no
  // colour.
  const Row expected[] = {
      {{"Buss Communication Pass Time", "03/15/2026 11:30", "03/15/2026 11:30"}, 0},
      {{"Buss Communication Fail Time", "", ""}, 0},
      {{"Buss Communication Status", "Pass", "Pass"}, 0x110},
      {{"State of Charge", "87%", "100%"}, 0},
      {{"State of Health", "99%", "7%"}, 0},
      {{"Pack Voltage", "13280 mV", "65535 mV"}, 0},
      {{"Cycle Count", "412", "0"}, 0},
      {{"Temperature", "-5 C", "127 C"}, 0},
      {{"Current", "-2.5 A", "0.3 A"}, 0},
      {{"Pack low-voltage alarm", "Fail", "Pass"}, 0x120},
      {{"Over-temperature protection during discharge", "Pass", "Pass"}, 0x110},
      {{"Overload protection", "Pass", "Pass"}, 0x110},
      {{"Cell low voltage alarm", "Pass", "Pass"}, 0x110},
      {{"Over-current alarm during discharge", "Pass", "Fail"}, 0x210},
      {{"Pack under-voltage protection", "Pass", "Pass"}, 0x110},
      {{"Cell under-voltage protection", "Pass", "Pass"}, 0x110},
      {{"Over-temperature alarm", "Pass", "Fail"}, 0x210},
      {{"Heating-element", "On", "Off"}, 0},
  };
  ASSERT_EQ(t.rows.size(), std::size(expected));
  for (size_t i = 0; i < t.rows.size(); ++i) {
    EXPECT_EQ(Texts(t.rows[i]), expected[i].texts) << i;
    EXPECT_EQ(t.rows[i].itemData, expected[i].colour) << expected[i].texts[0];
  }
}

TEST_F(BussMonitorRowsTest, ACountAboveFourShowsTheFourBlocksTheRecordHolds) {
  Bytes()[kBatteryCountAt] = 200;  // a damaged record
  // Byte 3 of a block is its state of charge, so the blocks read 10% to 13% and a skipped or
  // repeated block would show.
  for (size_t i = 0; i < kBatteryBlocks; ++i) Bytes()[kBatteryBlockAt + kBatteryBlockSize * i + 3] = uint8_t(10 + i);
  // Without the limit of four, a fifth battery column would take this byte as its charge and show
  // 77%.
  Bytes()[kChargerBlockAt + 3] = 77;  // the charger block that follows is not a battery
  const BussMonitorTable t = BatteryBussRows(*rec_);
  ASSERT_EQ(t.columns.size(), 5u);
  EXPECT_EQ(t.columns[4].title, u"Battery 4");
  EXPECT_EQ(Texts(t.rows[3]), (std::vector<std::string>{"State of Charge", "10%", "11%", "12%", "13%"}));
  // The flags were never set, so digits 1 to 4 are red, while digit 0 stays clear for the label
  // column.
  EXPECT_EQ(t.rows[2].itemData, 0x22220u);  // communication failed, red in the four battery columns
}

}  // namespace
