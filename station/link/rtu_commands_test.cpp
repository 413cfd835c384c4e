/*
 * Runs the link commands against the LinkStation fixture and checks what reaches the outgoing
 * queue: the information bytes, the destination and the repeat index. Failure cases also look at
 * the status bar, the error log and the system log. One test turns the station into a client and
 * inspects the recorded LinkCommand requests instead, expecting an empty queue. The closing tests
 * call the byte builders and code converters directly, with no station behind them.
 */
#include "station/link/rtu_commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "station/core/system_log_record.h"
#include "station/link/link_test_station.h"
#include "tests/support/link_command_recorder.h"

namespace link_test {
namespace {

using Bytes = std::vector<uint8_t>;

class CommandsTest : public LinkStation {
 protected:
  void SetConfig(uint32_t rtu, const char16_t* key, const char16_t* value) {
    std::u16string v(value);
    // The size is in bytes and includes the terminating zero: "2" is passed as (1 + 1) * 2 = 4.
    AccessRtuConfigIni(1, rtu, key, v.data(), static_cast<uint32_t>((v.size() + 1) * 2));
  }
};

TEST_F(CommandsTest, ActivationPayloadCarriesTheWireCodeAndTime) {
  clock_.SetLocal(2025, 2, 3, 14, 5, 9);
  ASSERT_EQ(SendActivation(1, 12, 0, 0), 1);
  ASSERT_EQ(Count(), 1u);
  // Function 1 goes out as 0, followed by minute 05, hour 14, day 03, month 02, second 09 and year
  // 25 in BCD.
  EXPECT_EQ(Info(0), (Bytes{16, 0, 0x05, 0x14, 0x03, 0x02, 0x09, 0x25}));
  EXPECT_EQ(Entry(0).destination, 12u);
  ASSERT_EQ(SendActivation(201, 12, 0, 0), 1);
  EXPECT_EQ(Info(1)[1], 201);
  // Function 0 is refused before anything is queued, so the count stays at 2.
  EXPECT_EQ(SendActivation(0, 12, 0, 0), 0);
  EXPECT_EQ(Count(), 2u);
}

TEST_F(CommandsTest, RepeatedAllCallGoesThreeTimesWithoutPagerForQuietTest) {
  // 300 is a group address, so the repeat flag yields three copies, numbered 0 to 2. The code 255
  // is not lowered by one.
  ASSERT_EQ(SendActivation(255, 300, 1, 0), 1);
  ASSERT_EQ(Count(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Entry(i).repeatIndex, i);
    EXPECT_EQ(Info(i)[1], 255);
    EXPECT_EQ(Entry(i).destination, 300u);
  }
}

TEST_F(CommandsTest, MissingRecordQueuesNothing) {
  // These numbers lie past the last RTU, so no record can be loaded. Each command must give up
  // before it queues, not send a frame with the previous contents of CurrentRtu.
  EXPECT_EQ(SendActivation(5, kRtus + 3, 0, 0), 0);
  EXPECT_EQ(SendClearCounters(kRtus + 3), 0);
  EXPECT_EQ(SendGeneralParameters(kRtus + 3), 0);
  EXPECT_EQ(PollRtu(kRtus + 3, nullptr, 0), 0);
  EXPECT_EQ(Count(), 0u);
}

TEST_F(CommandsTest, PollCarriesYearInTheDayByteAndTheUtcMark) {
  UseUtcTime = 1;
  clock_.SetUtc(1739800000);  // 2025-02-17 13:46:40 UTC
  // Local time is an hour ahead, so an hour byte of 0x13 rather than 0x14 proves that the UTC
  // clock was used.
  clock_.SetLocalOffset(3600);
  ASSERT_EQ(PollRtu(5, nullptr, 0), 1);
  // 0x57 is day 17 in BCD (0x17) with 2025 % 4 = 1 in the top two bits.
  EXPECT_EQ(Info(0), (Bytes{12, 0x46, 0x13, 0x57, 0x02, 'U', 0x40, 0x25}));
  RtuBitMap map{};
  RtuBitMapSet(map, 3);
  ASSERT_EQ(PollRtu(999, &map, 0), 1);
  const Bytes info = Info(1);
  ASSERT_EQ(info.size(), 72u);
  EXPECT_EQ(info[0], 13);
  // The map counts from the highest bit: RTU 1 is 0x80, so RTU 3 is 0x20.
  EXPECT_EQ(info[5], 0x20);  // RTU 3
  EXPECT_EQ(info[69], 'U');
  EXPECT_EQ(info[70], 0x40);
  EXPECT_EQ(Entry(1).destinationMode, 2);
  // The address character sits one bit up in the frame, so it is shifted down before it is
  // compared.
  EXPECT_EQ(Entry(1).frame[8] >> 1, '0');  // addressed to the all-call number
}

TEST_F(CommandsTest, PollOfAnRtuOutOfServiceOrOneWayIsNotSent) {
  // This setting makes RTU 5 count as out of service or one-way. The poll is dropped, but the
  // status display must still be refreshed.
  SetConfig(5, u"CommunicationMode", u"2");
  EXPECT_EQ(PollRtu(5, nullptr, 0), 0);
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(Calls("PublishRtuStatus"), std::vector<std::string>{"PublishRtuStatus(5)"});
}

TEST_F(CommandsTest, MessageActivationPicksItsKind) {
  // 400 does not fit in a byte, which forces the layout with high bytes; the slots not listed are
  // 0.
  uint16_t messages[20] = {3, 400};
  ASSERT_EQ(SendMessageActivation(5, 7, messages, 0, 0, nullptr), 1);
  Bytes info = Info(0);
  // 26 bytes up to the last message, 2 of time and 20 high bytes make 48.
  ASSERT_EQ(info.size(), 48u);
  EXPECT_EQ(info[0], 19);
  EXPECT_EQ(info[6], 3);
  EXPECT_EQ(info[7], 0x90);
  // The high bytes start at 28: 0 for message 3, then 1 for message 400 (0x0190).
  EXPECT_EQ(info[28], 0);
  EXPECT_EQ(info[29], 1);

  uint16_t twenty[20];
  // Numbers 1 to 20 all fit in a byte, so no high bytes are sent. The 20 in the last slot shows
  // that this slot is dropped.
  for (int i = 0; i < 20; ++i) twenty[i] = static_cast<uint16_t>(i + 1);
  ASSERT_EQ(SendMessageActivation(5, 7, twenty, 0, 0, nullptr), 1);
  info = Info(1);
  ASSERT_EQ(info.size(), 28u);
  EXPECT_EQ(info[0], 16);
  EXPECT_EQ(info[24], 19);
  EXPECT_EQ(info[25], 0);  // the 20th slot always goes out as 0

  RtuBitMap map{};
  RtuBitMapSet(map, 2);
  RtuBitMapSet(map, 9);
  ASSERT_EQ(SendMessageActivation(5, 999, messages, 1, 0, &map), 1);
  ASSERT_EQ(Count(), 5u);  // three copies with a map
  info = Info(2);
  // 26 + 64 for the map + 2 for the time + 20 high bytes. The high bytes now start at 92, so that
  // of slot 1 is at 93.
  ASSERT_EQ(info.size(), 112u);
  EXPECT_EQ(info[0], 20);
  EXPECT_EQ(info[26], 0x40);  // RTU 2
  EXPECT_EQ(info[27], 0x80);  // RTU 9
  EXPECT_EQ(info[93], 1);     // high byte of 400
  EXPECT_EQ(Entry(2).destination, 999u);
  EXPECT_EQ(Entry(2).destinationMode, 2);
  // The three copies are entries 2 to 4, so the last one carries repeat index 2.
  EXPECT_EQ(Entry(4).repeatIndex, 2);
}

TEST_F(CommandsTest, GeneralParametersFollowTheUnitType) {
  EditRecord(3, [](RtuRecord& r) {
    std::strcpy(r.unitType, "YDNT-B");
    std::strcpy(r.frontPorchText, "250");
    std::strcpy(r.autoStatusReporting, "ENABLED");
    std::strcpy(r.timeCheckEnable, "ENABLED");
    r.hasSdCard = 1;
    r.voiceUnderrunDelay = 7;
  });
  SetConfig(3, u"voip_power", u"2");
  SetConfig(3, u"voip_relay3", u"1");
  SetConfig(3, u"amp2", u"9");
  SetConfig(3, u"firepanel", u"1");
  ASSERT_EQ(SendGeneralParameters(3), 1);
  // In order: the option bits, power 2, ambient 0, relay 3 as 0x10, front porch 250 / 50 = 5,
  // underrun delay 7, amp1 unset, amp2 9 and the fire panel flag.
  EXPECT_EQ(Info(0), (Bytes{11, 0xA5, 0x80 | 0x20 | 0x04 | 0x01, 2, 0, 0x10, 5, 7, 0, 9, 1}));

  EditRecord(4, [](RtuRecord& r) {
    std::strcpy(r.unitType, "Orvalent-NXBRU");
    std::strcpy(r.frontPorchText, "100");
  });
  SetConfig(4, u"voip_radio_ptt", u"1");
  ASSERT_EQ(SendGeneralParameters(4), 1);
  // The 0x04 in the sixth byte is the PTT option, not a relay, and 100 / 50 gives the 2 after it.
  EXPECT_EQ(Info(1), (Bytes{11, 0xA5, 0x04, 0, 0, 0x04, 2, 0, 10}));  // carrier hold-off defaults to 10

  EditRecord(6, [](RtuRecord& r) {
    std::strcpy(r.unitType, "LN300");
    std::strcpy(r.allCallRepeater, "12");
  });
  ASSERT_EQ(SendGeneralParameters(6), 1);
  // The closing 12 comes from allCallRepeater, which takes the place of the underrun delay on this
  // type.
  EXPECT_EQ(Info(2), (Bytes{11, 0xA5, 0x04, 0, 0, 0, 0, 12}));

  EditRecord(8, [](RtuRecord& r) {
    std::strcpy(r.unitType, "YDX-1");
    // The number 6, together with the "YD" prefix, selects the layout that starts with the front
    // porch: 500 / 50 = 10.
    r.firmwareVersion[0] = 6;
    std::strcpy(r.frontPorchText, "500");
  });
  SetConfig(8, u"voip_ambient", u"4");
  ASSERT_EQ(SendGeneralParameters(8), 1);
  EXPECT_EQ(Info(3), (Bytes{11, 0xA5, 0x04, 10, 0, 4, 0, 0}));

  ASSERT_EQ(SendGeneralParameters(9), 1);  // any other unit type
  // RTU 9 was not edited, so it gets the four-byte form that ends with the front porch.
  EXPECT_EQ(Info(4), (Bytes{11, 0xA5, 0x04, 0}));
}

TEST_F(CommandsTest, TextForProgrammingCarriesItsSubCode) {
  const uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // Index 4 is RTU 5, the record edited further down. The length of 12 is a 2-byte header plus the
  // 10 data bytes.
  ASSERT_EQ(SendRtuText(data, 65535, 10, 4), 1);
  Bytes info = Info(0);
  ASSERT_EQ(info.size(), 12u);
  EXPECT_EQ(info[0], 1);
  EXPECT_EQ(info[1], 'Z');
  EXPECT_EQ(info[2], 1);
  ASSERT_EQ(SendRtuText(data, 0x0102, 10, 4), 1);
  info = Info(1);
  ASSERT_EQ(info.size(), 14u);
  // With a message number the header grows to 4 bytes: the sub-code, then the number with its low
  // byte first.
  EXPECT_EQ(info[1], 0xA5);
  EXPECT_EQ(info[2], 0x02);
  EXPECT_EQ(info[3], 0x01);
  EditRecord(5, [](RtuRecord& r) { std::strcpy(r.unitType, "Orvalent-NX"); });
  ASSERT_EQ(SendRtuText(data, 7, 10, 4), 1);
  EXPECT_EQ(Info(2)[1], 'Z');
  std::vector<uint8_t> big(1021, 1);
  // One byte over the 1020 limit, so the call fails on its arguments, before the queue is
  // involved.
  EXPECT_EQ(SendRtuText(big.data(), 65535, 1021, 4), 0);
}

TEST_F(CommandsTest, RawDataGoesToTheRtuOrAGroup) {
  const uint8_t sign[] = {8, 'H', 'i'};
  ASSERT_EQ(SendRtuData(6, sign, 3, 0, nullptr), 1);
  EXPECT_EQ(Entry(0).destination, 6u);
  ASSERT_EQ(SendRtuData(305, sign, 3, 1, nullptr), 1);
  EXPECT_EQ(Entry(1).destination, 305u);
  // Without dynamic zoning the group is addressed directly and the entry has mode 0. The zone
  // below gives mode 1, and the map frames in the other tests give mode 2.
  EXPECT_EQ(Entry(1).destinationMode, 0);
  base_->dynamicZoning = 1;
  ASSERT_EQ(SendRtuData(320, sign, 3, 1, nullptr), 1);  // a dynamic zone: the all-call address with the zone
  EXPECT_EQ(Entry(2).frame[8] >> 1, '0');
  EXPECT_EQ(Entry(2).destination, 320u);
  EXPECT_EQ(Entry(2).destinationMode, 1);
  // With synthetic 0 a single RTU needs its record, and this number has none.
  EXPECT_EQ(SendRtuData(kRtus + 2, sign, 3, 0, nullptr), 0);
}

TEST_F(CommandsTest, ClearCountersAndQuietTest) {
  ASSERT_EQ(SendClearCounters(4), 1);
  EXPECT_EQ(Info(0), (Bytes{10, 0, 0, 0, 0, 0, 0}));
  ASSERT_EQ(PollRtu(5, nullptr, 0), 1);
  base_->repeatAllCall = 1;
  ASSERT_EQ(SendQuietTestAll(), 1);
  EXPECT_EQ(QuietTestFollowUp, 25);
  // Only the three copies of the quiet test are left. They are repeated because repeatAllCall is
  // set.
  ASSERT_EQ(Count(), 3u);  // the clear and the poll were purged
  EXPECT_EQ(Info(0)[1], 255);
  SetDemoMode(true);
  // Emptied first, so a count of 0 afterwards shows that demo mode added nothing.
  ClearOutgoingQueue();
  EXPECT_EQ(SendQuietTestAll(), 0);
  EXPECT_EQ(Count(), 0u);
}

TEST_F(CommandsTest, RefusedFrameIsReportedToTheOperator) {
  struct Case {
    const char* what;
    bool fillQueue;
    std::function<int32_t()> command;
    const char* logged;  // in the error log
  };
  // Static, so that the lambda below can use it without a capture. 1,000 bytes pass SendRtuText's
  // own limit, so it is the queue that refuses them.
  static const std::vector<uint8_t> kProgram(1000, 7);  // 1,002 information bytes: a frame of 1,026
  const Case cases[] = {
      {"full queue", true, [] { return SendActivation(5, 7, 0, 0); }, "outgoing queue full"},
      {"too long for a frame", false, [] { return SendRtuText(kProgram.data(), 65535, 1000, 6); }, "do not fit"},
  };
  for (const Case& c : cases) {
    ResetLinkState();
    statusTexts_.clear();
    // The log starts empty for each case, so the size check at the end proves that exactly one
    // record was written.
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("alarmlog.dat"), ""));
    if (c.fillQueue) {
      // QueueLinkFrame is called directly here, so the test has to load CurrentRtu itself before
      // it fills the queue.
      MakeSyntheticRtu(300);
      const uint8_t info[] = {12, 1};
      for (uint32_t i = 0; i < kQueueCapacity; ++i) ASSERT_EQ(QueueLinkFrame(info, 2, 1, 0, 0, 0, 0, nullptr), 1);
    }
    const uint32_t before = Count();
    EXPECT_EQ(c.command(), 0) << c.what;
    EXPECT_EQ(Count(), before) << c.what;
    if (before > 0) {
      // The filler frames start with 12 and an activation would start with 16, so this shows that
      // the last entry is still a filler.
      EXPECT_EQ(Entry(before - 1).kind, 12) << c.what;  // nothing overwritten
    }
    ASSERT_FALSE(StatusTexts(1).empty()) << c.what;
    EXPECT_EQ(StatusTexts(1).back(), u"Fail") << c.what;
    EXPECT_NE(ErrorLog().find(c.logged), std::string::npos) << c.what;
    std::string log;
    ASSERT_TRUE(platform::ReadWholeFile(data_.File("alarmlog.dat"), log));
    EXPECT_EQ(log.size(), kSystemLogRecordSize) << c.what;  // the operator's record of it
    SystemLogRecord rec;
    std::memcpy(&rec, log.data(), sizeof rec);
    // Both commands aim at RTU 7: the activation by number, the text by index 6.
    EXPECT_EQ(std::u16string(rec.text), u"Frame to 007 not queued") << c.what;
  }
}

