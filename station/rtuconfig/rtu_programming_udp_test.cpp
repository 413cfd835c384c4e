// Programming uploads over a real UDP channel to simulated RTUs on loopback,
// with the link key: the image each unit reassembles with its own decoders
// equals the build function's byte for byte, and a unit that falls silent
// part-way is failed with the rest of its upload dropped.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "station/core/rtu_map_state.h"
#include "station/rtuconfig/programming_link_station.h"

namespace {

using testing_support::RtuSimulator;

class ProgramRtuOverUdp : public ProgrammingLinkStation {
 protected:
  void SetUp() override {
    ProgrammingLinkStation::SetUp();
    sim_ = MakeUdpSimulator();
  }
  void TearDown() override {
    InitUdpChannel(0);
    sim_.reset();
    ProgrammingLinkStation::TearDown();
  }
  void Simulate(uint32_t n, bool ipUnit = false, uint32_t silentFrom = 0) {
    RtuSimulator::Behavior b;
    b.numberedZ = ipUnit;
    b.silentFromPiece = silentFrom;
    AddSimulatedRtu(*sim_, n, b);
  }
  // Programs RTU n and runs the link until its queue is empty.
  void ProgramAndDrain(uint32_t n) {
    EXPECT_EQ(Program(n), 1);
    EXPECT_GT(Count(), 0u);
    EXPECT_TRUE(RunUntilAnswered([&] { return Count() == 0; }));
  }
  void ExpectImage(uint32_t n, const Bytes& image, bool single, bool endMarker) {
    const RtuSimulator::ProgrammingUpload p = sim_->Programming(n);
    EXPECT_EQ(p.errors, std::vector<std::string>{}) << n;
    EXPECT_EQ(p.singleMessage, single) << n;
    EXPECT_EQ(p.endMarker, endMarker) << n;
    ASSERT_EQ(p.image.size(), image.size()) << n;
    EXPECT_EQ(p.image, image) << n;
  }

  std::unique_ptr<RtuSimulator> sim_;
};

TEST_F(ProgramRtuOverUdp, EachFamilyReachesItsUnitWhole) {
  PutToneFile("tones.cvnc");
  PutBlankToneFile("blank.cvnc", 6);
  Unit(1, "YD-5", 1);
  ASSERT_NO_FATAL_FAILURE(Functions(1, 60, 4));
  Unit(2, "KTW 3917");
  Unit(3, "Orvalent-NX400");
  ASSERT_NO_FATAL_FAILURE(Functions(3, 50, 2));
  Unit(4, "DIV-800");
  EditRecord(4, [](RtuRecord& r) { std::strcpy(r.sirenEntries[2].total + 7, "12.5"); });
  Simulate(1);
  Simulate(2);
  Simulate(3, true);
  Simulate(4);
  OpenUdpChannelTo(*sim_);

  ProgramAndDrain(1);  // code table, Multiple Block, 60 functions: pieces and the end marker
  ExpectImage(1, BuildCodeTableImage(*SourcesOf(1)), false, true);
  EXPECT_GT(sim_->Programming(1).pieces.size(), 10u);
  ProgramAndDrain(2);  // slot controller without TETRA: one message
  ExpectImage(2, BuildSlotControllerImage(*SourcesOf(2)), true, false);
  ProgramAndDrain(3);  // IP unit: pieces marked 'Z'
  ExpectImage(3, BuildIpUnitImage(*SourcesOf(3)), false, false);
  ProgramAndDrain(4);
  ExpectImage(4, BuildDigitalRadioBlock(Record(4), 0), false, false);
  EXPECT_EQ(sim_->Programming(4).pieces.size(), 1u);  // mostly zeros: one piece
  for (uint32_t n = 1; n <= 4; ++n) EXPECT_EQ(ReadRtuMapEntry(n - 1).commFail, 0) << n;
}

TEST_F(ProgramRtuOverUdp, AUnitSilentFromItsFifthPieceIsFailedAndTheRestOfItsUploadDropped) {
  PutToneFile("tones.cvnc");
  Unit(5, "YD-5", 1);
  ASSERT_NO_FATAL_FAILURE(Functions(5, 60, 4));
  Simulate(5, false, 5);
  OpenUdpChannelTo(*sim_);
  EXPECT_EQ(Program(5), 1);
  const uint32_t queued = Count();
  ASSERT_GT(queued, 6u);
  EXPECT_TRUE(RunUntilAnswered([&] { return sim_->Programming(5).received == 4 && Count() == queued - 4; }));
  // The fifth piece gets no answer: its tries run out on the fake clock.
  for (int second = 0; second < 200 && Count() > 0; ++second) Run(1000);
  EXPECT_EQ(Count(), 0u);  // the other pieces went with it
  EXPECT_EQ(ReadRtuMapEntry(4).commFail, 1);
  const RtuSimulator::ProgrammingUpload p = sim_->Programming(5);
  EXPECT_EQ(p.pieces.size(), 4u);
  EXPECT_FALSE(p.endMarker);
  // Four answered pieces and the fifth's three tries. The last try's datagram
  // may still be on its way to the units when the clock has run its tries
  // out (the clock runs without real time), so the count is awaited first.
  const auto pieces = [&] {
    return sim_->CountFrames([](const testing_support::SimFrame& f) { return f.Valid() && f.kind() == 1; });
  };
  EXPECT_TRUE(testing_support::Eventually([&] { return pieces() >= 4u + 3u; }, testing_support::kFixtureWaitMs));
  EXPECT_EQ(pieces(), 4u + 3u);
}

}  // namespace
