/*
 * Checks the values derived from a settings record, from an all-zero one to texts that are too
 * large, negative or not numeric.
 */
#include "station/core/base_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

TEST(BaseRecord, DerivedValues) {
  auto rec = std::make_unique<BaseRecord>();
  EXPECT_EQ(DeriveRtuCount(*rec), 0u);  // an all-zero record is valid
  EXPECT_EQ(DeriveGroupAddressBase(*rec), 300u);
  struct Case {
    const char* text;
    uint32_t count;
  };
  // "999" meets the upper limit, while "abc" and "-5" both end at 0.
  for (const Case& c : {Case{"40", 40}, Case{"512", 512}, Case{"999", 512}, Case{"abc", 0}, Case{"-5", 0}}) {
    std::memset(rec->maxRtuNumberText, 0, sizeof rec->maxRtuNumberText);
    std::strncpy(rec->maxRtuNumberText, c.text, sizeof rec->maxRtuNumberText);
    EXPECT_EQ(DeriveRtuCount(*rec), c.count) << c.text;
  }
  // The four digits fill the field; 1234 is then cut to 512.
  std::memcpy(rec->maxRtuNumberText, "1234", 4);  // no terminator inside the field
  rec->watchdogMinutesText[0] = '9';               // the next field must not be read
  EXPECT_EQ(DeriveRtuCount(*rec), 512u);
  rec->extendedRange = 1;
  EXPECT_EQ(DeriveGroupAddressBase(*rec), 800u);
  // Only the value 1 selects 800; another non-zero value still gives 300.
  rec->extendedRange = 2;
  EXPECT_EQ(DeriveGroupAddressBase(*rec), 300u);
}

}  // namespace
