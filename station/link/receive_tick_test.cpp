/*
 * Feeds built frames through the receive path and checks what comes out. Deliver puts bytes into a
 * channel's ring and serves that channel; the results are read from the recorded decoder calls,
 * the stored records, the outgoing queue, the status texts and the logs. Time is simulated and
 * moves when a test advances it, so windows and delays are checked to the millisecond. The first
 * test calls DecodeLinkFrame directly, with frames from PlainFrame that are not enciphered.
 */
#include "station/link/receive_tick.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "station/link/link_test_station.h"

namespace link_test {
namespace {

using Bytes = std::vector<uint8_t>;

class ReceiveTest : public LinkStation {
 protected:
  // The base class must set up the station first; channel 0 then gets a mode whose frames come
  // solely from what a test delivers.
  void SetUp() override {
    LinkStation::SetUp();
    SetChannel(0, kChannelSkyWave);  // carries nothing: no I/O on its own
  }
  // Serves channel 0 with the bytes.
  void Deliver(const std::string& bytes, uint32_t channel = 0) {
    Receive(channel, bytes);
    ServeChannel(channel);
  }
  // Compares a record as raw bytes, so a change in any field shows, not just in those a test
  // thinks of.
  std::string RecordBytes(uint32_t n) {
    RtuRecord rec = Record(n);
    return std::string(reinterpret_cast<const char*>(&rec), sizeof rec);
  }
  // Queues a poll of RTU n and sends it (awaiting its reply).
  void PollSent(uint32_t n) {
    // The poll has to be sent before the reply is delivered, so that it waits at the queue's head.
    // A failed ASSERT here leaves this helper, not the calling test.
    ASSERT_EQ(PollRtu(n, nullptr, 0), 1);
    OutgoingTick();
    ASSERT_EQ(Entry(0).state, QueueEntryState::kAwaitingReply);
  }
  // Kind 13 followed by four arbitrary bytes; the decoder is a recorder here, so their values
  // matter only for telling frames apart.
  static Bytes Status() { return {13, 1, 2, 3, 4}; }
};

// Bytes between the markers, deciphered, with n callsigns.
Bytes PlainFrame(uint32_t callsigns, uint8_t lastByte, uint16_t security, uint32_t info) {
  Bytes b;
  // Each callsign is three spaces and four zeros, shifted left by one: 0x40 is a space and 0x60 a
  // '0'. The loop stops one byte short, 13 for two callsigns, to leave room for the caller's last
  // byte.
  for (uint32_t i = 0; i + 1 < callsigns * 7; ++i) b.push_back(i % 7 < 3 ? 0x40 : 0x60);
  b.push_back(lastByte);
  b.push_back(static_cast<uint8_t>(security >> 8));
  b.push_back(static_cast<uint8_t>(security & 0xFF));
  // The first information byte is 13, so the field reads as a status; later bytes count up and
  // wrap after 255.
  for (uint32_t i = 0; i < info; ++i) b.push_back(static_cast<uint8_t>(13 + i));
  // Zeros stand in the CRC's place, which is enough because DecodeLinkFrame copies the CRC and
  // leaves its check to HandleReceivedFrame.
  b.push_back(0);
  b.push_back(0);
  return b;
}

TEST_F(ReceiveTest, DecoderChecksAddressSecurityAndLength) {
  // For a rejected frame only the return value is compared; the expected finalLeg of those rows is
  // not looked at.
  struct Case {
    uint32_t callsigns;
    uint8_t lastByte;
    uint16_t security;
    uint32_t info;
    int32_t valid;
    uint32_t finalLeg;
  };
  // Each row differs from an accepted frame in one respect. 0x1234 is the fixture's own site code,
  // and the 1599 and 1600 rows stand on either side of the length limit.
  const Case cases[] = {
      {11, 0x81, 0x1234, 5, 1, 1},     // 77 address bytes
      {12, 0x81, 0x1234, 5, 0, 1},     // 84: too many, never stored
      {2, 0x01, 0x1234, 5, 1, 1},      // no relays: always the final leg
      {3, 0x01, 0x1234, 5, 1, 0},      // a relay has not repeated it yet
      {1, 0x01, 0x1234, 5, 0, 1},      // no source callsign
      {2, 0x01, 0x1235, 5, 0, 1},      // wrong site code
      {2, 0x01, 0x7100, 5, 1, 1},      // 'q' passes
      {2, 0x01, 0x00FF, 5, 1, 1},      // so does 0
      {2, 0x01, 0x1234, 1599, 1, 1},   // longest information field
      {2, 0x01, 0x1234, 1600, 0, 1},   // too long
  };
  for (const Case& c : cases) {
    const Bytes b = PlainFrame(c.callsigns, c.lastByte, c.security, c.info);
    DecodedLinkFrame d;
    uint8_t relays = 0;
    uint32_t finalLeg = 0;
    // Starts at a value no frame can give, so a length the decoder failed to write would be
    // noticed.
    int32_t info = -1;
    const int32_t valid = DecodeLinkFrame(&relays, &finalLeg, b.data(), &d, &info, static_cast<int32_t>(b.size()));
    EXPECT_EQ(valid, c.valid) << c.callsigns << " " << c.security << " " << c.info;
    if (valid == 1) {
      EXPECT_EQ(relays, c.callsigns - 2);
      EXPECT_EQ(finalLeg, c.finalLeg);
      EXPECT_EQ(info, static_cast<int32_t>(c.info));
      const int32_t stored = d.infoLength;  // a packed member: copied, not bound
      EXPECT_EQ(stored, static_cast<int32_t>(c.info));
      EXPECT_EQ(d.address[3], 0x30);  // shifted back to ASCII '0'
      // The last address byte is kept as received, bit 0 included, while those before it are
      // shifted back.
      EXPECT_EQ(d.address[c.callsigns * 7 - 1], c.lastByte);
      EXPECT_EQ(d.info[0], 13);
    }
  }
  // 0x41 has bit 0 set and ends the address after three bytes, which is not a whole number of
  // callsigns.
  const Bytes odd = {0x40, 0x40, 0x41, 0x12, 0x34, 1, 2};  // 3 address bytes
  DecodedLinkFrame d;
  uint8_t relays;
  uint32_t finalLeg;
  int32_t info;
  EXPECT_EQ(DecodeLinkFrame(&relays, &finalLeg, odd.data(), &d, &info, 7), 0);
  const Bytes noEnd(40, 0x40);  // no byte ends the address
  EXPECT_EQ(DecodeLinkFrame(&relays, &finalLeg, noEnd.data(), &d, &info, 40), 0);
}

TEST_F(ReceiveTest, FirstTickServesChannelOne) {
  // The cursor moves before a channel is served, so from 0 the first visit goes to 1 and the fifth
  // is back there.
  std::vector<int8_t> served;
  for (int i = 0; i < 5; ++i) {
    ReceiveTick(MainWindow);
    served.push_back(ReceiveChannelCursor);
  }
  EXPECT_EQ(served, (std::vector<int8_t>{1, 2, 3, 0, 1}));
}

TEST_F(ReceiveTest, StatusReplyCompletesThePollAndStampsTheRecord) {
  // With forwarding on, the open IP link window receives a copy of the frame, which is checked at
  // the end of the test.
  SetIni("system", "forward_incoming", "1");
  std::vector<Received> ipLink;
  OpenWindow(LinkWindow::kIpLink1, &ipLink);
  PollSent(5);
  clock_.AdvanceSeconds(2);
  Deliver(RtuFrame(5, 901, Status()));
  // An empty queue shows that the reply matched the waiting poll and completed it.
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(Calls("DecodeSirenStatusReply"), std::vector<std::string>{"DecodeSirenStatusReply(5, kind 13)"});
  const RtuRecord rec = Record(5);
  SYSTEMTIME now;
  GetLocalTime(&now);
  EXPECT_EQ(RtuLastCommTime(rec).wSecond, now.wSecond);
  EXPECT_EQ(RtuChannelTime(rec, 0).wSecond, now.wSecond);
  EXPECT_EQ(rec.channelStates[0].changed.wSecond, now.wSecond);
  EXPECT_EQ(ChannelHeard[5][0], 1);
  EXPECT_EQ(Calls("PublishRtuStatus(5)").size(), 1u);
  ASSERT_EQ(ipLink.size(), 1u);  // the reply, passed on to the other stations
  EXPECT_EQ(ipLink[0].bytes.substr(0, 3), "BEG");
}

TEST_F(ReceiveTest, RtuFrameIsAttributedToNoStation) {
  // If the receive path did not clear this, the firmware event of RTU 5 would be credited to
  // station 905.
  EventSourceStation = 905;  // left over from another station's frame
  Deliver(RtuFrame(5, 901, {15, 1, 2}));
  EXPECT_EQ(Calls("RecordFirmwareVersion"), std::vector<std::string>{"RecordFirmwareVersion(5)"});
  EXPECT_EQ(EventSourceStation, 0);
}

TEST_F(ReceiveTest, PollWaitsForEveryUsedSequentialChannel) {
  SetChannel(1, kChannelSkyWave);
  // Both channels are marked as used by the RTU, so a reply over one of them leaves the poll open:
  // state 2 after channel 0, state 0 once channel 1 has heard it too.
  EditRecord(5, [](RtuRecord& r) {
    r.channelStates[0].flags = kChannelUsed;
    r.channelStates[1].flags = kChannelUsed;
  });
  PollSent(5);
  Deliver(RtuFrame(5, 901, Status()), 0);
  EXPECT_EQ(Count(), 1u);  // channel 1 has not heard it
  EXPECT_EQ(PollReplyState[5], 2);
  Deliver(RtuFrame(5, 901, {13, 1, 2, 3, 5}), 1);
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(PollReplyState[5], 0);
}

TEST_F(ReceiveTest, BroadcastPollingChannelsDoNotHoldThePoll) {
  // Same arrangement as in the test before, except that channel 1 polls by broadcast; the reply on
  // channel 0 is then enough.
  SetChannel(1, kChannelSkyWave, kChannelFlagBroadcast);
  EditRecord(5, [](RtuRecord& r) {
    r.channelStates[0].flags = kChannelUsed;
    r.channelStates[1].flags = kChannelUsed;
  });
  PollSent(5);
  Deliver(RtuFrame(5, 901, Status()), 0);
  EXPECT_EQ(Count(), 0u);
}

TEST_F(ReceiveTest, DamagedOrForeignFramesChangeNothing) {
  const std::string before = RecordBytes(5);
  std::string damaged = RtuFrame(5, 901, Status());
  // One flipped bit behind the "BEG" marker makes the CRC fail. The next frame has a correct CRC
  // and is dropped one step later, by its security code.
  damaged[12] = static_cast<char>(damaged[12] ^ 0x10);
  Deliver(damaged);
  Deliver(RtuFrame(5, 901, Status(), {}, true, 0x4321));  // another site's code
  EXPECT_EQ(RecordBytes(5), before);
  EXPECT_TRUE(Calls("Decode").empty());
  EXPECT_EQ(ChannelHeard[5][0], 0);
}

TEST_F(ReceiveTest, GroupRangeNumbersAreDroppedOfTheNumberingInUse) {
  // RTU 305 must be inside the count, so that the group check alone can drop it.
  RtuCount = 512;
  Deliver(RtuFrame(305, 901, Status()));
  EXPECT_EQ(ErrorLog().find("File error"), std::string::npos);  // dropped before any read
  // With the groups moved to 800, number 305 passes the check and its record is read. The read
  // fails, and the "File error" line proves that the frame got that far.
  GroupAddressBase = 800;
  Deliver(RtuFrame(305, 901, Status()));
  EXPECT_NE(ErrorLog().find("File error"), std::string::npos);  // an RTU number now: its record is missing
}

TEST_F(ReceiveTest, BaseUnitReportIsTheReportOfItsRtu) {
  // The unit type carries the station number 905, which leads the report to RTU 9: the call below
  // names 9, not 905.
  EditRecord(9, [](RtuRecord& r) { std::strcpy(r.unitType, "BASE-905"); });
  Deliver(RtuFrame(905, 901, {11, 7}));
  EXPECT_EQ(Calls("CheckBaseClock"), std::vector<std::string>{"CheckBaseClock(9, kind 11)"});
  EXPECT_EQ(ChannelHeard[9][0], 1);
  EXPECT_EQ(StatusTexts(1).back(), u"Acked");
  ForgetCalls();
  // Empties the log, so that the one record counted below can only come from the frame that
  // follows.
  ASSERT_TRUE(platform::WriteFileAtomic(data_.File("alarmlog.dat"), ""));
  // Number 906 belongs to no base unit and the kind is not 11, so the frame is handled as a
  // station's and does not reach the RTU decoders.
  Deliver(RtuFrame(906, 901, {16, 7, 1, 2, 3, 4, 5, 6}));  // another station's activation
  const std::vector<LoggedRecord> logged = SystemLogRecords();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].event, 16);
  EXPECT_EQ(logged[0].text.substr(0, 13), "Activation906");
  EXPECT_TRUE(Calls("CheckBaseClock").empty());
}