// A client station's command runs on the control-station link's thread; its
// refusal reaches the status bar by a send that waits for the UI thread, so it
// must not hold CommandLock then: the UI thread may be waiting for that lock.
TEST_F(CommandsTest, RefusalFromAnotherThreadIsReportedWithoutCommandLock) {
  // Plain bools are enough: the window belongs to this thread, so its procedure runs here while
  // messages are pumped, not on the worker.
  bool reported = false;
  bool lockFree = false;
  HWND bar = platform::CreateWindowHandle([&](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == SB_SETTEXTW) {
      reported = true;
      // The attempt comes from a different thread than the command's, so it fails if the worker
      // still holds the lock during its send.
      lockFree = CommandLock.TryEnter();
      if (lockFree) CommandLock.Leave();
    }
    return 0;
  });
  MainStatusBar = bar;
  static const std::vector<uint8_t> kTooLong(1100, 8);
  std::atomic<int32_t> result{-1};
  // Synthetic 1 and a group address need no record, so the command gets as far as the queue, which
  // refuses the 1,100 bytes.
  std::thread worker([&] { result = SendRtuData(300, kTooLong.data(), 1100, 1, nullptr); });
  // The worker's send waits until this thread handles the message, so the loop has to pump;
  // joining first would leave both threads waiting.
  while (!reported) {
    platform::PumpMessages();
    std::this_thread::yield();
  }
  worker.join();
  // Put back before the window is destroyed, so the global never holds a dead handle.
  MainStatusBar = statusBar_;
  platform::DestroyWindowHandle(bar);
  EXPECT_EQ(result.load(), 0);
  EXPECT_TRUE(lockFree);
  EXPECT_EQ(Count(), 0u);
}

