// The configuration read-backs end to end: the station queues the
// read-parameters command and the read-configuration request to a simulated
// unit over UDP, the unit answers each with given reply frames, and the
// registered decoders hand the tables to the open Config and Program windows.
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "platform/folders.h"
#include "platform/ini.h"
#include "station/controllers/config_upload.h"
#include "station/controllers/controller_config_read_back.h"
#include "station/controllers/controllers_test_station.h"
#include "station/controllers/parameter_report_decoder.h"
#include "station/core/station_globals.h"
#include "tests/support/rtu_simulator.h"

namespace controllers_test {
namespace {

using testing_support::RtuSimulator;
using testing_support::SimBytes;
using testing_support::SimFrame;

constexpr uint32_t kUnit = 4;
constexpr uint32_t kOtherUnit = 5;

SimBytes ParameterReply() {
  SimBytes r(104, 0);
  r[0] = 18;
  r[6] = 45;
  r[9] = 35;
  std::memcpy(r.data() + 22, "4321x", 5);
  return r;
}
// A kind-33 reply: entry 1's A tone 1000 and DTMF "77", the rest zeros.
SimBytes CompressedConfigReply() {
  return {33, 0x03, 0xE8, 0xFE, 22, 0, '7', '7', 'x', 0xFE, 200, 0, 0xFE, 100, 0};
}

class ReadBackOverUdp : public ControllersStation {
 protected:
  void SetUp() override {
    ControllersStation::SetUp();
    sim_ = MakeUdpSimulator();
    RtuSimulator::Behavior unit;
    unit.requestReplies[5] = {ParameterReply()};
    unit.requestReplies[6] = {CompressedConfigReply()};
    for (uint32_t n : {kUnit, kOtherUnit}) AddSimulatedRtu(*sim_, n, unit);
    OpenUdpChannelTo(*sim_);
    OpenCopyingWindow(LinkWindow::kConfig, sizeof(ParameterReport));
  }
  void TearDown() override {
    InitUdpChannel(0);
    sim_.reset();
    ControllersStation::TearDown();
  }
  void Request(std::initializer_list<uint8_t> info) {
    ASSERT_TRUE(ReadCurrentRtu(kUnit));
    const std::vector<uint8_t> bytes(info);
    ASSERT_EQ(QueueLinkFrame(bytes.data(), static_cast<uint32_t>(bytes.size()), 1, 0, 0, 0, 0, nullptr), 1);
  }

  std::unique_ptr<RtuSimulator> sim_;
};

TEST_F(ReadBackOverUdp, TheParameterReportReachesTheConfigWindow) {
  Request({5});
  ASSERT_TRUE(RunUntilAnswered([&] { return copies_.size() == 1 && Count() == 0; }));
  EXPECT_EQ(sim_->CountFrames([](const SimFrame& f) { return f.Valid() && f.destination == kUnit && f.kind() == 5; }),
            1u);
  ParameterReport got;
  std::memcpy(&got, copies_[0].data(), sizeof got);
  const ParameterReport want = DecodeParameterFields(ParameterReply().data(), 104, 104);
  EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0);
  EXPECT_STREQ(got.armCode, "4321");
  EXPECT_STREQ(got.aTimeText, "1.5");
}

TEST_F(ReadBackOverUdp, OnlyTheAwaitedUnitsConfigurationReachesTheProgramWindow) {
  OpenCopyingWindow(LinkWindow::kProgram, sizeof(ControllerProgramEntry) * kControllerProgramEntries);
  RtuSimulator::Behavior held = sim_->GetBehavior(kUnit);
  held.holdReplies = true;
  sim_->SetBehavior(kUnit, held);
  Request({6, 'U'});
  ASSERT_TRUE(RunUntilAnswered([&] { return sim_->HeldReplies() == 1; }));
  // Another unit's configuration while the request waits: logged and dropped.
  ASSERT_TRUE(sim_->SendFrame(kOtherUnit, CompressedConfigReply()));
  ASSERT_TRUE(RunUntilAnswered([&] { return ErrorLog().find("answers no read-configuration request") != std::string::npos; }));
  EXPECT_TRUE(copies_.empty());
  ASSERT_EQ(Count(), 1u);
  EXPECT_EQ(Entry(0).kind, 6);
  // The awaited unit's answer completes the request and reaches the window.
  sim_->ReleaseHeldReplies();
  ASSERT_TRUE(RunUntilAnswered([&] { return copies_.size() == 1 && Count() == 0; }));
  ControllerProgramEntry got[kControllerProgramEntries];
  std::memcpy(got, copies_[0].data(), sizeof got);
  const SimBytes reply = CompressedConfigReply();
  ControllerProgramEntry want[kControllerProgramEntries];
  ASSERT_TRUE(DecodeControllerProgram(reply.data(), static_cast<int32_t>(reply.size()), reply.size(), true, want));
  EXPECT_EQ(std::memcmp(got, want, sizeof got), 0);
  EXPECT_STREQ(got[0].toneA, "1000");
  EXPECT_STREQ(got[0].dtmf, "77");
}

// A voice siren's upload in two kind-32 blocks: the receive tick hands each to
// the upload, the last completes the request, the replying unit's section of
// rtu_temp.ini is written and the function table reaches its window; every
// block is acknowledged.
TEST_F(ReadBackOverUdp, AnUploadInBlocksReachesTheFunctionTableWindow) {
  ResetConfigUpload();
  OpenCopyingWindow(LinkWindow::kProgramEntry, sizeof(ProgramEntry) * kProgramEntries, kUnit);
  // Entry 1: Arm, then Digital Voice-6; entry 2 ends the table.
  SimBytes first = {32, 0, 0, 0, 0x00, 0x00, 0x00, 0x00};
  first.insert(first.end(), 12, 0);
  first.push_back(1);
  first.push_back(0x45);
  SimBytes last = {32, 18, 0, 1, 0xFE, 250, 0};  // from image offset 18
  for (int i = 0; i < 7; ++i) last.insert(last.end(), {0xFE, 250, 0});
  RtuSimulator::Behavior unit = sim_->GetBehavior(kUnit);
  unit.requestReplies[6] = {first, last};
  sim_->SetBehavior(kUnit, unit);
  Request({6, 'U'});
  ASSERT_TRUE(RunUntilAnswered([&] { return copies_.size() == 1 && Count() == 0; }));
  ProgramEntry got[2];
  std::memcpy(got, copies_[0].data(), sizeof got);
  EXPECT_STREQ(got[0].entryNumber, "1");
  const std::string path = platform::ResolveDataPath(DataFolder, "rtu_temp.ini");
  EXPECT_EQ(platform::IniStringU16(u"RTU 004", u"Code01_String02", u"<none>", path), u"Digital Voice-6");
  EXPECT_EQ(platform::IniStringU16(u"RTU 005", u"Code01_String02", u"<none>", path), u"<none>");
  // Both blocks acknowledged: the frames to the unit after its request.
  const auto acks = [&] {
    return sim_->CountFrames(
        [](const SimFrame& f) { return f.Valid() && f.destination == kUnit && (f.info.empty() || f.kind() != 6); });
  };
  ASSERT_TRUE(RunUntilAnswered([&] { return acks() >= 2; }));
  EXPECT_EQ(platform::IniStringU16(u"RTU 004", u"Code01_String03", u"<none>", path), u"<none>");
}

}  // namespace
}  // namespace controllers_test
