/*
 * Takes a zeroed settings record through Fill(), SetRow() and Store(), and checks that one edited
 * row is written while the rows not edited keep their stored names and times.
 */
#include "station/activation/ui/code_name_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/core/ui_strings.h"

namespace {

TEST(CodeNameList, ShowsTheStoredRowsAndStoresTheEditedOnes) {
  EnsureQtApplication();
  LoadDefaultStrings();
  auto settings = std::make_unique<BaseRecord>();
  std::memset(settings.get(), 0, sizeof *settings);
  // Names are indexed from 0 and timings by the code itself, so functionNames[0] and
  // functionTiming[1] both belong to code 1.
  platform::CopyU16(settings->functionNames[0], sizeof settings->functionNames[0], u"01 Wail-120");
  // Stored in seconds and shown in minutes: 90 / 60 is "1.50" and 30 / 60 is "0.50".
  settings->functionTiming[1] = {90, 30};

  CodeNameList list;
  list.Fill(*settings);
  ASSERT_EQ(list.topLevelItemCount(), 200);
  EXPECT_EQ(list.headerItem()->text(0), "Number");
  EXPECT_EQ(list.headerItem()->text(3), "Reactivation Interval");
  EXPECT_EQ(list.topLevelItem(0)->text(1), "Wail");
  EXPECT_EQ(list.topLevelItem(0)->text(2), "1.50");
  EXPECT_EQ(list.topLevelItem(0)->text(3), "0.50");
  EXPECT_EQ(list.topLevelItem(199)->text(0), "200");
  EXPECT_EQ(list.topLevelItem(199)->text(1), "");

  // Row 4 is code 5. Its 3 and 1 minutes come back as 180 and 60 seconds, and the column stops at
  // the '-' while the stored name keeps "-Long".
  list.SetRow(4, {u"05", u"Attack-Long", u"3", u"1"});
  EXPECT_EQ(list.topLevelItem(4)->text(1), "Attack");
  std::array<uint8_t, kFunctionCodes> changed{};
  EXPECT_TRUE(list.Store(*settings, changed));
  EXPECT_EQ(changed[0], 0);  // not edited: the stored name and its tail stay
  EXPECT_EQ(StoredFunctionName(*settings, 1), u"01 Wail-120");
  EXPECT_EQ(changed[4], 1);
  EXPECT_EQ(changed[5], 0);  // an empty stored name stays empty
  EXPECT_EQ(StoredFunctionName(*settings, 5), u"05 Attack-Long");
  EXPECT_EQ(settings->functionTiming[5].durationSeconds, 180u);
  EXPECT_EQ(settings->functionTiming[5].reactivationSeconds, 60u);
  EXPECT_EQ(settings->functionTiming[1].durationSeconds, 90u);
  EXPECT_EQ(list.Rows()[0].fullName, u"Wail-120");  // what "Enter Code Name" opens with
}

}  // namespace