TEST_F(ReceiveTest, RepeatedStatusIsDroppedWithinItsWindow) {
  SetChannel(1, kChannelSkyWave);
  EditRecord(5, [](RtuRecord& r) {
    // Any map code other than 0 will do: status frames of an RTU with code 0 are exempt from the
    // filter, as the end of this test shows.
    r.mapCode = 3;
    r.channelStates[0].flags = kChannelUsed | kChannelCommGood;
    r.channelStates[1].flags = kChannelUsed | kChannelCommGood;
  });
  const std::string frame = RtuFrame(5, 901, {14, 1, 2});
  Deliver(frame);
  // The third copy comes 5500 ms after the first but 3000 ms after the second. The window runs
  // from the latest copy and its end is exclusive, so exactly 3000 ms is handled again.
  clock_.AdvanceMillis(2500);
  Deliver(frame);
  EXPECT_EQ(Calls("DecodeSirenStatusReply").size(), 1u);  // two channels: 3 s
  clock_.AdvanceMillis(3000);
  Deliver(frame);
  EXPECT_EQ(Calls("DecodeSirenStatusReply").size(), 2u);

  // With one used channel the window shrinks to 500 ms, so 600 ms is enough for the same bytes to
  // be handled.
  EditRecord(5, [](RtuRecord& r) { r.channelStates[1].flags = 0; });
  clock_.AdvanceMillis(600);
  Deliver(frame);
  EXPECT_EQ(Calls("DecodeSirenStatusReply").size(), 3u);  // one channel: 500 ms
  EditRecord(5, [](RtuRecord& r) { r.mapCode = 0; });
  clock_.AdvanceMillis(10);
  Deliver(frame);
  EXPECT_EQ(Calls("DecodeSirenStatusReply").size(), 4u);  // map code 0: never a repeat
}

