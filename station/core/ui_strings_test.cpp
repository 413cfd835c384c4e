/*
 * Checks the built-in texts that LoadDefaultStrings puts into u_strings, and the quote removal of
 * RemoveCharW. The fixture clears the table and loads it before a test, and the tests then read
 * slots directly: samples, the number of filled slots, the long texts and a second load over
 * changed slots.
 */
#include "station/core/ui_strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

namespace {

std::u16string_view Slot(int n) { return u_strings[n]; }

class UiStringsDefaults : public ::testing::Test {
 protected:
  void SetUp() override {
    // The load writes only slots that have a built-in text, so the others must be cleared here for
    // the tests that expect them empty.
    std::memset(u_strings, 0, sizeof(u_strings));
    LoadDefaultStrings();
  }
};

// Slots quoted from the list of built-in texts, spread across the table.
struct ExpectedText {
  int slot;
  std::u16string_view text;
};
constexpr ExpectedText kExpectedTexts[] = {
    {0, u"Tools"},
    {2, u"Restore Data Files"},
    {31, u"Access denied!, you do not have rights to access this function"},
    {32, u"Error"},
    {65, u"Demo Mode"},
    {150, u"Monthly"},
    {299, u"EAS Event"},
    {404, u"For 'Sort by RTU' option From year must equal To year.  Disable 'Sort by RTU' option or set From and "
          u"To years the same"},
    {411, u"Calvorn Varnett\u00AE"},
    {500, u"Only one site can be selected to listen"},
    {631, u"Startup"},
    {632, u"Shutdown"},
    {699, u"Selected user deleted"},
    {714, u"% or more amps fail"},
    {800, u"Brown"},
    {904, u"Error opening tone file. The tone file (.cvnc) must be selected from the pellidor root folder"},
    {927, u"Client"},
    {1029, u"Error deleting data store, Varnett will close"},
    {1030, u"Another instance of Varnnett is running on this machine"},
    {1055, u"About to overwrite %d messages starting at location %d"},
    {1056, u"Select Yes to delete existing  messages before uploading \r\nSelect No to append uploaded messages after "
           u"existing messages"},
    {1100, u"Fixed"},
    {1201, u"Whelen\u00AE Function"},
    {1235, u"Download Failed. \r\n\r\nWindows security and/or firewall settings may be preventing Varnett from "
           u"downloading software updates."},
    {1238, u"Windows failed to load printer resource."},
};

TEST_F(UiStringsDefaults, SampleSlotsHoldTheirBuiltInTexts) {
  for (const ExpectedText& e : kExpectedTexts) EXPECT_EQ(Slot(e.slot), e.text) << "slot " << e.slot;
}

TEST_F(UiStringsDefaults, EveryListedSlotIsFilledAndTheOthersStayEmpty) {
  // 1,213 listed texts plus the two legal-notice lines of the About box, and
  // the station's own text of a programming upload the link queue stopped (1290).
  int filled = 0;
  for (int n = 0; n < kUiStringSlots; ++n) filled += Slot(n).empty() ? 0 : 1;
  // 1213 + 2 + 1 = 1216.
  EXPECT_EQ(filled, 1216);
  for (int n : {28, 36, 535, 536, 537, 826, 933, 942, 945, 947, 981, 986, 1113, 1195, 1222, 1239, 1299}) {
    EXPECT_TRUE(Slot(n).empty()) << "slot " << n;
  }
  EXPECT_FALSE(Slot(851).empty());
  EXPECT_FALSE(Slot(852).empty());
}

TEST_F(UiStringsDefaults, LongTextsAreWholeWithTheirLineBreaks) {
  EXPECT_EQ(Slot(997).size(), 622u);
  EXPECT_TRUE(Slot(997).starts_with(u"About to change the Active Encryption Key"));
  // This text breaks its lines with LF alone, unlike slot 1056, which uses CR LF.
  EXPECT_NE(Slot(997).find(u"inoperable.\n\nBefore continuing"), std::u16string_view::npos);
  EXPECT_TRUE(Slot(997).ends_with(u"performing a system wide poll from each control station."));
  EXPECT_EQ(Slot(996).size(), 434u);
}

TEST_F(UiStringsDefaults, LoadingAgainRestoresBuiltInTextsAndLeavesOtherSlots) {
  u_strings[0][0] = u'X';
  // Slot 28 has no built-in text. The zeros behind the 'Y' end the string, and the load leaves it
  // as it is.
  u_strings[28][0] = u'Y';
  LoadDefaultStrings();
  EXPECT_EQ(Slot(0), u"Tools");
  EXPECT_EQ(Slot(28), u"Y");
}

// The character after a removed one is kept without being tested. In three quote marks the first
// goes, the second stays and the third goes, which leaves one; a doubled mark therefore becomes a
// single one.
TEST(RemoveCharW, RemovesQuotesAndKeepsTheCharacterAfterEachRemoval) {
  struct Case {
    std::u16string_view in, out;
  };
  const Case cases[] = {
      {u"", u""},
      {u"plain", u"plain"},
      {u"\"wrapped\"", u"wrapped"},
      {u"say \"\"hi\"\"", u"say \"hi\""},
      {u"\"\"\"", u"\""},
      {u"a\"b\"c", u"abc"},
      {u"end\"", u"end"},
  };
  for (const Case& c : cases) {
    // Zeroed, because the copy below brings no terminator of its own. The longest case has 10
    // characters.
    char16_t buffer[32] = {};
    std::copy(c.in.begin(), c.in.end(), buffer);
    RemoveCharW(buffer, u'"');
    EXPECT_EQ(std::u16string_view(buffer), c.out) << std::string(c.in.begin(), c.in.end());
  }
  RemoveCharW(nullptr, u'"');  // no text: nothing happens
}

}  // namespace
