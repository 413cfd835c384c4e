// The firmware update end to end: the update's packets leave through the real
// client library as 'F' messages to the message-server fixture, the simulated
// units take the image from them, and their version replies come back as 'D'
// messages through the link's receive path. The station's clock is the fake
// one; the server's waits are real.
#include "station/network/firmware_links.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "station/core/system_log_record.h"
#include "station/link/outgoing_queue.h"
#include "station/link/polling.h"
#include "station/network/ip_link_test_station.h"
#include "station/rtuconfig/firmware_test_support.h"
#include "station/rtuconfig/firmware_update.h"
#include "station/link/rtu_config_handlers.h"
#include "tests/support/rtu_simulator.h"
#include "tests/support/scripted_ui.h"

namespace {

using namespace ip_link_test;
using testing_support::BuildSimFrame;
using testing_support::IpLinkMessageDestinations;
using testing_support::IpLinkMessageValue;
using testing_support::RtuSimulator;
using testing_support::ScriptedUi;

// Fixture for a server station whose link 0 is online and whose update already has every unit and
// the file NX.HEX. Two clocks matter here: Run moves the station's fake clock, while WaitForFrames
// and PumpUntil wait for real socket traffic, so a test usually needs both.
class FirmwareLinkTest : public IpLinkServerTest {
 protected:
  void SetUp() override {
    IpLinkServerTest::SetUp();
    SetChannel(0, kChannelIpLink);
    base_->broadcastRetryDelay = 5;
    // RTU n is virtual n + 100.
    std::string mapping;
    // The numbers are joined without a separator, so each must have exactly three digits; n % 900
    // keeps them within 100 to 999. RTU 7 becomes 107, the number the status lines show.
    for (uint32_t n = 1; n <= 512; ++n) mapping += std::to_string(100 + n % 900);
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("mapping.dat"), mapping));
    // Just the UTF-16LE byte order mark, so the ini file has no entries.
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("rtu.ini"), "\xFF\xFE"));
    for (uint32_t n : kUnits) {
      EditRecord(n, [](RtuRecord& r) {
        platform::CopyToField(r.unitType, sizeof r.unitType, "Orvalent-NX");
        r.firmwareVersion[0] = 4;
      });
    }
    file_ = firmware_test::HexFile(300, 5);
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("NX.HEX"), file_));
    // Handlers and link calls go in before the update is built, because its constructor is handed
    // whatever InstalledFirmwareLinkCalls returns at that moment.
    RegisterFirmwareLinkHandlers();
    RegisterFirmwareLinks();
    sim_ = std::make_unique<RtuSimulator>(RtuSimulator::Transport::kUdp, Link());
    // The update needs the window's handle and the window forwards to the update, so the window
    // comes first and answers 0 until update_ is set.
    window_ = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      return update_ != nullptr ? update_->Handle(msg, w, l) : 0;
    });
    update_ = std::make_unique<FirmwareUpdate>(window_, InstalledFirmwareLinkCalls(), nullptr);
    update_->Open();
    update_->AddAll();
    update_->SetPath(data_.File("NX.HEX"));
    ASSERT_NO_FATAL_FAILURE(Register());
    // The link goes Online only through this answer to the registration, and Send needs an online
    // link.
    Answer(IpLinkMessageBytes({{"~C", TextBytes("~RSP")}}));
    ASSERT_TRUE(PumpUntil([] { return IpLinks[0].state == static_cast<uint32_t>(kIpLinkOnline); }));
  }
  void TearDown() override {
    // The reverse of SetUp: the update goes before the window whose handle it was given, and the
    // global calls and handlers are reset so that the next test starts without them.
    update_.reset();
    platform::DestroyWindowHandle(window_);
    SetFirmwareLinkCalls(nullptr);
    ResetRtuConfigReplyHandlers();
    sim_.reset();
    IpLinkServerTest::TearDown();
  }
  static bool IsFile(const Bytes& f) { return IpLinkMessageValue(f, "~C") == TextBytes("F"); }
  // Runs the station's clock in packet ticks until the server holds count 'F'
  // messages or the transfer has ended.
  void RunTransfer(size_t count) {
    // At most 400 ticks of 30 ms, 12 seconds of station time, so a stalled transfer cannot hang
    // the test. The wait after it gives the socket real time to deliver; its result is not checked
    // here, so the tests assert the count themselves.
    for (int i = 0; i < 400 && update_->transferring() && server_->CountFrames(&IsFile) < count; ++i) Run(30);
    server_->WaitForFrames(count, &IsFile, 2000);
  }
  // Hands each 'F' message's payload to the units it names.
  void Deliver() {
    for (const Bytes& f : server_->Frames()) {
      if (!IsFile(f)) continue;
      const Bytes payload = *IpLinkMessageValue(f, "P");
      // One message can name several units, and each of them gets the same payload.
      for (uint16_t unit : IpLinkMessageDestinations(f)) sim_->TakeFirmwarePacket(unit, payload);
    }
  }
  // The unit answers as one that rebooted with the new firmware.
  void ReportVersion(uint32_t unit) {
    // The four bytes after the 15 are the version, shown later as 5.1.0.12. SetUp gave the records
    // a version starting with 4, so a change is visible.
    const Bytes reply = BuildSimFrame(Link(), 901, unit, Bytes{15, 5, 1, 0, 12});
    Answer(IpLinkMessageBytes({{"~C", TextBytes("D")}, {"P", reply}}));
  }
  // Counts exact matches, so a test can also prove that a line appeared once or not at all.
  size_t Lines(const std::u16string& line) {
    const auto& lines = update_->statusLines();
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
  }

  static constexpr uint32_t kUnits[] = {7, 8, 9};
  std::string file_;
  ScriptedUi ui_;
  std::unique_ptr<RtuSimulator> sim_;
  HWND window_ = nullptr;
  std::unique_ptr<FirmwareUpdate> update_;
};

