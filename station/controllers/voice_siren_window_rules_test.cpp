#include "station/controllers/voice_siren_window_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/text.h"
#include "station/core/ui_strings.h"

namespace {

class VoiceSirenWindowRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadDefaultStrings();
    rec_ = std::make_unique<RtuRecord>();
    std::memset(rec_.get(), 0, sizeof(RtuRecord));
  }
  void Type(const char* type) { std::strncpy(rec_->unitType, type, sizeof rec_->unitType - 1); }
  std::unique_ptr<RtuRecord> rec_;
};

TEST_F(VoiceSirenWindowRulesTest, TheMenuCommandsFollowBitZeroOfTheirFlags) {
  const struct {
    uint8_t battery, charger;
    bool batteryOn, chargerOn;
  } cases[] = {{0, 0, false, false}, {1, 0, true, false}, {0, 1, false, true},
               {2, 2, false, false},  // data-valid bits alone enable nothing
               {3, 0xFF, true, true}};
  for (const auto& c : cases) {
    rec_->lithiumBatteryFlags = c.battery;
    rec_->solarChargerFlags = c.charger;
    const DunmericMenuState s = DunmericMenuStates(*rec_);
    EXPECT_EQ(s.battery, c.batteryOn) << int(c.battery);
    EXPECT_EQ(s.charger, c.chargerOn) << int(c.charger);
  }
}

TEST_F(VoiceSirenWindowRulesTest, AYdntBHasTheShortVoltageScaleAndTheAmbientLevel) {
  const struct {
    const char* type;
    int32_t high;
    bool ambient;
  } cases[] = {{"YDNT-B", 1500, true}, {"YDNT", 3500, false}, {"YDNT-BX", 3500, false},
               {"YD-8", 3500, false},   {"", 3500, false}};
  for (const auto& c : cases) {
    std::memset(rec_->unitType, 0, sizeof rec_->unitType);
    Type(c.type);
    EXPECT_EQ(DunmericBatteryBarRange(*rec_).low, 0) << c.type;
    EXPECT_EQ(DunmericBatteryBarRange(*rec_).high, c.high) << c.type;
    const DunmericAmbientState a = DunmericAmbient(*rec_);
    EXPECT_EQ(a.enabled, c.ambient) << c.type;
    EXPECT_EQ(a.reset, !c.ambient) << c.type;
    EXPECT_EQ(a.levelText, c.ambient ? u"" : u"00 dB") << c.type;
  }
}

TEST_F(VoiceSirenWindowRulesTest, TheAmplifierListHasTwoColumnsForADtmfTwoWayUnitElseFour) {
  Type("YD-8");
  rec_->optionBits = 1;
  auto two = DunmericAmplifierColumns(*rec_, 400);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].title, u"Number");
  EXPECT_EQ(two[0].width, 75);
  EXPECT_TRUE(two[0].centred);
  EXPECT_EQ(two[1].title, u"Status");
  EXPECT_EQ(two[1].width, 320);

  rec_->optionBits = 6;  // other option bits change nothing
  auto four = DunmericAmplifierColumns(*rec_, 400);
  ASSERT_EQ(four.size(), 4u);
  EXPECT_EQ(four[1].width, 75);
  EXPECT_EQ(four[2].title, u"Voltage");
  EXPECT_EQ(four[2].width, 75);
  EXPECT_EQ(four[3].title, u"Current");
  EXPECT_EQ(four[3].width, 170);
  EXPECT_FALSE(four[3].centred);
}

TEST_F(VoiceSirenWindowRulesTest, AFunctionNameSplitsIntoNumberAndCaption) {
  const struct {
    const char16_t* entry;
    const char16_t* number;
    const char16_t* caption;
  } cases[] = {
      {u"01 WAIL", u"01", u"WAIL"},
      {u"03 ALT-WAIL", u"03", u"ALT"},
      {u"04 --PA-LIVE", u"04", u"PA"},
      {u"05 ", u"05", u""},
      {u"06", u"06", u""},
      {u"", u"", u""},
      {u"07 TWO WORDS", u"07", u"TWO WORDS"},
  };
  for (const auto& c : cases) {
    const FunctionButtonText t = SplitFunctionName(c.entry, 256);
    EXPECT_EQ(t.number, c.number) << platform::U16ToUtf8(c.entry);
    EXPECT_EQ(t.caption, c.caption) << platform::U16ToUtf8(c.entry);
  }
  // An entry that fills its field without a terminator is read within it.
  char16_t full[4] = {u'0', u'8', u' ', u'X'};
  const FunctionButtonText t = SplitFunctionName(full, 4);
  EXPECT_EQ(t.number, u"08");
  EXPECT_EQ(t.caption, u"X");
  EXPECT_EQ(SplitFunctionName(nullptr, 256).number, u"");
}

}  // namespace