TEST_F(ReceiveTest, ReplyRestoresCommunication) {
  EditRecord(5, [](RtuRecord& r) {
    std::strcpy(r.overallStatusText, "Alarm");
    r.mapCode = 1;
  });
  // Entry 4 is RTU 5. The failure mark and colour are set beforehand, so the test sees them being
  // reset.
  RtuMapState[4].commFail = 1;
  RtuMapState[4].colourClass = kMapViolet;
  std::vector<Received> map;
  OpenWindow(LinkWindow::kSiteMap, &map);
  Deliver(RtuFrame(5, 901, Status()));
  EXPECT_EQ(platform::FieldText(Record(5).overallStatusText, 9), "Normal");
  EXPECT_EQ(RtuMapState[4].commFail, 0u);
  EXPECT_EQ(RtuMapState[4].colourClass, kMapBlue);
  platform::PumpMessages();
  ASSERT_FALSE(map.empty());
  EXPECT_EQ(map[0].msg, WM_COMMAND);
  EXPECT_EQ(map[0].w, 18009u);
  // The redraw message carries the RTU's own number, 5, and not the map index 4.
  EXPECT_EQ(map[0].l, 5);
}

TEST_F(ReceiveTest, MapStateIsSharedSafelyWithTheLinkThreadsPendingMarks) {
  // A client station's command on the control-station link's thread marks RTU
  // 5 pending (holding CommandLock) while the UI thread's receive tick takes
  // its replies and clears its failure in the same map entry. Run under
  // ThreadSanitizer (scripts/tsan), which reports any unguarded access.
  EditRecord(5, [](RtuRecord& r) { std::strcpy(r.overallStatusText, "Alarm"); });  // the first reply restores it
  // Set before the thread starts: the receive path edits other fields of this entry, and the last
  // check shows that this one survives.
  RtuMapState[4].callRequest = 1;
  std::atomic<bool> done{false};
  std::thread linkThread([&] {
    // The body runs at least once, so there is a mark even if the replies are finished before the
    // thread gets going.
    do {
      platform::CriticalSectionLock lock(CommandLock);
      MarkRtusPending(5, 0, nullptr);
    } while (!done.load());
  });
  for (int i = 1; i <= 200; ++i) Deliver(RtuFrame(5, 901, {13, static_cast<uint8_t>(i)}));  // no two alike: none filtered out
  done = true;
  linkThread.join();
  EXPECT_EQ(RtuMapState[4].commFail, 0u);
  EXPECT_EQ(RtuMapState[4].callRequest, 1u);  // no reset loses a waiting call request
}

