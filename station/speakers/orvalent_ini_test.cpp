/*
 * Checks the ini readers against a real file in the test station's data folder. SetOption writes
 * keys into a unit's section, the readers fetch them back, and the results are compared for text
 * conversion, defaults and length. The last steps delete the file and read again.
 */
#include "station/speakers/orvalent_ini.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "platform/text.h"
#include "station/speakers/speakers_test_station.h"

namespace speakers_test {
namespace {

using OrvalentIniTest = SpeakersStation;

TEST_F(OrvalentIniTest, KeysOfTheRtuSectionWithEachReadersDefault) {
  SetOption(7, "name2", "Gate \xE2\x82\xAC");  // UTF-8 of a euro sign
  SetOption(7, "audible_alarm2", "C:\\Sounds\\caf\xC3\xA9.wav");
  SetOption(7, "call_request2", "Yes");
  SetOption(7, "template2", "Evacuate");
  SetOption(7, "activation_template2", "Fire \xE2\x82\xAC");
  SetOption(7, "output_name3", "Beacon");
  // A second unit whose number begins with the same digit: the reads for unit 7 must not pick up
  // this name.
  SetOption(70, "name2", "Other unit");

  EXPECT_EQ(OrvalentSection(7), u"RTU 007");
  EXPECT_EQ(OrvalentInputName(7, 2, u"FOB #2"), u"Gate \u20AC");
  EXPECT_EQ(OrvalentActivationTemplate(7, 2), u"Fire \u20AC");
  EXPECT_EQ(OrvalentOutputName(7, 3, u"Output 3"), u"Beacon");
  // 8-bit reads come out in Windows-1252.
  EXPECT_EQ(OrvalentAudibleAlarm(7, 2), "C:\\Sounds\\caf\xE9.wav");
  // The value comes back with the capital letter it was written with; the reader does not
  // normalise it.
  EXPECT_EQ(OrvalentCallRequest(7, 2), "Yes");
  EXPECT_EQ(OrvalentTemplate(7, 2), "Evacuate");
  // Missing keys give the caller's defaults.
  EXPECT_EQ(OrvalentInputName(7, 1, u"FOB #1"), u"FOB #1");
  EXPECT_EQ(OrvalentOutputName(7, 1, u"Output 1"), u"Output 1");
  EXPECT_EQ(OrvalentCallRequest(7, 1), "no");
  EXPECT_EQ(OrvalentAudibleAlarm(7, 1), "");
  EXPECT_EQ(OrvalentTemplate(7, 1), "");
  EXPECT_EQ(OrvalentActivationTemplate(7, 1), u"");
  // The file stays UTF-16 with its byte-order mark.
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(data_.File("orvalent.ini"), bytes));
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
}

TEST_F(OrvalentIniTest, ValuesAreCutAt255CharactersAndAMissingFileGivesDefaults) {
  // 300 characters exceed the 256-element buffers, so both the 8-bit and the UTF-16 path have to
  // cut to 255.
  SetOption(3, "template1", std::string(300, 'T'));
  SetOption(3, "name1", std::string(300, 'N'));
  EXPECT_EQ(OrvalentTemplate(3, 1), std::string(255, 'T'));
  EXPECT_EQ(OrvalentInputName(3, 1, u""), std::u16string(255, u'N'));
  // The name of input 1 was read successfully just before, so getting the default after the
  // deletion also shows that the readers keep no cached value.
  ASSERT_TRUE(platform::DeleteFile(data_.File("orvalent.ini")));
  EXPECT_EQ(OrvalentCallRequest(3, 1), "no");
  EXPECT_EQ(OrvalentInputName(3, 1, u"Rear Input"), u"Rear Input");
}

}  // namespace
}  // namespace speakers_test
