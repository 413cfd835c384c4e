#include "station/core/function_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/text.h"
#include "station/core/base_record.h"

namespace {

TEST(FunctionCodeName, DropsTheCodesNumberAndCutsAtTheFirstDash) {
  auto settings = std::make_unique<BaseRecord>();
  std::memset(settings.get(), 0, sizeof *settings);
  struct Case {
    uint32_t code;
    const char16_t* stored;
    const char16_t* name;        // DashOnlyName::kEmpty
    const char16_t* asStored;    // DashOnlyName::kAsStored
  };
  const Case cases[] = {
      {7, u"07 Alert-Long", u"Alert", u"Alert"},
      {1, u"01 Wail", u"Wail", u"Wail"},
      {120, u"120 Test tone-2", u"Test tone", u"Test tone"},
      {8, u"08 --Wail-Up", u"Wail", u"Wail"},
      {51, u"51 -", u"", u"-"},            // the older files' name of codes 51..200
      {9, u"09 ", u"", u""},
      {10, u"", u"", u""},
      {4, u"Siren-Alert", u"Siren", u"Siren"},  // an entry without its number is taken whole
      {5, u"06 Fire", u"06 Fire", u"06 Fire"},  // another code's number is not this code's
  };
  for (const Case& c : cases) {
    platform::CopyU16(settings->functionNames[c.code - 1], sizeof settings->functionNames[c.code - 1], c.stored);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::U16ToUtf8(c.stored));
    EXPECT_EQ(FunctionCodeName(settings.get(), c.code), c.name);
    EXPECT_EQ(FunctionCodeName(settings.get(), c.code, DashOnlyName::kAsStored), c.asStored);
  }
  // A name that fills its whole entry is read within it.
  for (auto& unit : settings->functionNames[199]) unit = u'x';
  settings->functionNames[199][0] = u'2';
  EXPECT_EQ(FunctionCodeName(settings.get(), 200).size(), 256u);
  EXPECT_EQ(FunctionCodeName(settings.get(), 0), u"");
  EXPECT_EQ(FunctionCodeName(settings.get(), 201), u"");
  EXPECT_EQ(FunctionCodeName(nullptr, 7), u"");
  EXPECT_EQ(FunctionCodeOfByte(6), 7u);
}

}  // namespace