TEST_F(CommandsTest, CommandsMarkTheirRtusPending) {
  EditRecord(7, [](RtuRecord& r) {
    r.commState = 1;
    r.mapCode = 1;
  });
  // The map state is zero-based, so entry 6 belongs to RTU 7.
  RtuMapState[6].commFail = 1;
  RtuMapState[6].callRequest = 1;
  ASSERT_EQ(SendActivation(5, 7, 0, 0), 1);
  EXPECT_EQ(Record(7).commState, 0);
  EXPECT_EQ(Record(7).mapCode, 0u);
  EXPECT_EQ(RtuMapState[6].commFail, 0u);
  EXPECT_EQ(RtuMapState[6].callRequest, 1u);  // survives a reset
  EXPECT_EQ(Calls("PublishResetRtus").back(), "PublishResetRtus(1)");
}

TEST_F(CommandsTest, ClientStationSendsRequestsToItsServer) {
  IsClientStation = 1;
  // Discards requests recorded earlier, so the list taken at the end holds only those of this
  // test.
  TakeLinkCommandRequests();
  std::vector<uint32_t> destinations;
  SetLinkCommandResponder([&destinations](const LinkCommandRequest& r) {
    uint32_t d = r.linkArgument;
    // The request records start with the destination in their first four bytes. Commands without a
    // record have it in the link argument instead.
    if (r.record != nullptr) std::memcpy(&d, r.record, 4);
    destinations.push_back(d);
    return 1;
  });
  std::vector<uint8_t> big(300, 1);
  // 300 and 256 bytes are refused before LinkCommand, so only the 255-byte call adds a Send
  // request.
  EXPECT_EQ(SendRtuData(5, big.data(), 300, 0, nullptr), 0);
  EXPECT_EQ(SendRtuData(5, big.data(), 256, 0, nullptr), 0);  // its length byte cannot say 256
  EXPECT_EQ(SendRtuData(5, big.data(), 255, 0, nullptr), 1);
  EXPECT_EQ(SendActivation(5, 7, 0, 0), 1);
  EXPECT_EQ(PollRtu(7, nullptr, 0), 1);
  EXPECT_EQ(SendClearCounters(7), 1);
  EXPECT_EQ(SendGeneralParameters(7), 1);
  EXPECT_EQ(SendRtuText(big.data(), 5, 10, 3), 0);  // only message 0 and 65,535 go to the server
  // Differs from index 3, which would be RTU 4; the 6 at the end of the destinations shows that
  // the selection is what gets sent.
  SelectedRtu = 6;
  EXPECT_EQ(SendRtuText(big.data(), 0, 10, 3), 1);
  const auto requests = TakeLinkCommandRequests();
  std::vector<int32_t> commands;
  for (const auto& r : requests) commands.push_back(r.command);
  // One entry per accepted call, in call order: send, activate, poll, clear counters, general
  // parameters, program. The refused calls leave no trace.
  EXPECT_EQ(commands, (std::vector<int32_t>{58, 7, 6, 10, 9, 8}));
  // The request records carry the plain destination; the numbered commands LinkArgument.
  EXPECT_EQ(destinations, (std::vector<uint32_t>{5, 7, 7, 7, 7, 6}));
  EXPECT_EQ(Count(), 0u);
  // These globals outlast the test, so they are reset to keep later tests from running as a client
  // station.
  SetLinkCommandResponder({});
  SelectedRtu = 0;
  IsClientStation = 0;
}

