/*
 * Checks the reply handling against a simulated station. The LinkStation fixture supplies records,
 * channels, windows and a clock, and the tests call the handlers directly with decoded frames
 * built by Frame. Results are read back from the queue, the recorded window calls, the stored
 * records, the map state and the alarm log, while acknowledgements are captured at the IP link
 * window. The conversions at the end need no station and run as a plain test.
 */
#include "station/link/rtu_replies.h"

#include <gtest/gtest.h>

#include <cmath>

#include "station/link/link_test_station.h"
#include "station/logs/notice_services.h"

namespace link_test {
namespace {

using Bytes = std::vector<uint8_t>;

class RepliesTest : public LinkStation {
 protected:
  // A decoded frame from source to destination with relays (in the order the
  // frame passed them).
  static DecodedLinkFrame Frame(uint32_t source, uint32_t destination, std::vector<uint32_t> relays = {}) {
    DecodedLinkFrame d;
    std::memset(&d, 0, sizeof d);
    const auto put = [&](uint32_t slot, uint32_t n) {
      char digits[8];
      std::snprintf(digits, sizeof digits, "%03u", n);
      std::memcpy(d.address + 7 * slot, "   ", 3);
      // Digits of a decoded frame are plain characters; SendLinkAck does the shifting when it
      // copies relay slots.
      std::memcpy(d.address + 7 * slot + 3, digits, 3);
    };
    put(0, destination);
    put(1, source);
    for (size_t i = 0; i < relays.size(); ++i) put(static_cast<uint32_t>(2 + i), relays[i]);
    // Marks the closing byte of the last slot, index 27 with two relays. The other closing bytes
    // stay 0 from the memset.
    d.address[7 * (2 + relays.size()) - 1] = 0x81;
    return d;
  }
  // The frame the IP link window got (one piece), deciphered.
  std::vector<uint8_t> CapturedAck(const std::vector<Received>& log) {
    // Returns the first frame in the log, so a test that sends twice must clear the log in
    // between. Nothing sent gives an empty result, which the callers' size assertions catch before
    // indexing.
    for (const Received& r : log) {
      if (r.msg == kIpLinkSendBytes) return Plain(r.bytes);
    }
    return {};
  }
};

TEST_F(RepliesTest, AckCompletesTheWaitingEntryOfItsRtu) {
  OpenWindow(LinkWindow::kSendMessage, nullptr);
  const uint8_t text[] = {1, 2};
  ASSERT_EQ(SendRtuText(text, 65535, 2, 11), 1);  // RTU 12, kind 1
  // The tick sends the entry, which makes it await a reply. Without it the acknowledgement would
  // take the path for a queue with nothing waiting.
  OutgoingTick();
  std::snprintf(ReceiveTimeText, sizeof ReceiveTimeText, "10:11:12");
  ForgetCalls();
  HandleAckReply(Frame(13, 901));  // another RTU's: nothing at all happens
  EXPECT_EQ(Count(), 1u);
  EXPECT_TRUE(Calls("Progress").empty());
  // Cleared first, so that the 40 expected below can only come from this acknowledgement.
  SendPauseTicks = 0;
  HandleAckReply(Frame(12, 901));
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(SendPauseTicks.load(), 40);
  EXPECT_EQ(StatusTexts(1).back(), u"Acked");
}

TEST_F(RepliesTest, AckNeverCompletesAMessageUpload) {
  OpenWindow(LinkWindow::kDigitalVoice, nullptr);
  // The data begins with 3, the kind that HandleAckReply refuses to complete. The source matches
  // the entry's RTU, so the kind alone keeps it in the queue.
  const uint8_t add[] = {3, 1, 5, 0};
  ASSERT_EQ(SendRtuData(12, add, 4, 0, nullptr), 1);
  OutgoingTick();
  ForgetCalls();
  HandleAckReply(Frame(12, 901));
  EXPECT_EQ(Count(), 1u);
  EXPECT_TRUE(Calls("Progress").empty());
}

TEST_F(RepliesTest, AckWithNothingWaitingStillReachesTheOpenLists) {
  for (LinkWindow w : {LinkWindow::kSendMessage, LinkWindow::kHotKeys, LinkWindow::kManualActivation,
                       LinkWindow::kDigitalVoice}) {
    OpenWindow(w, nullptr);
  }
  HandleAckReply(Frame(12, 901));
  // The comparison is exact, so it fixes the order of the four windows as well as their number.
  EXPECT_EQ(Calls("Progress"),
            (std::vector<std::string>{"Progress(SendMessage, Acked)", "Progress(HotKeys, Acked)",
                                      "Progress(ManualActivation, Acked)", "Progress(DigitalVoice, Acked)"}));
  EXPECT_TRUE(StatusTexts(1).empty());  // the status bar only for a completed entry
}

TEST_F(RepliesTest, LinkAckReversesTheRelays) {
  SetChannel(0, kChannelIpLink);
  std::vector<Received> log;
  OpenWindow(LinkWindow::kIpLink1, &log);
  SendLinkAck(Frame(12, 901, {21, 22}), 12, 0, 2, 0);
  const Bytes body = CapturedAck(log);
  // Four address slots, two security bytes and two CRC bytes make 32; BEG and END are not part of
  // the captured body.
  ASSERT_EQ(body.size(), 4u * 7 + 2 + 2);  // no information in legacy mode
  const auto digits = [&](uint32_t slot) {
    std::string s;
    // Shifting right by one undoes the address coding: 0x62 becomes 0x31, the digit '1'.
    for (int i = 0; i < 3; ++i) s.push_back(static_cast<char>(body[7 * slot + 3 + i] >> 1));
    return s;
  };
  EXPECT_EQ(digits(0), "012");
  EXPECT_EQ(digits(1), "901");
  EXPECT_EQ(digits(2), "022");
  EXPECT_EQ(digits(3), "021");
  // Only the last slot carries the end mark; an earlier one would cut the address list short.
  EXPECT_EQ(body[7 * 2 + 6], 0x00);
  EXPECT_EQ(body[7 * 4 - 1], 0x01);
  // The security bytes follow the four slots at 4 * 7 = 28, high byte first, so the station's code
  // here is 0x1234.
  EXPECT_EQ(body[28], 0x12);
  EXPECT_EQ(body[29], 0x34);
  // The CRC covers the 30 bytes before it and is stored high byte first.
  EXPECT_EQ(Crc16(body.data(), 30), (body[30] << 8) | body[31]);
}

TEST_F(RepliesTest, AesAckCarriesItsCodeAndPadding) {
  SetChannel(0, kChannelIpLink);
  std::vector<Received> log;
  OpenWindow(LinkWindow::kIpLink1, &log);
  AesModeFlag = 1;
  SendLinkAck(Frame(12, 901), 12, 0, 0, 0x0102);
  const Bytes body = CapturedAck(log);
  ASSERT_EQ(body.size() % 16, 0u);
  // Two slots and the security code fill bytes 0..15, so the information starts at 16: a zero,
  // then the code 0x0102 with its low byte first.
  EXPECT_EQ(body[16], 0x00);
  EXPECT_EQ(body[17], 0x02);
  EXPECT_EQ(body[18], 0x01);
  // The loop stops short of the two CRC bytes, which follow the padding and need not be zero.
  for (size_t i = 19; i + 2 < body.size(); ++i) EXPECT_EQ(body[i], 0) << i;
  // CapturedAck would otherwise find the first acknowledgement again.
  log.clear();
  SendLinkAck(Frame(12, 901), 12, 1, 0, 0);  // with the station's time
  const Bytes timed = CapturedAck(log);
  // 16 bytes of addresses and security code, then the 17 bytes of time information.
  ASSERT_GE(timed.size(), 16u + 17);
  EXPECT_EQ(timed[16], 11);
  SYSTEMTIME now;
  GetSystemTime(&now);
  EXPECT_EQ(timed[17] | (timed[18] << 8), now.wYear);
}

TEST_F(RepliesTest, ChangedRtuListsQueueEachRtuOnce) {
  LinkClientSlots[0].address = 0x0100007F;
  LinkClientSlots[1].address = 0x0100007F;
  // Client 1 already has RTU 9 queued, so the two lists start differently and end in different
  // orders.
  RtuChangeQueue[1][0] = 9;
  LinkClientSlots[3].address = 0x0100007F;  // behind an inactive slot: not reached
  NoteRtuActivity(MainWindow, 5, nullptr);
  NoteRtuActivity(MainWindow, 9, nullptr);
  NoteRtuActivity(MainWindow, 5, nullptr);
  // A new number goes to the front and one already listed keeps its place: 5, 9, 5 leaves 9, 5
  // here. In the second list 5 goes before the 9 that was there, and the repeats change nothing.
  EXPECT_EQ(RtuChangeQueue[0][0], 9u);
  EXPECT_EQ(RtuChangeQueue[0][1], 5u);
  EXPECT_EQ(RtuChangeQueue[0][2], 0u);
  EXPECT_EQ(RtuChangeQueue[1][0], 5u);
  EXPECT_EQ(RtuChangeQueue[1][1], 9u);
  EXPECT_EQ(RtuChangeQueue[3][0], 0u);
  for (uint32_t i = 0; i < 512; ++i) RtuChangeQueue[2][i] = 100 + i;
  LinkClientSlots[2].address = 0x0100007F;
  NoteRtuActivity(MainWindow, 7, nullptr);  // a full list loses its last number
  EXPECT_EQ(RtuChangeQueue[2][0], 7u);
  // The list held 100..611. Putting 7 in front moves 610 to the last place and pushes 611 out.
  EXPECT_EQ(RtuChangeQueue[2][511], 610u);
}

TEST_F(RepliesTest, ChannelsFailOnlyOnACheck) {
  SetChannel(0, kChannelSkyWave);
  SetChannel(1, kChannelSkyWave);
  SetChannel(2, kChannelAthoc);  // never counts
  EditRecord(5, [](RtuRecord& r) {
    r.channelStates[0].flags = kChannelUsed | kChannelCommGood;
    r.channelStates[1].flags = kChannelUsed | kChannelCommGood;
    r.channelStates[2].flags = kChannelUsed | kChannelCommGood;
  });
  // Channel 0 has been heard and channel 1 has not, so the two calls below differ only in whether
  // silence counts as a failure.
  ChannelHeard[5][0] = 1;
  UpdateRtuCommStatus(MainWindow, 5, nullptr, 1);  // a reply: channel 1 is not failed
  EXPECT_EQ(Record(5).channelStates[1].flags & kChannelCommGood, kChannelCommGood);
  UpdateRtuCommStatus(MainWindow, 5, nullptr, 0);
  RtuRecord rec = Record(5);
  EXPECT_EQ(rec.channelStates[1].flags & kChannelCommGood, 0);
  EXPECT_EQ(rec.channelStates[2].flags & kChannelCommGood, kChannelCommGood);
  EXPECT_EQ(rec.mapCode, 3u);  // a used channel is down: red
  // Map entries count from 0, so RTU 5 is entry 4.
  EXPECT_EQ(RtuMapState[4].colourClass, kMapRed);
  // One publication for two calls: the reply in mode 1 changed no flag and returned before
  // publishing.
  EXPECT_EQ(Calls("PublishRtuStatus(5)").size(), 1u);
  ChannelHeard[5][1] = 1;
  // A heard channel turns good again in a mode 0 check too, not only when a reply is handled.
  UpdateRtuCommStatus(MainWindow, 5, nullptr, 0);
  EXPECT_EQ(Record(5).channelStates[1].flags & kChannelCommGood, kChannelCommGood);
}

// The channel events of a unit in alarmlog.dat, in order: "Ch<n> Pass/Fail".
std::vector<std::u16string> ChannelEvents(const std::string& path) {
  std::string bytes;
  platform::ReadWholeFile(path, bytes);
  std::vector<std::u16string> out;
  // Steps through whole records only; an incomplete one at the end of the file is ignored.
  for (size_t at = 0; at + kSystemLogRecordSize <= bytes.size(); at += kSystemLogRecordSize) {
    SystemLogRecord rec;
    std::memcpy(&rec, bytes.data() + at, sizeof rec);
    if (rec.eventCode == 75 || rec.eventCode == 76) out.push_back(platform::FieldTextU16(rec.text, 50));
  }
  return out;
}

TEST_F(RepliesTest, ChannelEventsNameTheChannelAndMarkRepeatedFailures) {
  // Starting from an empty log makes the record counts below belong to this test alone.
  ASSERT_TRUE(platform::WriteFileAtomic(data_.File("alarmlog.dat"), ""));
  base_->emailNoRepeat = 1;  // a repeated failure sends no e-mail
  SetChannel(0, kChannelSkyWave);
  SetChannel(1, kChannelSkyWave);
  EditRecord(5, [](RtuRecord& r) {
    r.channelStates[0].flags = kChannelUsed | kChannelCommGood;
    r.channelStates[1].flags = kChannelUsed | kChannelCommGood;
  });
  ChannelHeard[5][0] = 1;
  // Discards the notices gathered during the set-up, so the first mails() call returns only what
  // the check caused.
  TakeNoticeCalls();
  const auto mails = [] {
    std::vector<std::u16string> out;
    for (const SystemLogRecord& r : TakeNoticeCalls().eventEmails) out.push_back(platform::FieldTextU16(r.text, 50));
    return out;
  };
  clock_.AdvanceSeconds(60);
  UpdateRtuCommStatus(MainWindow, 5, nullptr, 0);
  EXPECT_EQ(mails(), std::vector<std::u16string>{u"Ch2 Fail"});  // first failure: repeat argument 0
  const int64_t failedAt = platform::UnixFromSystemTime(Record(5).channelStates[1].changed);
  clock_.AdvanceSeconds(60);
  UpdateRtuCommStatus(MainWindow, 5, nullptr, 0);
  EXPECT_TRUE(mails().empty());  // the next failed check: repeat argument 1
  // The time of change moves on by the 60 seconds between the checks: a repeated failure renews it
  // rather than keeping the first.
  EXPECT_EQ(platform::UnixFromSystemTime(Record(5).channelStates[1].changed) - failedAt, 60);
  ChannelHeard[5][1] = 1;
  UpdateRtuCommStatus(MainWindow, 5, nullptr, 1);
  EXPECT_EQ(mails(), std::vector<std::u16string>{u"Ch2 Pass"});
  // Two failures and one pass: the repeated failure is logged although it sent no e-mail. Channel
  // 1 of the unit was good and heard throughout and adds nothing.
  EXPECT_EQ(ChannelEvents(data_.File("alarmlog.dat")).size(), 3u);
  UpdateRtuCommStatus(MainWindow, 5, nullptr, 1);  // nothing changed: nothing logged
  EXPECT_EQ(ChannelEvents(data_.File("alarmlog.dat")).size(), 3u);
}

TEST_F(RepliesTest, CommFailCheckLeavesMapStateAndPublicationToItsCaller) {
  SetChannel(0, kChannelSkyWave);
  RtuRecord rec = FreshRecord(5);
  rec.channelStates[0].flags = kChannelUsed | kChannelCommGood;
  // A code other than red's 3, so the check below would show it if mode 2 touched the map state.
  rec.mapCode = 2;
  UpdateRtuCommStatus(MainWindow, 5, &rec, 2);
  EXPECT_EQ(rec.channelStates[0].flags & kChannelCommGood, 0);
  EXPECT_EQ(rec.mapCode, 2u);
  EXPECT_TRUE(Calls("PublishRtuStatus").empty());
  EXPECT_EQ(Record(5).channelStates[0].flags, 0);  // the caller's record: the caller writes it
}

TEST_F(RepliesTest, UnreadableRecordIsLoggedAndChangesNothing) {
  SetChannel(0, kChannelSkyWave);
  RtuCount = kRtus + 2;  // rtu.dat holds kRtus records
  UpdateRtuCommStatus(MainWindow, kRtus + 1, nullptr, 0);
  EXPECT_NE(ErrorLog().find("File error"), std::string::npos);
  EXPECT_TRUE(Calls("PublishRtuStatus").empty());
  // Index kRtus is the entry of RTU kRtus + 1, the one whose record could not be read.
  EXPECT_EQ(RtuMapState[kRtus].colourClass, 0);
}

TEST_F(RepliesTest, MapStateFollowsTheRecord) {
  struct Case {
    const char* localActivation;
    uint8_t running;
    uint8_t status;
    uint32_t mapCode;
    uint32_t blink;
  };
  // The rows depend on their order: the fifth passes 255 and gets the 2 left by the fourth, so a
  // row put between them would change its result.
  const Case cases[] = {
      {"Pass", 5, 2, 6, 1},      // a local activation while a function runs: yellow
      {"Reset", 5, 2, 4, 1},     // sounding, no faults
      {"Reset", 255, 1, 3, 0},   // standby, faults
      {"Reset", 254, 2, 2, 0},   // quiet test: no blinking
      {"Reset", 255, 255, 2, 0}, // 255: the last code given (2)
      {"Reset", 10, 0, 0, 1},    // blue blinks too, but stores 0
      {"Reset", 10, 1, 5, 1},    // sounding with faults: red blinking
      {"Reset", 255, 4, 1, 0},   // violet
      {"Pass", 255, 2, 2, 0},    // a passed test with no function running: the status code
  };
  // No failed channel takes part in these rows, so red comes from status code 1 alone.
  for (const Case& c : cases) {
    RtuRecord rec = FreshRecord(5);
    std::strcpy(rec.localActivationText, c.localActivation);
    rec.runningFunction = c.running;
    UpdateRtuMapState(c.status, 5, &rec);
    EXPECT_EQ(rec.mapCode, c.mapCode) << c.localActivation << " " << int(c.running) << " " << int(c.status);
    EXPECT_EQ(RtuMapState[4].blink, c.blink);
  }
}

TEST_F(RepliesTest, BaseUnitsAreFoundThroughTheCache) {
  EditRecord(4, [](RtuRecord& r) { std::strcpy(r.unitType, "BASE-905"); });
  EXPECT_EQ(FindBaseRtu("905"), 4u);
  // This miss must not be remembered for good: once record 6 is given the type, the same lookup
  // has to find it.
  EXPECT_EQ(FindBaseRtu("906"), 0u);
  EditRecord(6, [](RtuRecord& r) { std::strcpy(r.unitType, "BASE-906"); });  // a writer elsewhere
  EXPECT_EQ(FindBaseRtu("906"), 6u);
  RtuRecord rec = Record(4);
  std::strcpy(rec.unitType, "KTW-5000");
  ASSERT_TRUE(WriteRtuChecked(4, rec, "test"));  // the link's own write
  // The renamed record must also drop out, so a hit is no more permanent than a miss.
  EXPECT_EQ(FindBaseRtu("905"), 0u);
}

TEST_F(RepliesTest, ClockDriftIsMeasuredAgainstTheLastActivation) {
  clock_.SetUtc(1773576000);  // 2026-03-15 12:00:00
  StoreLastActivation(5, 3, nullptr);
  struct Case {
    int minutesBehind;
    uint8_t drifted;
  };
  for (const Case& c : {Case{90, 0}, Case{91, 1}, Case{-30, 0}}) {
    RtuRecord rec = FreshRecord(5);
    // Minutes since midnight, counted back from noon: 91 behind gives 629, or 10:29, and -30 gives
    // 750, or 12:30. Built from the UTC noon directly, this relies on the station's local time
    // being equal to UTC.
    const int total = 12 * 60 - c.minutesBehind;
    // The fields are minute, hour, day and month, so 15, 3 is 15 March.
    rec.unitClock = RtuTimeStamp{static_cast<uint8_t>(total % 60), static_cast<uint8_t>(total / 60), 15, 3};
    rec.rtuClockYear = 26;  // the year byte: 2026
    EXPECT_EQ(IsRtuClockDrifted(rec, 5), c.drifted) << c.minutesBehind;
  }
  EXPECT_EQ(IsRtuClockDrifted(FreshRecord(6), 6), 0);  // never activated: no valid time
}

TEST(ConversionsTest, BcdAndReceiverFrequency) {
  EXPECT_EQ(BcdToNumber(0x59), 59);
  EXPECT_EQ(BcdToNumber(0x99), 99);
  // Neither 0 nor 1, so a call that left the flag unwritten would show.
  uint8_t flag = 9;
  // Format 1: R = 0x0A02 >> 1 = 1281, N = 0x0100 = 256, A = 2.
  const uint8_t a[5] = {0x0A, 0x02, 0x01, 0x00, 0x04};
  // 16386 * 20.95 / 1281 is about 267.98, above 78.6, so the expected result is about 289.38.
  const double f1 = (64.0 * 256 + 2) * 20.95 / 1281;
  EXPECT_NEAR(RadioFrequencyFromPll(a, &flag), f1 >= 78.6 ? f1 + 21.4 : f1 - 21.4, 1e-9);
  EXPECT_EQ(flag, 1);
  // Bit 7 of the first byte: format 0 whatever the second byte.
  const uint8_t b[5] = {0x80, 0x10, 0x00, 0x20, 0x08};
  // x comes to 512 and y splits into divisor 2 and modulus 8: the fraction is 512 / 8 = 64, and 64
  // * 10.475 gives 670.4 before the offset.
  const uint32_t x = ((0x80u * 65536 + 0x10u * 256) >> 3) - 1048576u;
  const uint32_t y = 0x2008;
  const double f0 = ((x >> 12) + static_cast<double>(x % 4096) / (y % 4096)) * (20950000u / (y >> 12)) / 1e6;
  EXPECT_NEAR(RadioFrequencyFromPll(b, &flag), f0 >= 78.6 ? f0 + 21.4 : f0 - 21.4, 1e-9);
  EXPECT_EQ(flag, 0);
  const uint8_t none[5] = {0x80, 0, 0, 0x0F, 0xFF};  // no integer part of the modulus
  EXPECT_EQ(RadioFrequencyFromPll(none, &flag), 0.0);
  // 0x1000 has divisor 1 and modulus 0. Dividing by that modulus would be 0 / 0, not a number, so
  // the fraction has to be taken as zero.
  const uint8_t noFraction[5] = {0x80, 0, 0, 0x10, 0x00};
  EXPECT_TRUE(std::isfinite(RadioFrequencyFromPll(noFraction, &flag)));
}

}  // namespace
}  // namespace link_test
