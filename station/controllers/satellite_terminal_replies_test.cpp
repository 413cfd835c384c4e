/*
 * Feeds hand-built replies of the satellite terminal to its decoders and checks the record, the
 * logged events, the map status code and the copies the windows receive. The status tests reuse
 * one record across Decode calls, so the order of replies matters: a repeat or a recovery is
 * judged against what the reply before it left there. The read-back tests first queue a request
 * with AwaitReply, hand over a frame, then read Count() to see whether that request was completed.
 */
#include "station/controllers/satellite_terminal_replies.h"

#include <cstring>
#include <iterator>
#include <vector>

#include "station/controllers/controllers_test_station.h"
#include "station/controllers/decoder_helpers.h"
#include "station/link/command_log.h"
#include "station/link/rtu_replies.h"
#include "station/link/read_back_tables.h"

namespace controllers_test {
namespace {

constexpr uint32_t kUnit = 7;

// Builds a full 21-byte status reply. In byte 20, bit 0x01 is audio current, 0x02 the first
// digital input, 0x10 main power and 0x20 isolated power. Numbers are low byte first: bytes 2 and
// 3, 0x02 and 0x01, give 0x0102 = 258. The default last function of 255 means that no function is
// known.
std::vector<uint8_t> Status(uint8_t bits, uint8_t last = 255) {
  std::vector<uint8_t> r(21, 0);
  r[0] = 13;
  r[1] = '3';
  r[2] = 0x02, r[3] = 0x01;  // cancel count 258
  r[8] = 255;
  r[9] = last;
  r[18] = 0xCD;  // 205 counts
  r[20] = bits;
  return r;
}

class SatelliteTerminalTest : public ControllersStation {
 protected:
  void SetUp() override {
    ControllersStation::SetUp();
    rec_ = FreshRecord(kUnit);
    std::strcpy(rec_.unitType, "DIV-800");
  }
  void Decode(const std::vector<uint8_t>& info) {
    FamilyDecoders().satelliteTerminalStatus(info.data(), static_cast<int32_t>(info.size()), kUnit, &rec_);
  }
  // Points are stored unsigned; the cast makes a set flag read as -1 and a clear one as 0.
  int32_t Point(TerminalPoint p, uint32_t k = 0) { return static_cast<int32_t>(TerminalValue(rec_, p, k)); }
  RtuRecord rec_;
};

TEST_F(SatelliteTerminalTest, FieldsOfTheStatusReply) {
  std::vector<uint8_t> r = Status(0x02);
  r[10] = 5, r[11] = 6, r[12] = 7, r[13] = 8;
  r[14] = 1, r[15] = 2, r[16] = 3, r[17] = 4;
  Decode(r);
  EXPECT_EQ(Text(rec_.unitTypeCopy, 20), "DIV-800");
  EXPECT_EQ(Point(kTerminalCancelCount), 258);
  EXPECT_EQ(Point(kTerminalDcInputRaw), 205);
  EXPECT_EQ(Point(kTerminalDigitalInput0), -1);
  EXPECT_EQ(Point(kTerminalDigitalInput0, 1), 0);
  EXPECT_NE(rec_.changeTimes[kInputChangeTime0].wMonth, 0);
  EXPECT_EQ(rec_.unitClock.minute, 5);
  EXPECT_EQ(rec_.unitClock.month, 8);
  EXPECT_EQ(rec_.firmwareVersion[3], 4);
  EXPECT_EQ(Text(rec_.localActivationText, 26), "Reset");
  // An input that opens stamps its change time but logs no event, unlike power.
  EXPECT_TRUE(Events().empty());
  r[1] = 'x';
  Decode(r);
  EXPECT_EQ(Text(rec_.unitTypeCopy, 20), "Invalid");
}

// The third number of an event marks a repeat: the first failure gives 2, 0, 0 and the same
// failure reported again 2, 0, 1. The map status code is 1 while failed and 2 once power is back.
TEST_F(SatelliteTerminalTest, PowerFailsOnceThenRepeatsAndRecovers) {
  Decode(Status(0x10));
  EXPECT_EQ(Events(), (std::vector<Event>{{2, 0, 0}}));
  EXPECT_EQ(LastMapStatusCode, 1);
  EXPECT_EQ(Point(kTerminalPowerFlag), -1);
  Decode(Status(0x10));
  EXPECT_EQ(Events(), (std::vector<Event>{{2, 0, 1}}));
  Decode(Status(0x00));
  EXPECT_EQ(Events(), (std::vector<Event>{{1, 0, 0}}));
  EXPECT_EQ(LastMapStatusCode, 2);
}

TEST_F(SatelliteTerminalTest, IsolatedPowerRecoveringNeverLogsPowerFail) {
  struct Case {
    uint8_t before, after;
    std::vector<Event> events;
  } cases[] = {
      {0x20, 0x00, {{1, 0, 0}}},  // main power good: a pass
      {0x30, 0x10, {{2, 0, 1}}},  // main power still failed: only its repeat
  };
  for (const Case& c : cases) {
    rec_ = FreshRecord(kUnit);
    Decode(Status(c.before));
    Events();
    // Lets time pass between the two replies, so that the change time written by the second can
    // differ from the one saved just below.
    Run(1000);
    const SYSTEMTIME before = rec_.changeTimes[kTerminalIsoPowerChangeTime];
    Decode(Status(c.after));
    EXPECT_EQ(Events(), c.events) << int(c.before);
    EXPECT_EQ(Point(kTerminalIsoPowerFlag), 0);
    EXPECT_NE(std::memcmp(&before, &rec_.changeTimes[kTerminalIsoPowerChangeTime], sizeof before), 0);
  }
}

// The failure counts only with a known function; it is latched, so that its
// first report with a function is a new event and its end is logged once.
TEST_F(SatelliteTerminalTest, AudioCurrentCountsOnlyWithAKnownFunction) {
  struct Step {
    uint8_t bits, last;
    int32_t flag;
    std::vector<Event> events;
    uint8_t status;
    uint32_t latch;
  } steps[] = {
      {0x01, 255, -1, {}, 2, 0},         // no function: stored, not counted
      {0x01, 4, -1, {{6, 0, 0}}, 1, 1},  // the first failure with a function is new
      {0x01, 4, -1, {{6, 0, 1}}, 1, 1},
      {0x00, 255, 0, {}, 2, 1},          // a pass without a function keeps the latch
      {0x01, 4, -1, {{6, 0, 1}}, 1, 1},
      {0x00, 4, 0, {{5, 0, 0}}, 2, 0},
      {0x00, 4, 0, {}, 2, 0},
      {0x01, 9, -1, {{6, 0, 0}}, 1, 1},  // straight from a pass
  };
  // The steps share one record and must run in this order. Step 1 is a new event although the flag
  // was already -1 after step 0, because the latch was still 0. Step 3 clears the flag but not the
  // latch, so step 4 counts as a repeat. Step 5 passes with a function, logs the end and clears
  // the latch, which is why step 7 is new again.
  for (size_t s = 0; s < std::size(steps); ++s) {
    SCOPED_TRACE(testing::Message() << "step " << s);
    const Step& step = steps[s];
    Decode(Status(step.bits, step.last));
    EXPECT_EQ(Point(kTerminalAudioCurrentFlag), step.flag);
    EXPECT_EQ(Events(), step.events);
    EXPECT_EQ(LastMapStatusCode, step.status);
    EXPECT_EQ(rec_.audioCurrentLatch, step.latch);
  }
}

TEST_F(SatelliteTerminalTest, ActivationCheckFlagsAnotherFunction) {
  // The station sent function 3 and the reply names 7, so the flags become 2 and event 35 is
  // logged. With the check switched off the same reply clears the flags.
  StoreLastActivation(kUnit, 3, nullptr);
  base_->failedToSoundCheck = 1;
  Decode(Status(0x00, 7));
  EXPECT_EQ(rec_.lastActivationFlags, 2);
  EXPECT_EQ(Events(), (std::vector<Event>{{35, 0, 0}}));
  EXPECT_EQ(LastMapStatusCode, 1);
  base_->failedToSoundCheck = 0;
  Decode(Status(0x00, 7));
  EXPECT_EQ(rec_.lastActivationFlags, 0);
}

// Read-back replies and their windows.
class SatelliteReadBackTest : public ControllersStation {
 protected:
  // A 4-byte head and six entries of 32 bytes make 196. An entry holds four relays of 8 bytes
  // each, with Initial Off at offset 0 and Initial On at offset 2, low byte first.
  static std::vector<uint8_t> ConfigReply() {
    std::vector<uint8_t> r(196, 0);
    r[0] = 23;
    r[4 + 2] = 25;           // entry 1, relay 1 Initial On
    r[4 + 24 + 2] = 25;      // entry 1, relay 4 Initial On
    r[4 + 32 + 2] = 0xFF;    // entry 2, relay 1 Initial On 65535
    r[4 + 32 + 3] = 0xFF;
    r[4 + 32 + 0] = 0x10;    // entry 2, relay 1 Initial Off 10000 (0x2710)
    r[4 + 32 + 1] = 0x27;
    return r;
  }
};

TEST_F(SatelliteReadBackTest, ConfigurationReplyAnsweringTheRequestReachesTheProgramWindow) {
  OpenCopyingWindow(LinkWindow::kProgram, sizeof(ControllerProgramEntry) * 6);
  AwaitReply(6, 12);
  DecodedLinkFrame f = Frame(12, ConfigReply());
  FamilyDecoders().satelliteTerminalConfig(&f, 196);
  EXPECT_EQ(Count(), 0u);
  ASSERT_EQ(copies_.size(), 1u);
  ControllerProgramEntry t[6];
  std::memcpy(t, copies_[0].data(), sizeof t);
  EXPECT_STREQ(t[0].entryNumber, "1");
  EXPECT_STREQ(t[5].entryNumber, "6");
  // Times arrive in half seconds. The raw 25 is expected as 12.0 for relay 1 but as 12.5 for relay
  // 4, which keeps the half.
  EXPECT_STREQ(t[0].initialOn[0], "12.0 ");
  EXPECT_STREQ(t[0].relay4InitialOn, "12.5 ");
  EXPECT_STREQ(t[0].on[0], "0.0  ");
  EXPECT_STREQ(t[1].initialOn[0], "32767.");  // cut to its field
  EXPECT_STREQ(t[1].initialOff[0], "5000.");
  EXPECT_STREQ(t[0].functionType, "");
}

TEST_F(SatelliteReadBackTest, RepliesThatAnswerNoRequestAreDropped) {
  OpenCopyingWindow(LinkWindow::kProgram, sizeof(ControllerProgramEntry) * 6);
  OpenCopyingWindow(LinkWindow::kConfig, sizeof(ParameterReport));
  struct Case {
    uint8_t headKind;
    uint32_t headRtu;
  } cases[] = {{0, 0}, {12, 12}, {6, 13}, {5, 12}};
  // The cases are an empty queue, a request of another kind, the right kind for another unit, and
  // the identify request of the right unit. A request that is not answered must stay queued, hence
  // the count of 1.
  for (const Case& c : cases) {
    {
      platform::CriticalSectionLock lock(QueueLock);
      OutgoingQueue.count = 0;
    }
    if (c.headKind != 0) AwaitReply(c.headKind, c.headRtu);
    DecodedLinkFrame f = Frame(12, ConfigReply());
    FamilyDecoders().satelliteTerminalConfig(&f, 196);
    EXPECT_EQ(Count(), c.headKind != 0 ? 1u : 0u) << int(c.headKind);
  }
  EXPECT_TRUE(copies_.empty());
  EXPECT_NE(ErrorLog().find("answers no read-configuration request"), std::string::npos);
}

TEST_F(SatelliteReadBackTest, IdentifyReplyNamesTheUnitInTheConfigWindow) {
  OpenCopyingWindow(LinkWindow::kConfig, sizeof(ParameterReport));
  AwaitReply(5, 12);
  DecodedLinkFrame f = Frame(12, {22, '3'});
  FamilyDecoders().satelliteTerminalIdentify(&f, 2);
  EXPECT_EQ(Count(), 0u);
  ASSERT_EQ(copies_.size(), 1u);
  ParameterReport report;
  std::memcpy(&report, copies_[0].data(), sizeof report);
  EXPECT_STREQ(report.unitTypeName, "DIV-800");
  EXPECT_STREQ(report.armCode, "");
  // A closed window: the request still completes, nothing is sent.
  SetLinkWindowHandle(LinkWindow::kConfig, nullptr);
  AwaitReply(5, 12);
  FamilyDecoders().satelliteTerminalIdentify(&f, 2);
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(copies_.size(), 1u);
}

TEST_F(SatelliteTerminalTest, AnyReplyDecodesWithinTheRecord) {
  // Guard bytes on both sides of the record reveal a write outside it. The lengths include a
  // negative one, zero, 20 (one short of a full status reply) and 40, the size of the buffer.
  struct Guarded {
    uint8_t before[64];
    RtuRecord rec;
    uint8_t after[64];
  };
  auto g = std::make_unique<Guarded>();
  std::memset(g.get(), 0xA5, sizeof *g);
  const std::vector<uint8_t> r(40, 0xFF);
  for (int32_t length : {-5, 0, 1, 9, 20, 21, 40}) DecodeSatelliteTerminalStatus(r.data(), length, kUnit, &g->rec);
  for (uint8_t b : g->before) EXPECT_EQ(b, 0xA5);
  for (uint8_t b : g->after) EXPECT_EQ(b, 0xA5);
}

}  // namespace
}  // namespace controllers_test
