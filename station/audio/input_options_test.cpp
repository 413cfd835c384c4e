/*
 * Checks the input options against real ini files in the fixture's station. The tests set a unit
 * type or a key, call the functions and then look at the files, the loaded values or the notice
 * journal. They cover the model table, a store and load round trip, and the queued template.
 */
#include "station/audio/input_options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/ini.h"
#include "platform/text.h"
#include "station/audio/input_options_test_station.h"
#include "station/logs/notice_services.h"
#include "tests/support/rename_watch.h"

namespace {

class InputOptionsTest : public InputOptionsStation {};

// Unit 3 is given each type in turn and read back through its record, so the record read and the
// model table are tested together. Input 5 is used because its label and default name differ on
// the FOB models.
TEST_F(InputOptionsTest, ModelsGiveTheirRowsLabelsAndDefaultNames) {
  const struct {
    const char* type;
    uint32_t inputs;
    bool polarity;
    std::u16string label5;
    std::u16string name5;
  } cases[] = {{"Orvalent-NX", 6, false, u"Rear Input", u"Rear Input 5"},
               {"Orvalent-PA", 6, false, u"Rear Input", u"Rear Input 5"},
               {"Orvalent-NX400", 4, true, u"Input 5", u"Input 5"},
               {"LN300", 4, true, u"Input 5", u"Input 5"},
               {"Orvalent-NXBRU", 16, true, u"Input 5", u"Input 5"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    SetType(3, c.type);
    const InputModel* model = nullptr;
    ASSERT_EQ(ReadInputModel(3, &model), 0);
    EXPECT_EQ(model->inputs, c.inputs);
    EXPECT_EQ(model->polarity, c.polarity);
    EXPECT_EQ(InputRowLabel(*model, 5), c.label5);
    EXPECT_EQ(DefaultInputNameOf(*model, 5), c.name5);
  }
  const InputModel* model = nullptr;
  // "Orvalent-S2" passes the check for the word "Orvalent" but has no model, while "KTW 3917"
  // already fails that check. Both refusals are thus reached.
  for (const char* refused : {"Orvalent-S2", "KTW 3917"}) {
    SetType(3, refused);
    EXPECT_EQ(ReadInputModel(3, &model), -1) << refused;
  }
  EXPECT_EQ(ReadInputModel(kRtus + 1, &model), -1);  // no such record
  EXPECT_EQ(InputRowLabel(*FindInputModel("Orvalent-NX"), 6), u"Alert Button");
  EXPECT_EQ(InputRowLabel(*FindInputModel("Orvalent-NX"), 1), u"FOB #1");
}

TEST_F(InputOptionsTest, AStoreRewritesEachFileOnceForAllItsUnitsAndALoadReadsThemBack) {
  const InputModel& model = *FindInputModel("Orvalent-NXBRU");
  UnitInputOptions values;
  for (uint32_t n = 1; n <= 16; ++n) {
    values[n - 1].name = platform::FormatW(u"Door %d", n);
    // Only input 2 asks for a call, and odd inputs get polarity 1, so the checks below expect 1
    // for input 15 and 0 for input 16.
    values[n - 1].callRequest = n == 2;
    values[n - 1].polarity = n % 2;
  }
  values[15].templateName = u"Flood";
  // Must exist before the store so that it sees the renames. A count of 1 for three units shows
  // that the file was not rewritten per unit.
  testing_support::RenameWatch watch(data_.path());
  ASSERT_TRUE(StoreUnitInputOptions({2, 5, 7}, model, values));
  EXPECT_EQ(watch.Count("orvalent.ini"), 1);
  EXPECT_EQ(watch.Count("rtu.ini"), 1);
  EXPECT_EQ(ClientChangeWord[0].load() & kChangedOrvalentIni, kChangedOrvalentIni);
  for (uint32_t rtu : {2u, 5u, 7u}) {
    EXPECT_EQ(Option(rtu, u"name16"), u"Door 16");
    EXPECT_EQ(Option(rtu, u"call_request2"), u"yes");
    EXPECT_EQ(Option(rtu, u"call_request3"), u"no");
    EXPECT_EQ(Option(rtu, u"template16"), u"Flood");
    EXPECT_EQ(Polarity(rtu, 15), u"1");
    EXPECT_EQ(Polarity(rtu, 16), u"0");
    EXPECT_EQ(Option(rtu, u"input_polarity1"), u"<none>");  // only in rtu.ini
  }
  // Unit 3 was not in the stored list and must stay without keys; the default names are checked on
  // it further down.
  EXPECT_EQ(Option(3, u"name1"), u"<none>");

  SetOption(5, u"call_request4", u"YES");
  UnitInputOptions loaded;
  // The parse count is a running total, so only the difference across the load is compared.
  const uint64_t parses = platform::IniParseCount();
  LoadUnitInputOptions(5, model, loaded);
  EXPECT_LE(platform::IniParseCount() - parses, 2u);  // each file at most once
  EXPECT_EQ(loaded[15].name, u"Door 16");
  EXPECT_EQ(loaded[15].templateName, u"Flood");
  EXPECT_TRUE(loaded[3].callRequest);  // without regard to case
  EXPECT_EQ(loaded[14].polarity, 1);

  // A unit without keys: the model's default names.
  LoadUnitInputOptions(3, *FindInputModel("Orvalent-NX"), loaded);
  // The array still held the 16 inputs of unit 5, so these values also show that a load clears
  // what was there.
  EXPECT_EQ(loaded[0].name, u"Input 1");
  EXPECT_EQ(loaded[4].name, u"Rear Input 5");
  EXPECT_EQ(loaded[5].name, u"Rear Input 6");
  EXPECT_FALSE(loaded[0].callRequest);
  EXPECT_EQ(loaded[0].polarity, 0);
}

TEST_F(InputOptionsTest, AnInputsTemplateIsQueuedAsTheStoredTemplate) {
  SetOption(4, u"template3", u"Flood");
  // Empties the journal, so that the single entry expected below can come only from the sends that
  // follow.
  TakeNoticeCalls();
  SendInputTemplateMessage(4, nullptr, 3);
  SendInputTemplateMessage(4, nullptr, 5);  // no key: nothing
  const auto queued = TakeNoticeCalls().massNotifications;
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].op, 0);
  EXPECT_EQ(queued[0].priority, 0);
  EXPECT_EQ(queued[0].text, "");
  EXPECT_EQ(queued[0].subject, "");
  EXPECT_EQ(queued[0].lifetime, 0u);
  EXPECT_EQ(queued[0].firstRecipient, "Flood");
  EXPECT_EQ(queued[0].firstRecipientKind, 1544u);
}

}  // namespace