TEST(ClientPayloadsTest, LayoutsAreLittleEndian) {
  RtuBitMap map{};
  RtuBitMapSet(map, 1);
  uint8_t poll[kClientPollPayload];
  // The four bytes differ, so a wrong byte order would show up at either end.
  BuildClientPoll(poll, 0x01020304, &map);
  EXPECT_EQ(poll[0], 0x04);
  EXPECT_EQ(poll[3], 0x01);
  EXPECT_EQ(poll[4], 1);
  EXPECT_EQ(poll[5], 0x80);
  uint8_t act[kClientActivatePayload];
  const uint16_t messages[20] = {0x0201};
  BuildClientActivate(act, 7, 5, messages, 1, nullptr);
  // The request keeps function 5 as it is; a frame would carry 4.
  EXPECT_EQ(act[4], 5);
  EXPECT_EQ(act[6], 0x01);
  EXPECT_EQ(act[7], 0x02);
  EXPECT_EQ(act[46], 1);
  EXPECT_EQ(act[47], 0);
  uint8_t send[kClientSendPayload];
  const uint8_t data[3] = {9, 8, 7};
  BuildClientSend(send, 300, data, 3, 1, &map);
  // 300 is 0x012C, so 0x2C comes first.
  EXPECT_EQ(send[0], 0x2C);
  EXPECT_EQ(send[1], 0x01);
  EXPECT_EQ(send[4], 9);
  EXPECT_EQ(send[260], 3);
  EXPECT_EQ(send[264], 1);
  // The map flag is a 32-bit field here, which is why the map itself starts four bytes later, at
  // 328.
  EXPECT_EQ(send[324], 1);
  EXPECT_EQ(send[328], 0x80);
}

TEST(WireCodeTest, CodesBelow201AreSentLessOne) {
  EXPECT_EQ(WireFunctionCode(1), 0);
  // 200 and 201 are the two sides of the limit: 200 is the last code lowered by one, so 200 itself
  // never appears on the wire.
  EXPECT_EQ(WireFunctionCode(200), 199);
  EXPECT_EQ(WireFunctionCode(201), 201);
  EXPECT_EQ(WireFunctionCode(255), 255);
  EXPECT_EQ(ToBcd(59), 0x59);
  EXPECT_EQ(ToBcd(2025 % 100), 0x25);
}

}  // namespace
}  // namespace link_test
