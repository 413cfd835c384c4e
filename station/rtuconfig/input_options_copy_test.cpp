/*
 * Copies the options of unit 2 to unit 5 once per source type and compares both ini files
 * afterwards. Each case rebuilds the files, gives the target some keys of its own and, if asked,
 * gives the source values for input 16. A refused source must leave the target as it was; an
 * accepted one must replace the target's values except its call requests.
 */
#include "station/rtuconfig/input_options_copy.h"

#include <gtest/gtest.h>

#include <string>

#include "station/rtuconfig/rtuconfig_test_station.h"
#include "tests/support/rename_watch.h"

namespace {

class InputOptionsCopyTest : public RtuConfigStation {
 protected:
  void SetUp() override {
    RtuConfigStation::SetUp();
    MakeFile("orvalent.ini", "\xFF\xFE");
  }
  void SetOption(uint32_t n, std::u16string_view key, std::u16string_view value) const {
    // The view need not end in a terminator, so it is copied to a string before c_str() is taken.
    SetIni("orvalent.ini", n, std::u16string(key).c_str(), value);
  }
  std::u16string Option(uint32_t n, std::u16string_view key) const {
    return Ini("orvalent.ini", n, std::u16string(key).c_str());
  }
};

TEST_F(InputOptionsCopyTest, EveryInputKeyReachesTheTargetExceptItsCallRequests) {
  struct Case {
    const char* sourceType;
    bool sourceKeys;
    int32_t result;
  };
  const Case cases[] = {
      {"Orvalent-NX", false, 0},   // a unit without keys: the defaults are written
      {"Orvalent-NXBRU", true, 0},  // input 16 of the 16-input model
      {"LN300", true, -1},          // not an Orvalent unit
      {"KTW 3917", true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sourceType);
    // Both files start empty again, or keys copied in the case before would still be found.
    MakeFile("orvalent.ini", "\xFF\xFE");
    MakeFile("rtu.ini", "\xFF\xFE");
    SetType(2, c.sourceType);
    SetType(5, "Orvalent-NXBRU");
    SetOption(5, u"call_request3", u"yes");
    // Old values of the target: call_request3 must survive the copy, while name16 and the polarity
    // must give way even to a default.
    SetOption(5, u"name16", u"Old gate");
    SetIni("rtu.ini", 5, u"input_polarity16", u"1");
    if (c.sourceKeys) {
      SetOption(2, u"name16", u"Back door");
      SetOption(2, u"audible_alarm16", u"/media/door.wav");
      SetOption(2, u"template16", u"Intrusion");
      SetOption(2, u"activation_template16", u"Lockdown");
      SetOption(2, u"call_request16", u"yes");
      SetIni("rtu.ini", 2, u"input_polarity16", u"1");
    }
    testing_support::RenameWatch watch(data_.path());
    EXPECT_EQ(CopyInputOptions(2, 5), c.result);
    if (c.result < 0) {
      // The old name is still there and name1 was not created, so a refusal writes no defaults
      // either.
      EXPECT_EQ(Option(5, u"name16"), u"Old gate");
      EXPECT_EQ(Option(5, u"name1"), u"<none>");
      EXPECT_EQ(watch.Count("orvalent.ini"), 0);
      continue;
    }
    EXPECT_EQ(watch.Count("orvalent.ini"), 1);  // each file rewritten once
    EXPECT_EQ(watch.Count("rtu.ini"), 1);
    // The source has no keys for inputs 1 to 15 in any case, so the defaults are expected here.
    for (uint32_t n = 1; n <= 15; ++n) {
      EXPECT_EQ(Option(5, u"name" + platform::FormatW(u"%d", n)), platform::FormatW(u"Input %d", n));
      EXPECT_EQ(Option(5, u"template" + platform::FormatW(u"%d", n)), u"");
      EXPECT_EQ(Option(5, u"audible_alarm" + platform::FormatW(u"%d", n)), u"");
      EXPECT_EQ(Ini("rtu.ini", 5, (u"input_polarity" + platform::FormatW(u"%d", n)).c_str()), u"0");
    }
    EXPECT_EQ(Option(5, u"name16"), c.sourceKeys ? u"Back door" : u"Input 16");
    EXPECT_EQ(Option(5, u"audible_alarm16"), c.sourceKeys ? u"/media/door.wav" : u"");
    EXPECT_EQ(Option(5, u"template16"), c.sourceKeys ? u"Intrusion" : u"");
    EXPECT_EQ(Option(5, u"activation_template16"), c.sourceKeys ? u"Lockdown" : u"");
    EXPECT_EQ(Ini("rtu.ini", 5, u"input_polarity16"), c.sourceKeys ? u"1" : u"0");
    // The call requests stay the target's own.
    EXPECT_EQ(Option(5, u"call_request3"), u"yes");
    // The source's own "yes" for input 16 must not cross over.
    EXPECT_EQ(Option(5, u"call_request16"), u"<none>");
  }
}

}  // namespace