TEST_F(ReceiveTest, BurstOfRepliesFrom512RtusIsTakenInOrderWithoutLoss) {
  std::string rtus;
  for (uint32_t n = 1; n <= 512; ++n) {
    const RtuRecord rec = FreshRecord(n);
    rtus.append(reinterpret_cast<const char*>(&rec), sizeof rec);
  }
  ASSERT_TRUE(platform::WriteFileAtomic(data_.File("rtu.dat"), rtus));
  // The record file has just been replaced as a whole, so types remembered from the old one must
  // be forgotten.
  InvalidateRtuTypeCache();
  RtuCount = 512;
  GroupAddressBase = 800;  // 300..316 are RTU numbers here
  std::string burst;
  std::vector<std::string> expected;
  for (uint32_t n = 1; n <= 512; ++n) {
    // The second byte repeats after 256 RTUs, but the source callsign differs, so no two frames in
    // the burst are equal.
    burst += RtuFrame(n, 901, {13, static_cast<uint8_t>(n)});
    expected.push_back("DecodeSirenStatusReply(" + std::to_string(n) + ", kind 13)");
  }
  // One frame is 26 bytes (6 marker, 14 address, 2 security, 2 information, 2 CRC), so the burst
  // is 13,312 bytes and fits into the ring in one piece.
  Receive(0, burst);
  int visits = 0;
  // The limit ends the loop if a visit stops taking bytes, so a failure shows as a failed check
  // and not as a hang.
  while (ReceiveRingUsed(0) > 0 && visits < 100) {
    ServeChannel(0);
    ++visits;
  }
  EXPECT_EQ(Calls("DecodeSirenStatusReply"), expected);
  // (512 + 31) / 32 rounds down to 16 visits, which means that each visit has to take its full 32
  // frames.
  EXPECT_LE(visits, static_cast<int>((512 + kFramesPerVisit - 1) / kFramesPerVisit));  // 1.6 s at 100 ms a visit
}