TEST_F(FirmwareLinkTest, TheUnitsTakeTheImageAndReportTheirVersionsAndASilentOneFails) {
  RtuSimulator::Behavior stops;
  // Chunks count from 0, so unit 9 takes 0 to 19, which makes the 20 chunks checked below, and
  // never sees the end packet.
  stops.firmwareSilentFromChunk = 20;
  sim_->SetBehavior(9, stops);
  StartTimers(true);
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  update_->Send();
  ASSERT_TRUE(update_->transferring());
  // 13500 bytes in chunks of 256 make 52 full chunks and one partial, so 53; the end packet is the
  // 54th message.
  RunTransfer(54);
  Run(1100);  // the pause before the end packet
  ASSERT_TRUE(server_->WaitForFrames(54, &IsFile));
  // WaitForFrames is satisfied once 54 have come; the exact count also catches a repeated or
  // surplus packet.
  EXPECT_EQ(server_->CountFrames(&IsFile), 54u);
  EXPECT_FALSE(update_->transferring());
  Deliver();

  for (uint32_t unit : {7u, 8u}) {
    const RtuSimulator::FirmwareUpload f = sim_->Firmware(unit);
    EXPECT_TRUE(f.errors.empty()) << unit << ": " << (f.errors.empty() ? "" : f.errors[0]);
    ASSERT_TRUE(f.ended) << unit;
    EXPECT_EQ(f.endLength, 8u);
    EXPECT_EQ(f.endChunks, 53u);
    EXPECT_EQ(f.endSize, 13500u);
    EXPECT_EQ(std::string(f.image.begin(), f.image.end()), file_) << unit;
    const Bytes& last = f.chunks.at(52);
    // The 52 full chunks cover 13312 bytes, so the last one holds 188 bytes of the file and the
    // rest must be 0xFF padding.
    EXPECT_TRUE(std::all_of(last.begin() + (13500 - 52 * 256), last.end(), [](uint8_t b) { return b == 0xFF; }));
  }
  EXPECT_EQ(sim_->Firmware(9).chunks.size(), 20u);
  EXPECT_FALSE(sim_->Firmware(9).ended);
  EXPECT_EQ(update_->statusLines().back(), u"Update Sent: NX.HEX");

  ReportVersion(7);
  // The reply crosses a real socket while the station runs on fake time, so each pass of the wait
  // also moves the clock by 25 ms.
  ASSERT_TRUE(PumpUntil([&] {
    Run(25);
    return Lines(u"RTU 107: 5.1.0.12") == 1;
  }));
  EXPECT_EQ(update_->countdown(), 1u);
  Run(1000);
  EXPECT_EQ(update_->countdown(), 0u);
  EXPECT_TRUE(update_->CanClose());
  // Unit 8 answers after the countdown has run out and the window may close; its version must
  // still be accepted.
  ReportVersion(8);
  ASSERT_TRUE(PumpUntil([&] {
    Run(25);
    return Lines(u"RTU 108: 5.1.0.12") == 1;
  }));
  const RtuRecord seven = LinkStation::Record(7);
  EXPECT_EQ(std::vector<uint8_t>(seven.firmwareVersion, seven.firmwareVersion + 4), (std::vector<uint8_t>{5, 1, 0, 12}));

  // After the minute's hold and the poll cycle the silent unit is marked.
  Run(70 * 1000);
  EXPECT_EQ(Lines(u"RTU 109: Fail"), 1u);
  EXPECT_EQ(Lines(u"RTU 107: Fail"), 0u);
  EXPECT_EQ(Lines(u"RTU 108: Fail"), 0u);
  EXPECT_EQ(LinkStation::Record(9).commState, 1);
  EXPECT_EQ(LinkStation::Record(7).commState, 0);
}

TEST_F(FirmwareLinkTest, TheOnlyOnlineLinkDroppedMidWayStopsTheTransfer) {
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  update_->Send();
  // One packet leaves per 30 ms tick.
  for (int tick = 0; tick < 10; ++tick) Run(30);  // ten packets
  ASSERT_TRUE(server_->WaitForFrames(10, &IsFile));
  server_->DropConnection();
  ASSERT_TRUE(PumpUntil([] { return IpLinks[0].state == static_cast<uint32_t>(kIpLinkOffline); }));
  // The transfer notices the lost link on its next tick, so one more is needed after the state has
  // turned Offline.
  Run(30);
  EXPECT_FALSE(update_->transferring());
  const auto questions = ui_.Questions();
  ASSERT_FALSE(questions.empty());
  EXPECT_EQ(questions.back().text, u"Plexnote: Disconnected");
  const size_t files = server_->CountFrames(&IsFile);
  EXPECT_EQ(files, 10u);
  for (const Bytes& f : server_->Frames()) {
    if (IsFile(f)) EXPECT_EQ(IpLinkMessageValue(f, "P")->size(), kFirmwarePacketBytes);
  }
  std::string log;
  ASSERT_TRUE(platform::ReadWholeFile(data_.File("alarmlog.dat"), log));
  // Steps through the log in whole records; an incomplete tail would be ignored.
  for (size_t at = 0; at + kSystemLogRecordSize <= log.size(); at += kSystemLogRecordSize) {
    EXPECT_NE(static_cast<uint8_t>(log[at + offsetof(SystemLogRecord, eventCode)]), 73);  // no "Firmware Sent"
  }
  EXPECT_EQ(PollCycleStart, 0);
  EXPECT_TRUE(update_->CanClose());
}

}  // namespace
