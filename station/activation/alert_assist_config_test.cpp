/*
 * Checks the ini and layout readers, the word tables and the change watch against literal
 * expectations. The name, key and colour cases call the functions directly and touch no file. The
 * fixture cases first write a file into the data folder and then read it; that order matters,
 * because an AssistIni keeps the file as it was when the object was made. The watch case also
 * leans on state that lives between calls, so its loop counts depend on the calls made before
 * them.
 */
#include "station/activation/alert_assist_config.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "station/activation/alert_assist_test_station.h"

namespace activation_test {
namespace {

// Gives the cases that need a data folder their own suite name; data_ and configPublished_ come
// from the base class.
class AlertAssistConfigTest : public AlertAssistStation {};

// Rows pair names that differ in one respect, so a changed test order or case rule shows up as one
// failing row. The text "24ButtonScreen" itself contains "4ButtonScreen", which is why the order
// of the words decides the kind.
TEST(AlertAssistScreenNames, KindAndReservedNames) {
  struct Case {
    const char16_t* name;
    ReservedScreen reserved;
    ScreenKind kind;
    const char16_t* paFile;
  };
  // A reserved name carries no kind even when a kind word follows, as in "PA Fire 6ButtonScreen";
  // its paFile is empty because the character after PA is not a comma. "Exit 4ButtonScreen" is an
  // ordinary screen, since Exit counts only as the whole name.
  const Case cases[] = {
      {u"Fire 24ButtonScreen", ReservedScreen::kNone, ScreenKind::kButtons24, u""},
      {u"Fire 4ButtonScreen", ReservedScreen::kNone, ScreenKind::kButtons4, u""},
      {u"Evacuation 6ButtonScreen", ReservedScreen::kNone, ScreenKind::kButtons6, u""},
      {u"24ButtonScreen 3ButtonScreen", ReservedScreen::kNone, ScreenKind::kThreeButtons, u""},
      {u"fire 24buttonscreen", ReservedScreen::kNone, ScreenKind::kNone, u""},  // the words keep their case
      {u"Main Summary", ReservedScreen::kNone, ScreenKind::kSummary, u""},
      {u"North Staging", ReservedScreen::kNone, ScreenKind::kStaging, u""},
      {u"PA Fire 6ButtonScreen", ReservedScreen::kPublicAddress, ScreenKind::kNone, u""},
      {u"PA,intro.wav", ReservedScreen::kPublicAddress, ScreenKind::kNone, u"intro.wav"},
      {u"pa,intro.wav", ReservedScreen::kNone, ScreenKind::kNone, u""},
      {u"EXIT", ReservedScreen::kExit, ScreenKind::kNone, u""},
      {u"Back", ReservedScreen::kBack, ScreenKind::kNone, u""},
      {u"manual", ReservedScreen::kManual, ScreenKind::kNone, u""},
      {u"systemalarm", ReservedScreen::kSystemAlarm, ScreenKind::kNone, u""},
      {u"Exit 4ButtonScreen", ReservedScreen::kNone, ScreenKind::kButtons4, u""},
  };
  // EXPECT lets the loop go on after a failure, so the name is printed to tell which row failed.
  for (const Case& c : cases) {
    const ScreenName n = ClassifyScreenName(c.name);
    EXPECT_EQ(n.reserved, c.reserved) << platform::U16ToUtf8(c.name);
    EXPECT_EQ(n.kind, c.kind) << platform::U16ToUtf8(c.name);
    EXPECT_EQ(n.paFile, c.paFile) << platform::U16ToUtf8(c.name);
  }
}

// 4294967295 is the largest uint32_t and has ten digits, the longest number a key can end in.
TEST(AlertAssistScreenNames, NumberedKeysEndInTheDecimalNumber) {
  EXPECT_EQ(NumberedKey(u"ButtonName", 0), u"ButtonName0");
  EXPECT_EQ(NumberedKey(u"ButtonName", 7), u"ButtonName7");
  EXPECT_EQ(NumberedKey(u"ButtonFunction", 10), u"ButtonFunction10");
  EXPECT_EQ(NumberedKey(u"", 4294967295u), u"4294967295");
  // Into a kept string, longer and shorter than the key before.
  std::u16string kept = u"ButtonPlexnoteCustomResponse123";
  // The string still holds a longer key here, so a writer that only overwrote the front would
  // leave a tail behind "ButtonSites24".
  NumberedKey(u"ButtonSites", 24, kept);
  EXPECT_EQ(kept, u"ButtonSites24");
  NumberedKey(u"ButtonPlexnoteCustomResponseLonger", 100, kept);
  EXPECT_EQ(kept, u"ButtonPlexnoteCustomResponseLonger100");
}

// _DEFAULT is a found colour of 0, 0, 0 and must stay distinct from nullopt, the answer for an
// unknown name. _BLACK is 1, 1, 1 for the same reason: it must not compare equal to _DEFAULT.
TEST(AlertAssistColoursAndSignWords, TablesAsTheFileUsesThem) {
  EXPECT_EQ(LookUpAlertAssistColour(u"_BLACK"), MakeButtonColour(1, 1, 1));
  EXPECT_EQ(LookUpAlertAssistColour(u"_DEFAULT"), MakeButtonColour(0, 0, 0));
  EXPECT_EQ(LookUpAlertAssistColour(u"_DKGREEN"), MakeButtonColour(0, 128, 0));
  EXPECT_EQ(LookUpAlertAssistColour(u"_DKYELLOW"), MakeButtonColour(128, 128, 0));
  EXPECT_EQ(LookUpAlertAssistColour(u"_black"), std::nullopt);
  EXPECT_EQ(LookUpAlertAssistColour(u""), std::nullopt);
  EXPECT_EQ(SignColourCode(u"GREEN"), '2');
  EXPECT_EQ(SignColourCode(u"purple"), '1');
  EXPECT_EQ(SignColourCode(u"Color Mix"), 'B');
  EXPECT_EQ(SignModeCode(u"HOLD"), uint16_t{'b'});
  // The letter sits in the low byte and the digit in the high one, so 'n' and '1' give 0x316E; a
  // one-letter mode leaves the high byte 0.
  EXPECT_EQ(SignModeCode(u"sparkle"), uint16_t('n' | ('1' << 8)));
  EXPECT_EQ(SignModeCode(u"spin"), uint16_t{'a'});
  EXPECT_EQ(SignFontLetter(u"Double Wide"), 'D');
  EXPECT_EQ(SignFontLetter(u"tiny"), 'N');
  EXPECT_EQ(SignDurationOf(u"while armed").kind, 0);
  EXPECT_EQ(SignDurationOf(u"until reset").kind, 1);
  EXPECT_EQ(SignDurationOf(u"45").kind, 2);
  EXPECT_EQ(SignDurationOf(u"45").seconds, 45u);
}

// Button 5 has an empty colour, button 6 no keys, button 2 an empty name and button 7 no name, so
// present-but-empty and absent are told apart for both keys.
TEST_F(AlertAssistConfigTest, ButtonKeysKeepTheirDefaultsAndAnEmptyColourHides) {
  WriteAlertAssist({"[General]", "InitialScreen=Fire 24ButtonScreen", "[Fire 24ButtonScreen]", "ButtonColor5=",
                    "ButtonName1=Evacuate", "ButtonColor1=_RED;_WHITE", "ButtonNextScreen1=Confirm Summary",
                    "ButtonActivationTemplate1=3", "ButtonName2=", "Timeout=30", "MultiSelect=YES",
                    "BannerText=" + std::string(300, 'b')});
  const AssistIni ini = AssistIni::AlertAssist();
  // Section and key are written in lower case on purpose, unlike in the file.
  EXPECT_EQ(ini.Value(u"general", u"initialscreen", u""), u"Fire 24ButtonScreen");

  const ScreenButton hidden = ReadScreenButton(ini, u"Fire 24ButtonScreen", 5);
  EXPECT_TRUE(hidden.hidden);
  const ScreenButton plain = ReadScreenButton(ini, u"Fire 24ButtonScreen", 6);
  EXPECT_FALSE(plain.hidden);
  EXPECT_EQ(plain.faceColour, u"_DEFAULT");
  EXPECT_EQ(plain.captionColour, u"_BLACK");
  EXPECT_EQ(plain.nextScreen, u"Exit");
  EXPECT_EQ(plain.activationTemplate, 0);
  // An absent name still yields a caption, the key's own name, but the button is not active;
  // callers must test active and not the caption.
  const ScreenButton seven = ReadScreenButton(ini, u"Fire 24ButtonScreen", 7);
  EXPECT_EQ(seven.caption, u"ButtonName7");
  EXPECT_FALSE(seven.active);
  const ScreenButton emptyName = ReadScreenButton(ini, u"Fire 24ButtonScreen", 2);
  EXPECT_EQ(emptyName.caption, u"");
  EXPECT_FALSE(emptyName.active);
  const ScreenButton first = ReadScreenButton(ini, u"Fire 24ButtonScreen", 1);
  EXPECT_TRUE(first.active);
  EXPECT_EQ(first.caption, u"Evacuate");
  EXPECT_EQ(first.faceColour, u"_RED");
  EXPECT_EQ(first.captionColour, u"_WHITE");
  EXPECT_EQ(first.nextScreen, u"Confirm Summary");
  EXPECT_EQ(first.activationTemplate, 3);

  const ScreenDisplay d = ReadScreenDisplay(ini, u"Fire 24ButtonScreen");
  EXPECT_EQ(d.caption, u"Fire 24ButtonScreen");
  EXPECT_EQ(d.timeoutSeconds, 30);
  EXPECT_TRUE(d.multiSelect);
  // This _RED is the default for the selected colour; the section sets _RED only for the face of
  // button 1.
  EXPECT_EQ(d.selectedColour, u"_RED");
  EXPECT_EQ(d.textSize, 20);
  // 300 characters were written, 255 are kept.
  EXPECT_EQ(d.bannerText.size(), kAlertAssistValueLength);
  EXPECT_EQ(d.bannerColour, u"_DEFAULT");
  EXPECT_EQ(d.initialText, u"InitialText");
}

// The file has no [Any Staging] section, so the values found below prove that a staging name is
// read from [Staging]. Without a [Summary] section the summary shows its pure defaults.
TEST_F(AlertAssistConfigTest, SummaryAndStagingHaveTheirOwnDefaults) {
  WriteAlertAssist({"[Staging]", "ButtonName3=North;extra", "ColumnHeaderText1=Areas"});
  const AssistIni ini = AssistIni::AlertAssist();
  const ScreenDisplay summary = ReadScreenDisplay(ini, u"Summary");
  EXPECT_EQ(summary.caption, u"Summary");
  EXPECT_EQ(summary.textSize, 26);
  const ScreenDisplay staging = ReadScreenDisplay(ini, u"Any Staging");
  EXPECT_EQ(staging.caption, u"Location");
  EXPECT_EQ(staging.textSize, 11);
  EXPECT_EQ(staging.columnHeaderTexts[0], u"Areas");
  EXPECT_EQ(staging.columnHeaderTexts[1], u"ColumnHeaderText2");
  // Only the first two headers fall back to the key's name; the third stays empty.
  EXPECT_EQ(staging.columnHeaderTexts[2], u"");
  EXPECT_EQ(ReadScreenButton(ini, u"Any Staging", 3).caption, u"North");
}

TEST_F(AlertAssistConfigTest, NoFileReadsEveryDefault) {
  const AssistIni ini = AssistIni::AlertAssist();
  EXPECT_EQ(ini.Value(u"General", u"InitialScreen", u""), u"");
  EXPECT_EQ(ReadScreenButton(ini, u"Fire 4ButtonScreen", 1).faceColour, u"_DEFAULT");
  // The struct has no initialisers, so the identifier is empty afterwards only if the load clears
  // it even without a file.
  ScreenLayout layout;
  LoadScreenLayout(u"Fire 4ButtonScreen", layout);
  EXPECT_EQ(layout.identifier[0], '\0');
}

TEST_F(AlertAssistConfigTest, LayoutFileGivesEveryMarkerUpToEnd) {
  // Each line tries one rule of the parser: a negative number, a button past 82, a space before
  // the identifier, a number too big for 16 bits, an identifier pushed past the cut by 300
  // characters, and a line after END. IDC_BUTTON24 stands before the rejected IDC_BUTTON2 line, so
  // matching by prefix would wrongly fill button 2 with -10, 12, 61, 21.
  const std::string rc =
      "IDD_SCREEN24 DIALOGEX 0, 0, 500, 300\r\n"
      "STYLE DS_SETFONT\r\n"
      "BEGIN\r\n"
      "    CONTROL         \"One\",IDC_BUTTON1,\"Button\",BS_OWNERDRAW,7,8,60,20\r\n"
      "    CONTROL         \"Two\",IDC_BUTTON24,\"Button\",BS_OWNERDRAW,-10,12,61,21\r\n"
      "    CONTROL         \"Far\",IDC_BUTTON83,\"Button\",BS_OWNERDRAW,1,1,1,1\r\n"
      "    CONTROL         \"Gap\", IDC_BUTTON2,\"Button\",BS_OWNERDRAW,1,1,1,1\r\n"
      "    CONTROL         \"Big\",IDC_BUTTON3,\"Button\",BS_OWNERDRAW,40000,5,6,7\r\n"
      "    LTEXT           \"Col\",IDS_COLUMN10,100,4,40,9\r\n"
      "    LTEXT           \"Banner\",IDS_BANNER,3,2,400,30\r\n"
      "    EDITTEXT        IDC_SELECTION2,300,100,150,90,ES_MULTILINE\r\n"
      "    CONTROL         \"" + std::string(300, 'x') + "\",IDC_BUTTON4,\"Button\",0,1,2,3,4\r\n"
      "END\r\n"
      "    CONTROL         \"After\",IDC_BUTTON5,\"Button\",BS_OWNERDRAW,9,9,9,9\r\n";
  ASSERT_TRUE(platform::WriteFileAtomic(data_.File(kAlertAssistLayoutFileName), rc));
  ScreenLayout layout;
  LoadScreenLayout(u"Fire 24ButtonScreen", layout);
  EXPECT_STREQ(layout.identifier, "IDD_SCREEN24");
  // Turns the four numbers into a vector, which EXPECT_EQ can compare and print as a whole.
  const auto rect = [](const LayoutRect& r) { return std::vector<int>{r.x, r.y, r.width, r.height}; };
  EXPECT_EQ(rect(layout.dialog), (std::vector<int>{0, 0, 500, 300}));
  EXPECT_EQ(rect(layout.buttons[0]), (std::vector<int>{7, 8, 60, 20}));
  EXPECT_EQ(rect(layout.buttons[23]), (std::vector<int>{-10, 12, 61, 21}));
  EXPECT_EQ(rect(layout.buttons[1]), (std::vector<int>{0, 0, 0, 0}));  // the identifier must follow its comma
  EXPECT_EQ(rect(layout.buttons[2]), (std::vector<int>{0, 5, 6, 7}));  // 40000 is not a 16-bit value
  EXPECT_EQ(rect(layout.buttons[3]), (std::vector<int>{0, 0, 0, 0}));  // cut at 255 characters
  EXPECT_EQ(rect(layout.buttons[4]), (std::vector<int>{0, 0, 0, 0}));  // after END
  EXPECT_EQ(rect(layout.columns[9]), (std::vector<int>{100, 4, 40, 9}));
  EXPECT_EQ(rect(layout.banner), (std::vector<int>{3, 2, 400, 30}));
  EXPECT_EQ(rect(layout.selections[1]), (std::vector<int>{300, 100, 150, 90}));

  // The same struct is used again, so the identifier of the previous load must be wiped when
  // nothing is found.
  LoadScreenLayout(u"Fire 4ButtonScreen", layout);  // no IDD_SCREEN4 in the file
  EXPECT_EQ(layout.identifier[0], '\0');
  LoadScreenLayout(u"Nothing", layout);
  EXPECT_EQ(layout.identifier[0], '\0');
}

// Counts on a start state of countdown 60 and size 0. The first 60 calls stay silent, and the 61st
// finds a file with a size other than 0 and publishes.
TEST_F(AlertAssistConfigTest, ASizeChangeIsPublishedOnceWithinSixtyOneCalls) {
  WriteAlertAssist({"[General]", "InitialScreen=Exit"});
  for (int i = 0; i < 60; ++i) WatchAlertAssistIni();
  EXPECT_EQ(configPublished_, 0);
  WatchAlertAssistIni();  // the 61st call compares
  EXPECT_EQ(configPublished_, 1);
  for (int i = 0; i < 61; ++i) WatchAlertAssistIni();
  EXPECT_EQ(configPublished_, 1);  // same size
  // The new text must differ in length, as the watch compares sizes: "Main 4ButtonScreen" is 14
  // characters longer than "Exit".
  WriteAlertAssist({"[General]", "InitialScreen=Main 4ButtonScreen"});
  for (int i = 0; i < 61; ++i) WatchAlertAssistIni();
  EXPECT_EQ(configPublished_, 2);
  ASSERT_TRUE(platform::DeleteFile(data_.File(kAlertAssistFileName)));
  for (int i = 0; i < 61; ++i) WatchAlertAssistIni();
  EXPECT_EQ(configPublished_, 3);  // deleted: size 0
}

}  // namespace
}  // namespace activation_test