TEST_F(ReceiveTest, SatelliteChannelFramesAreNotDeciphered) {
  SetChannel(2, kChannelSkyWaveIdp);
  const std::string enciphered = RtuFrame(5, 901, Status());
  // Enciphered bytes on this channel are taken as they are, so their CRC does not match; the same
  // frame in plain form is accepted below.
  Deliver(enciphered, 2);
  EXPECT_TRUE(Calls("DecodeSirenStatusReply").empty());
  std::string plain = "BEG";
  for (uint8_t b : Plain(enciphered)) plain.push_back(static_cast<char>(b));
  plain += "END";
  Deliver(plain, 2);
  EXPECT_EQ(Calls("DecodeSirenStatusReply").size(), 1u);
}

TEST_F(ReceiveTest, ChangedKeyIsInForceFromTheVeryNextFrame) {
  Bytes keyB(32);
  for (size_t i = 0; i < keyB.size(); ++i) keyB[i] = static_cast<uint8_t>(i * 53 + 7);
  // A frame of RtuFrame enciphered instead with key B.
  const auto UnderKey = [](const std::string& frame, const Bytes& key) {
    std::string out = "BEG";
    // Plain undoes the fixture's encipherment and leaves the CRC intact, so a frame made here
    // differs from the original in its key alone.
    const Bytes plain = Plain(frame);
    for (size_t i = 0; i < plain.size(); ++i) out.push_back(static_cast<char>(plain[i] ^ key[i % 16]));
    return out + "END";
  };
  Deliver(RtuFrame(5, 901, Status()));  // under the station's key A
  EXPECT_EQ(Calls("DecodeSirenStatusReply").size(), 1u);

  SetIni(kEncryptionSection, kKeyKey, FormatKeyText(keyB.data(), keyB.size()).c_str());
  // Another RTU number than before, so the duplicate filter cannot be the reason if the frame is
  // not handled.
  Deliver(UnderKey(RtuFrame(6, 901, Status()), keyB));
  EXPECT_EQ(Calls("DecodeSirenStatusReply").size(), 2u);
  const std::string before = RecordBytes(7);
  Deliver(RtuFrame(7, 901, Status()));  // key A: its CRC fails under B
  EXPECT_EQ(RecordBytes(7), before);
  EXPECT_EQ(Calls("DecodeSirenStatusReply").size(), 2u);

  ProtectStoredSecrets();  // the same key B, now stored sealed
  // rfind from position 0 returns 0 only if the text starts with "v2:", which shows that the key
  // is really sealed before the next frame.
  ASSERT_EQ(platform::IniString(kEncryptionSection, kKeyKey, "", MainIniPath()).rfind("v2:", 0), 0u);
  // RTU 7's earlier frame failed its CRC and did not reach the filter, so this one counts as new.
  Deliver(UnderKey(RtuFrame(7, 901, Status()), keyB));
  EXPECT_EQ(Calls("DecodeSirenStatusReply").size(), 3u);
}

