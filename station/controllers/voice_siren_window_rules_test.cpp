/*
 * Checks the window rules on hand-built unit records. The fixture loads the default texts and
 * zeroes a fresh record before each test, so a test sets just the fields its rule reads and
 * compares the returned values. The case tables put near misses beside the matches, such as
 * YDNT-BX beside YDNT-B.
 */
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
    // The column titles come from u_strings, so the texts must be loaded before a title is
    // compared.
    LoadDefaultStrings();
    rec_ = std::make_unique<RtuRecord>();
    std::memset(rec_.get(), 0, sizeof(RtuRecord));
  }
  // Copies at most one byte less than the field and relies on the zeroed record for the final NUL.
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
  // The last case, 3 and 0xFF, shows that higher bits do not mask bit 0.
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
    // Clears the type left by the case before, so each case starts from an empty field.
    std::memset(rec_->unitType, 0, sizeof rec_->unitType);
    Type(c.type);
    EXPECT_EQ(DunmericBatteryBarRange(*rec_).low, 0) << c.type;
    EXPECT_EQ(DunmericBatteryBarRange(*rec_).high, c.high) << c.type;
    const DunmericAmbientState a = DunmericAmbient(*rec_);
    EXPECT_EQ(a.enabled, c.ambient) << c.type;
    // Exactly one of enabled and reset is set for each type, the empty one included.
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
  // 400 less the 75 of Number less 5.
  EXPECT_EQ(two[1].width, 320);

  // 6 is binary 110, so bit 0 is clear and the four-column layout applies.
  rec_->optionBits = 6;  // other option bits change nothing
  auto four = DunmericAmplifierColumns(*rec_, 400);
  ASSERT_EQ(four.size(), 4u);
  EXPECT_EQ(four[1].width, 75);
  EXPECT_EQ(four[2].title, u"Voltage");
  EXPECT_EQ(four[2].width, 75);
  EXPECT_EQ(four[3].title, u"Current");
  // 400 less three columns of 75 less 5.
  EXPECT_EQ(four[3].width, 170);
  EXPECT_FALSE(four[3].centred);
}

}  // namespace
