/*
 * Checks CopyRtuConfiguration on a small set of station files, from the confirmation to the
 * records, ini sections and client notices it leaves. The fixture gives RTU 2 settings of its own
 * and the other RTUs a key that RTU 2 lacks, so a copied destination shows both what came in and
 * what went out. Dialog answers are queued before a call, and the questions asked are read back
 * after it. The first test runs the scopes that copy; the others mainly run cases that must leave
 * the destinations alone.
 */
#include "station/rtuconfig/rtu_copy.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "station/core/site_mapping.h"
#include "station/rtuconfig/rtuconfig_test_station.h"
#include "tests/support/rename_watch.h"
#include "tests/support/link_command_recorder.h"

namespace {

using testing_support::ScriptedUi;

class RtuCopyTest : public RtuConfigStation {
 protected:
  static constexpr uint32_t kSource = 2;
  static constexpr uint32_t kSelected = 4;

  void SetUp() override {
    RtuConfigStation::SetUp();
    // SelectedRtu counts from 0, so RTU 4 is index 3.
    SelectedRtu = kSelected - 1;
    Prepare();
  }
  // Also run before each scope, since a copy leaves its settings in the destinations and the next
  // scope would find them there already.
  void Prepare() {
    MakeStationFiles();
    ResetLinkClients();
    for (auto& word : ClientChangeWord) word.store(0);
    // Unit types are compared whole: the source is a KTW 3917, so the longer KTW 3917 AC of RTU 3
    // is another type.
    SetType(3, "KTW 3917 AC");
    SetType(5, "DIV-800");
    auto src = Rec(kSource);
    std::strcpy(src->powerText, "Source fail");
    std::strcpy(src->relayRoute2[1], "042");
    // Copied() recognises a destination by this name.
    std::strcpy(src->toneFileName, "source.cvnc");
    Put(kSource, *src);
    SetIni("rtu.ini", kSource, u"Code01_Opcode01", u"09");
    SetIni("rtu.ini", kSource, u"Code01_String01", u"Fire-3");
    SetIni("rtu_config.ini", kSource, u"voip_relay1", u"1");
    for (uint32_t n = 1; n <= kRtus; ++n) {
      if (n == kSource) continue;
      SetIni("rtu.ini", n, u"Name", platform::FormatW(u"Name %u", n));
      // The source has no such key, so it must vanish from a destination: the section is replaced,
      // not merged.
      SetIni("rtu.ini", n, u"Code07_Opcode01", u"02");
    }
  }
  // The RTUs whose record now carries the source's configuration.
  std::set<uint32_t> Copied() {
    std::set<uint32_t> out;
    for (uint32_t n = 1; n <= kRtus; ++n) {
      if (n != kSource && Text(Rec(n)->toneFileName, 20) == "source.cvnc") out.insert(n);
    }
    return out;
  }
  void ExpectNothingCopied() {
    EXPECT_TRUE(Copied().empty());
    EXPECT_EQ(Ini("rtu.ini", kSelected, u"Code07_Opcode01"), u"02");
    EXPECT_TRUE(TakeTestCalls().empty());
  }
  // The answer is queued first because the confirmation is asked inside the call.
  int32_t Run(const char* source, int32_t scope, int answer = IDOK) {
    ui_.Queue(ScriptedUi::Answer::Button(answer));
    return CopyRtuConfiguration(nullptr, source, scope);
  }
};

TEST_F(RtuCopyTest, EachScopeCopiesOntoItsDestinations) {
  const struct {
    int32_t scope;
    const char16_t* question;
    std::set<uint32_t> destinations;
  } cases[] = {{kCopyThisRtu, u"About to overwrite programming for this RTU", {kSelected}},
               {kCopySameType, u"About to overwrite programming for all RTUs of same type as source", {1, 4, 6, 7, 8}},
               {kCopyAllRtus, u"About to overwrite programming for all RTUs", {1, 3, 4, 5, 6, 7, 8}}};
  for (const auto& c : cases) {
    Prepare();
    // Set after Prepare, which resets the link clients; the change queue and change word of client
    // 0 are checked below.
    LinkClientSlots[0].address = 0x0100007F;
    // Starts after Prepare, so the fixture's own ini writes are not counted; even seven
    // destinations must cost one rewrite per file.
    testing_support::RenameWatch watch(data_.path());
    EXPECT_EQ(Run("002", c.scope), 1);
    EXPECT_EQ(ui_.Questions().back().text, c.question);
    EXPECT_EQ(ui_.Questions().back().caption, u"Warning");
    EXPECT_EQ(Copied(), c.destinations) << c.scope;
    EXPECT_EQ(watch.Count("rtu.ini"), 1) << c.scope;
    EXPECT_EQ(watch.Count("rtu_config.ini"), 1) << c.scope;
    for (uint32_t d : c.destinations) {
      auto rec = Rec(d);
      // The destination keeps its identity and takes everything else, its status included.
      char number[4];
      std::snprintf(number, sizeof number, "%03u", d);
      EXPECT_EQ(Text(rec->numberText, 4), number);
      EXPECT_EQ(Text(rec->stationName, 31), "Site " + std::to_string(d));
      EXPECT_EQ(Text(rec->stationAddress, 31), "Street " + std::to_string(d));
      EXPECT_EQ(Text(rec->latitude, 256), "47." + std::to_string(d));
      EXPECT_EQ(Text(rec->longitude, 256), "8." + std::to_string(d));
      EXPECT_EQ(Text(rec->channel1IpAddress, 256), "10.0.0." + std::to_string(d) + ":5000");
      EXPECT_EQ(Text(rec->satelliteTerminalId, 256), "T-" + std::to_string(d));
      EXPECT_EQ(Text(rec->powerText, 25), "Source fail");
      // The fixture's route is 100 plus the RTU number, so 102 is the source's.
      EXPECT_EQ(Text(rec->relayRoute1[0], 4), "102");
      EXPECT_EQ(Text(rec->relayRoute2[1], 4), "042");
      EXPECT_EQ(Text(rec->unitType, 20), "KTW 3917");
      EXPECT_EQ(Ini("rtu.ini", d, u"Name"), platform::FormatW(u"Name %u", d));
      EXPECT_EQ(Ini("rtu.ini", d, u"Code01_String01"), u"Fire-3");
      EXPECT_EQ(Ini("rtu.ini", d, u"Code07_Opcode01"), u"<none>");
      EXPECT_EQ(Ini("rtu_config.ini", d, u"voip_relay1"), u"1");
    }
    // The source is no IP speaker unit: no input options go with it.
    EXPECT_TRUE(TakeTestCalls().empty());
    EXPECT_FALSE(platform::FileExists(data_.File("orvalent.ini"))) << c.scope;
    // RTU 3 is a destination only when all RTUs are; under the other scopes its own key stays.
    EXPECT_EQ(Ini("rtu.ini", 3, u"Code07_Opcode01"), c.destinations.count(3) ? u"<none>" : u"02");
    // The highest destination is expected at the front: 4 for the selected RTU, 8 for both wider
    // scopes.
    EXPECT_EQ(RtuChangeQueue[0][0], *c.destinations.rbegin());  // the clients fetch them again
    EXPECT_EQ(ClientChangeWord[0].load() & kChangedRtuIni, kChangedRtuIni);
    EXPECT_EQ(Text(Rec(kSource)->stationName, 31), "Site 2");
  }
}

TEST_F(RtuCopyTest, RefusalsChangeNothing) {
  std::string mapping;
  const SiteMappingTable table = [] {
    SiteMappingTable t = IdentitySiteMapping();
    // RTU 6 answers to 900 from here on, so 006 is refused although the RTU exists.
    SetVirtualSiteNumber(t, 6, 900);  // no site carries virtual number 6 any more
    return t;
  }();
  mapping.assign(table.begin(), table.end());
  MakeFile("mapping.dat", mapping);
  const struct {
    const char* source;
    int32_t scope;
    int answer;
    int32_t result;
    const char16_t* message;  // after the confirmation; nullptr: none
  } cases[] = {{"002", kCopyAllRtus, IDCANCEL, 0, nullptr},
               {"006", kCopyThisRtu, IDOK, 0, u"Invalid source RTU number"},
               {"006", kCopyAllRtus, IDOK, 0, u"Invalid source RTU number"},
               {"009", kCopySameType, IDOK, 0, u"Invalid source RTU number"},
               {"", kCopyThisRtu, IDOK, 0, u"Invalid source RTU number"},
               {"abc", kCopyAllRtus, IDOK, 0, u"Invalid source RTU number"},
               {"004", kCopyThisRtu, IDOK, 1, nullptr}};  // the selected RTU itself
  for (const auto& c : cases) {
    // Questions pile up over the cases, so each case looks only at those added since.
    const size_t asked = ui_.Questions().size();
    EXPECT_EQ(Run(c.source, c.scope, c.answer), c.result) << c.source;
    const auto questions = ui_.Questions();
    // The source number is checked after the confirmation: a refusal makes two messages, a cancel
    // or a finished run one.
    ASSERT_EQ(questions.size(), asked + (c.message != nullptr ? 2 : 1)) << c.source;
    EXPECT_EQ(questions[asked].caption, u"Warning");
    if (c.message != nullptr) {
      EXPECT_EQ(questions.back().text, c.message);
      EXPECT_EQ(questions.back().caption, u"Error");
    }
    ExpectNothingCopied();
  }
  // Virtual number 900 is RTU 6; only the first three characters count.
  EXPECT_EQ(Run("9001", kCopyThisRtu), 1);
  EXPECT_EQ(Text(Rec(kSelected)->relayRoute1[0], 4), "106");
  EXPECT_EQ(CopyRtuConfiguration(nullptr, "002", kCopyNoScope), 1);  // no scope: nothing to copy, nothing asked
}

TEST_F(RtuCopyTest, AClientStationIsRefused) {
  IsClientStation = 1;
  EXPECT_EQ(CopyRtuConfiguration(nullptr, "002", kCopyAllRtus), 0);
  // The refusal is the sole message: the confirmation is not reached.
  ASSERT_EQ(ui_.Questions().size(), 1u);
  EXPECT_EQ(ui_.Questions()[0].caption, u"Error");
  EXPECT_TRUE(TakeLinkCommandRequests().empty());
  IsClientStation = 0;
  ExpectNothingCopied();
}

TEST_F(RtuCopyTest, AMissingRecordFileCopiesNothing) {
  ASSERT_TRUE(platform::DeleteFile(Path("rtu.dat")));
  EXPECT_EQ(Run("002", kCopyAllRtus), 0);
  // Without records to copy, the ini settings must stay too, or a destination would get half a
  // configuration.
  EXPECT_EQ(Ini("rtu.ini", kSelected, u"Code07_Opcode01"), u"02");
}

}  // namespace