TEST_F(ReceiveTest, CopyHeardBeforeItsLastRelayIsIgnored) {
  const std::string before = RecordBytes(5);
  // The last argument leaves the relay's repeat mark unset, so finalLeg is 0 and the frame ends
  // before any record is read.
  Deliver(RtuFrame(5, 901, Status(), {7}, false));
  EXPECT_EQ(RecordBytes(5), before);
  Deliver(RtuFrame(5, 901, Status(), {7}, true));
  EXPECT_EQ(Calls("DecodeSirenStatusReply").size(), 1u);
}

TEST_F(ReceiveTest, EmptyFrameIsAnAcknowledgement) {
  // A command has to be waiting, or there would be nothing for the empty frame to acknowledge.
  ASSERT_EQ(SendClearCounters(5), 1);
  OutgoingTick();
  Deliver(RtuFrame(5, 901, {}));
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(StatusTexts(1).back(), u"Acked");
  ASSERT_EQ(SendClearCounters(5), 1);
  OutgoingTick();
  AesModeFlag = 1;
  // AES mode cuts the field to nothing, after which the frame takes the same path as the empty one
  // above.
  Deliver(RtuFrame(5, 901, {0, 0x55, 0x66}));  // in AES mode a kind-0 frame is an ack whatever follows
  EXPECT_EQ(Count(), 0u);
}

TEST_F(ReceiveTest, PowerUpNoticeIsAnsweredWithAPoll) {
  Deliver(RtuFrame(5, 901, {85}));
  ASSERT_EQ(Count(), 1u);
  EXPECT_EQ(Entry(0).kind, 12);
  EXPECT_EQ(Entry(0).destination, 5u);
  // The frame is addressed to 950. RTU 6 gets no poll, and the count stays at the one entry queued
  // for RTU 5.
  Deliver(RtuFrame(6, 950, {85}));  // heard, but not for this station
  EXPECT_EQ(Count(), 1u);
}

