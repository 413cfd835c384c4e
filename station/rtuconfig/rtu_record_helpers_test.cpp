#include "station/rtuconfig/rtu_record_helpers.h"

#include "station/link/command_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "station/core/code_entry_text.h"
#include "station/core/rtu_map_state.h"
#include "station/core/rtu_record.h"
#include "tests/support/fake_clock.h"

namespace {

std::string Encoded(const std::string& plain) {
  char buf[25] = {};
  plain.copy(buf, 24);
  EncodeRtuFieldText(buf);
  return buf;
}

std::string Decoded(const std::string& escaped) {
  char buf[32] = {};
  escaped.copy(buf, 30);
  DecodeRtuFieldText(buf);
  return buf;
}

TEST(RtuFieldText, Escaping) {
  struct Case {
    std::string plain, escaped;
  };
  const Case cases[] = {
      {"abz", "'A'B'Z"},             // lower case: apostrophe and the capital
      {"JPZ", "'*'0':"},             // J to Z: apostrophe and the character 32 below
      {"AI09 #*,", "AI09 #*,"},      // below J stays
      {"\x7F\xE9", "'_\xE9"},        // up to 127 escaped, 128 and above as they are
      {"123456789012", "123456789012"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encoded(c.plain), c.escaped) << c.plain;
    EXPECT_EQ(Decoded(c.escaped), c.plain) << c.escaped;
  }
  EXPECT_EQ(Encoded("abcdefghijklmno"), "'A'B'C'D'E'F'G'H'I'J'K'L");  // 15 characters: the first 12
  EXPECT_EQ(Encoded("aaaaaaaaaaaa").size(), 24u);
}

TEST(RtuFieldText, DecodingLimits) {
  EXPECT_EQ(Decoded("'A'B'C'D'E'F'G'H'I'J'K'L'M"), "abcdefghijkl");  // at most 12 characters
  EXPECT_EQ(Decoded("12'"), "12 ");  // a trailing apostrophe yields a blank and ends the text
  EXPECT_EQ(Decoded("it's"), "it\x93");  // an apostrophe in plain text is read as a pair
}

TEST(RtuFieldText, TrailingApostropheReadsNothingPastTheTerminator) {
  char buf[4] = {'\'', 0, 'X', 'Y'};
  DecodeRtuFieldText(buf);
  EXPECT_EQ(buf[0], ' ');
  EXPECT_EQ(buf[1], 0);
  EXPECT_EQ(buf[2], 'X');  // bytes past the text are not touched
}

TEST(CommandExtraSlots, ByOpcode) {
  struct Case {
    const char16_t* entry;
    int32_t opcode;
    int32_t slots;
  };
  const Case cases[] = {
      {u"Fire-16", 9, 0}, {u"Fire-1", 9, 0}, {u"Fire-17", 9, 1}, {u"Fire-0", 9, 1}, {u"Fire", 9, 1},
      {u"", 22, 1},       {u"", 23, 1},      {u"", 42, 1},       {u"", 24, 2},     {u"", 44, 1},
      {u"Relay 1 Cycle-5,5,60", 45, 4}, {u"", 48, 4}, {u"", 43, 0}, {u"", 49, 0}, {u"Fire-3", 8, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CommandExtraSlots(c.entry, c.opcode), c.slots) << c.opcode;
}

class RecordDefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_.SetLocal(2026, 5, 6, 7, 8, 9);
    rec_ = std::make_unique<RtuRecord>();
    std::memset(rec_.get(), 0xEE, sizeof(RtuRecord));
  }
  void Number(const char* text) {
    std::memset(rec_->numberText, 0, sizeof rec_->numberText);
    std::strncpy(rec_->numberText, text, 3);
  }
  testing_support::FakeClock clock_;
  std::unique_ptr<RtuRecord> rec_;
};

TEST_F(RecordDefaultsTest, RecordsOutsideOneTo512AreLeftAsTheyAre) {
  for (const char* number : {"513", "000", ""}) {
    Number(number);
    const auto before = std::make_unique<RtuRecord>(*rec_);
    SetRtuRecordDefaults(rec_.get());
    EXPECT_EQ(std::memcmp(before.get(), rec_.get(), sizeof(RtuRecord)), 0) << number;
  }
}

TEST_F(RecordDefaultsTest, TheUnitShowsBlueAndIdleOnTheMap) {
  // RTUs 5 and 512 in communication failure and sounding, with a call request
  // waiting; the neighbour of RTU 5 stays as it is.
  const RtuMapEntry busy{kMapViolet, 1, 1, 1, 1};
  RtuMapState[3] = RtuMapState[4] = RtuMapState[511] = busy;
  // Their last activations (function 7 at some time) are forgotten too.
  std::memset(LastActivationImage + kLastActivationCodes, 7, 512);
  std::memset(LastActivationImage + kLastActivationRtuTimes, 0x5A, 512 * sizeof(SYSTEMTIME));
  for (const char* number : {"005", "512"}) {
    Number(number);
    SetRtuRecordDefaults(rec_.get());
    const uint32_t n = static_cast<uint32_t>(std::stoi(number));
    EXPECT_EQ(LastActivatedCode(n), 255) << number;
    EXPECT_EQ(LastActivationTime(n).wYear, 0) << number;
    EXPECT_EQ(LastActivatedCode(n - 1), 7) << number;
    const RtuMapEntry& entry = RtuMapState[n - 1];
    EXPECT_EQ(entry.colourClass, kMapBlue) << number;
    EXPECT_EQ(entry.blink, 0u) << number;
    EXPECT_EQ(entry.commFail, 0u) << number;
    EXPECT_EQ(entry.blinkPhase, 1u) << number;   // the map window's blink timer owns it
    EXPECT_EQ(entry.callRequest, 1u) << number;  // the intercom window takes it up
    EXPECT_EQ(std::string(rec_->powerText), "Pass") << number;
    EXPECT_EQ(rec_->runningFunction, 255) << number;
  }
  EXPECT_EQ(RtuMapState[3].colourClass, kMapViolet);
  EXPECT_EQ(RtuMapState[3].commFail, 1u);
  ClearRtuMapStates();
  ClearLastActivationImage();
}

TEST_F(RecordDefaultsTest, ResetsTheStatusPartAndKeepsTheRest) {
  Number("005");
  std::memset(rec_->unitType, 0, sizeof rec_->unitType);
  std::strcpy(rec_->unitType, "DIV-800");
  const auto before = std::make_unique<RtuRecord>(*rec_);
  SetRtuRecordDefaults(rec_.get());

  EXPECT_EQ(std::string(rec_->unitTypeCopy), "DIV-800");
  EXPECT_EQ(rec_->unitTypeCopy[19], '\xEE');  // 19 characters are copied
  EXPECT_STREQ(rec_->overallStatusText, "Normal");
  EXPECT_STREQ(rec_->timeEncryptionFlag, "Disabled");
  EXPECT_STREQ(rec_->powerText, "Pass");
  EXPECT_STREQ(rec_->doorText, "Closed");
  EXPECT_STREQ(rec_->rotationText, "Reset");
  EXPECT_STREQ(rec_->statusEntries[11].text, "Reset");
  EXPECT_STREQ(rec_->statusEntriesHigh[3].text, "Reset");
  EXPECT_EQ(rec_->statusEntriesHigh[3].values[15], 0);
  EXPECT_EQ(rec_->runningFunction, 255);
  EXPECT_EQ(rec_->secondFunction, 255);
  EXPECT_EQ(+rec_->mapCode, 0u);
  EXPECT_EQ(rec_->commState, 0);
  EXPECT_EQ(rec_->statusBytes[0], 0);
  EXPECT_EQ(rec_->statusBytes[1], 0xEE);  // only the first status byte is reset
  EXPECT_EQ(rec_->states[15].flags, 0xEF);  // bit 0 set, other bits kept
  EXPECT_EQ(rec_->furtherStates[0].flags, 0xEF);
  EXPECT_EQ(rec_->inputs[5].state, 0);
  EXPECT_EQ(+rec_->digitalRadioStatus[59], 0u);
  EXPECT_EQ(rec_->linkQuality[sizeof rec_->linkQuality - 1], 0);

  // Change times cleared by the reset are refilled with now; the input and
  // output blocks' times and the line-fault time stay zero.
  const auto isNow = [](const SYSTEMTIME& t) { return t.wYear == 2026 && t.wMonth == 5 && t.wDay == 6 && t.wSecond == 9; };
  for (int k : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 15, 16}) EXPECT_TRUE(isNow(rec_->changeTimes[k])) << k;
  EXPECT_TRUE(isNow(rec_->state27308.changed));
  EXPECT_TRUE(isNow(rec_->channelStates[3].changed));
  EXPECT_TRUE(isNow(rec_->furtherChangeTimes[6]));
  EXPECT_EQ(+rec_->states[0].changed.wYear, 0);
  EXPECT_EQ(+rec_->furtherStates[3].changed.wYear, 0);
  EXPECT_EQ(+rec_->state27800.changed.wYear, 0);
  // Times the reset does not clear keep their value.
  EXPECT_EQ(+rec_->changeTimes[9].wYear, 0xEEEE);
  EXPECT_EQ(+rec_->furtherChangeTimes[0].wYear, 0xEEEE);

  // The configuration part and reserved bytes are untouched.
  EXPECT_EQ(std::memcmp(rec_->functions, before->functions, sizeof rec_->functions), 0);
  EXPECT_EQ(std::memcmp(rec_->latitude, before->latitude, sizeof rec_->latitude), 0);
  EXPECT_EQ(rec_->reserved24858[0], 0xEE);
  EXPECT_EQ(+rec_->optionBits, +before->optionBits);
  EXPECT_EQ(std::memcmp(rec_->batteryData, before->batteryData, sizeof rec_->batteryData), 0);
}

}  // namespace