TEST_F(ReceiveTest, ConfigurationBlockIsAcknowledgedHalfASecondLaterFromATimer) {
  // On an IP link an acknowledgement goes out as a window message, which is how the test can count
  // it.
  SetChannel(0, kChannelIpLink);
  std::vector<Received> log;
  OpenWindow(LinkWindow::kIpLink1, &log);
  const auto acks = [&] {
    size_t n = 0;
    for (const Received& r : log) n += r.msg == kIpLinkSendBytes ? 1 : 0;
    return n;
  };
  const uint8_t read[] = {6, 'U'};
  // Leaves a command waiting at the head of the queue, so that a restart of its reply timer can be
  // observed.
  ASSERT_EQ(SendRtuData(6, read, 2, 0, nullptr), 1);
  OutgoingTick();
  // Removes the message of the command itself, which would otherwise count as an acknowledgement.
  log.clear();
  const int64_t sent = Entry(0).sendTime;
  // Send times are whole seconds; three of them make the restarted time clearly different from the
  // first.
  clock_.AdvanceSeconds(3);
  const uint64_t before = GetTickCount64();
  // A space is 32, the kind of a configuration block, and 0x02, 0x01 is block 258.
  Deliver(RtuFrame(5, 901, {' ', 0x02, 0x01, 9}));
  EXPECT_EQ(GetTickCount64(), before);  // the receive tick does not wait
  EXPECT_EQ(Calls("ReceiveRtuConfigBlock"), std::vector<std::string>{"ReceiveRtuConfigBlock(0, kind 32)"});
  Run(200);
  Deliver(RtuFrame(5, 901, {' ', 0x03, 0x01, 9}));  // the next block, 200 ms on
  // Counted from the first block this is 200 + 299 = 499 ms, one short of its due time. The second
  // block, 200 ms later, is due at 700 ms.
  Run(299);
  EXPECT_EQ(acks(), 0u);
  Run(1);
  EXPECT_EQ(acks(), 1u);  // 500 ms after the first block
  ASSERT_EQ(Count(), 1u);
  EXPECT_GE(Entry(0).sendTime, sent + 3);  // the reply timer starts again with the ack
  Run(199);
  EXPECT_EQ(acks(), 1u);
  Run(1);
  EXPECT_EQ(acks(), 2u);
  ForgetCalls();
  Deliver(RtuFrame(5, 950, {' ', 0x04, 0x01, 9}));  // another station's block: not taken
  EXPECT_TRUE(Calls("ReceiveRtuConfigBlock").empty());
  Run(1000);
  EXPECT_EQ(acks(), 2u);
}

TEST_F(ReceiveTest, Ln300ConfigurationBlockIsAcknowledgedFromTheTimerToo) {
  SetChannel(0, kChannelIpLink);
  std::vector<Received> log;
  OpenWindow(LinkWindow::kIpLink1, &log);
  // Kind 16 is acknowledged for this unit type alone; with the fixture's own type no message would
  // appear.
  EditRecord(5, [](RtuRecord& r) { std::strcpy(r.unitType, "LN300"); });
  const uint64_t before = GetTickCount64();
  Deliver(RtuFrame(5, 901, {16, 1, 0x02, 0x01}));
  EXPECT_EQ(GetTickCount64(), before);
  const auto acks = [&] {
    return std::count_if(log.begin(), log.end(), [](const Received& r) { return r.msg == kIpLinkSendBytes; });
  };
  Run(499);
  EXPECT_EQ(acks(), 0);
  Run(1);
  EXPECT_EQ(acks(), 1);
}

TEST_F(ReceiveTest, GarbageNeverChangesARecord) {
  // A fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 random(12345);
  std::string noise;
  const char* markers[] = {"BEG", "END", "PXN"};
  while (noise.size() < 100000) {
    // About one step in ten adds a whole marker. Purely random bytes would rarely form one, and
    // few candidates would get as far as the cipher and CRC checks.
    if (random() % 10 == 0) {
      noise += markers[random() % 3];
    } else {
      noise.push_back(static_cast<char>(random() & 0xFF));
    }
  }
  std::vector<std::string> before;
  for (uint32_t n = 1; n <= kRtus; ++n) before.push_back(RecordBytes(n));
  // Pieces of 20,000 bytes fit into the ring, and each is worked through before the next is added,
  // so no noise is refused for want of room.
  for (size_t at = 0; at < noise.size(); at += 20000) {
    Receive(0, noise.substr(at, 20000));
    for (int i = 0; i < 400 && ReceiveRingUsed(0) > 0; ++i) ServeChannel(0);
  }
  for (uint32_t n = 1; n <= kRtus; ++n) EXPECT_EQ(RecordBytes(n), before[n - 1]) << n;
}

}  // namespace
}  // namespace link_test
