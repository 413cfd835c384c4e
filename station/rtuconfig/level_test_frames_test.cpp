/*
 * Checks what a level test puts in the outgoing queue, when it is refused and how a reply ends it.
 * The fixture edits RTU records to give a source its hops, reads callsigns back out of queued
 * frames and builds decoded replies by hand. The sending tests inspect the queue's first entry,
 * while the reply test calls the registered handler directly and looks at the queue count and the
 * texts the recording window collected. No channel is served here, so a frame stays queued until a
 * reset or a matching reply removes it.
 */
#include "station/rtuconfig/level_test_frames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "station/rtuconfig/level_test_station.h"

namespace {

using Bytes = std::vector<uint8_t>;

class LevelTest : public LevelTestStation {
 protected:
  void Route1(uint32_t n, std::vector<const char*> hops) {
    EditRecord(n, [&](RtuRecord& r) {
      // The whole route is zeroed first, so a shorter list leaves no old hop behind it.
      std::memset(r.relayRoute1, 0, sizeof r.relayRoute1);
      for (size_t h = 0; h < hops.size(); ++h) std::strcpy(r.relayRoute1[h], hops[h]);
    });
  }
  // The callsign digits of the queued frame's address field, unshifted.
  static std::vector<std::string> Callsigns(const OutgoingQueueEntry& e) {
    std::vector<std::string> out;
    // Addresses start after 3 lead bytes and take 7 bytes each; the last 2 bytes before the info
    // are not address. With infoOffset 40 the end is 38, so at takes 3, 10, 17, 24 and 31: five
    // callsigns.
    for (uint32_t at = 3; at + 7 <= e.infoOffset - 2; at += 7) {
      std::string digits;
      for (uint32_t i = 3; i < 6; ++i) digits.push_back(static_cast<char>(e.frame[at + i] >> 1));
      out.push_back(digits);
    }
    return out;
  }
  DecodedLinkFrame Reply(uint32_t source, uint8_t level) {
    DecodedLinkFrame d;
    std::memset(&d, 0, sizeof d);
    char digits[4];
    std::snprintf(digits, sizeof digits, "%03u", source);
    // The sender is the second 7-byte address, so its digits start at 7 + 3 = 10.
    std::memcpy(d.address + 10, digits, 3);
    d.info[0] = kLevelReplyKind;
    // kLevelReplyByte counts from the start of the decoded frame, so the offset of info is taken
    // off.
    d.info[kLevelReplyByte - offsetof(DecodedLinkFrame, info)] = level;
    d.infoLength = 6;
    return d;
  }

};

TEST_F(LevelTest, WithoutASourceTheFrameIsTheOneTheLinkBuildsForTheTestedRtu) {
  for (const bool aes : {false, true}) {
    ResetLinkState();
    AesModeFlag = aes ? 1 : 0;
    ASSERT_EQ(SendLevelTest(nullptr, "", "012"), LevelTestOutcome::kQueued);
    ASSERT_EQ(Count(), 1u);
    // A copy, because the reset empties the queue and the second frame then takes the same entry
    // 0.
    const OutgoingQueueEntry sent = Entry(0);
    ResetLinkState();
    RtuRecord rec = Record(12);
    std::strcpy(rec.relayRoute1[0], "012");  // direct
    const uint8_t info[1] = {7};
    ASSERT_EQ(QueueLinkFrameFor(rec, info, 1, 1, 0, 0, 0, 0, nullptr), 1);
    const OutgoingQueueEntry& built = Entry(0);
    ASSERT_EQ(sent.frameLength, built.frameLength) << aes;
    EXPECT_EQ(Bytes(sent.frame, sent.frame + sent.frameLength), Bytes(built.frame, built.frame + built.frameLength));
    EXPECT_EQ(sent.frame[9], 0x00) << "SSID 0x80 shifted";
    // The 3 lead bytes and the closing END stay outside the cipher. A plain frame has 25 - 6 = 19
    // bytes between them; in AES mode they are filled up to whole 16-byte blocks.
    EXPECT_EQ((sent.frameLength - 6) % 16 == 0, aes);
    EXPECT_EQ(Bytes(sent.address, sent.address + 14), Bytes(built.address, built.address + 14));
    EXPECT_EQ(sent.infoOffset, 19u);
    EXPECT_EQ(sent.kind, 7);
    EXPECT_EQ(sent.function, 0);
    EXPECT_EQ(sent.destination, 12u);  // an unanswered test fails the tested RTU
    EXPECT_EQ(sent.route, 1);
    EXPECT_EQ(sent.transmissions, 1u);
    EXPECT_EQ(sent.state, QueueEntryState::kReady);
  }
}

TEST_F(LevelTest, ASourceRelaysThroughItsRouteOneHopsAndItself) {
  Route1(5, {"007", "009"});
  ASSERT_EQ(SendLevelTest(nullptr, "005", "012"), LevelTestOutcome::kQueued);
  ASSERT_EQ(Count(), 1u);
  const OutgoingQueueEntry& e = Entry(0);
  // The tested RTU comes first, then the station as sender, the hops in route order and the source
  // last.
  EXPECT_EQ(Callsigns(e), (std::vector<std::string>{"012", "901", "007", "009", "005"}));
  EXPECT_EQ(e.infoOffset, 19u + 21u);
  EXPECT_EQ(e.frame[3 + 35 - 1], 0x01) << "only the last address byte is odd";
  for (uint32_t i = 3; i < 3 + 34; ++i) EXPECT_EQ(e.frame[i] & 1, 0) << i;
  EXPECT_EQ(e.frame[e.infoOffset - 2], 0x12);
  EXPECT_EQ(e.frame[e.infoOffset - 1], 0x34);
  EXPECT_EQ(e.frame[e.infoOffset], 7);
  // The CRC covers 35 address bytes, the 2 bytes after them and the kind, 38 in all; its high byte
  // goes out first.
  const uint16_t crc = Crc16(e.frame + 3, e.infoOffset + 1 - 3);
  EXPECT_EQ(e.frame[e.infoOffset + 1], crc >> 8);
  EXPECT_EQ(e.frame[e.infoOffset + 2], crc & 0xFF);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.frame) + e.frameLength - 3, 3), "END");
  EXPECT_EQ(e.address[34], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.address) + 3, 3), "012");
  EXPECT_EQ(e.destination, 5u);
}

TEST_F(LevelTest, WhatCannotBeSentQueuesNothingAndSaysWhy) {
  Route1(6, {"001", "002", "003", "004", "007", "008", "009", "010", "011"});  // 9 hops + the source
  Route1(4, {"001", "002", "003", "007", "008", "009", "010", "011"});         // 8 hops + the source: 9
  struct Case {
    std::u16string source, destination;
    LevelTestOutcome outcome;
    std::u16string text;
  } cases[] = {
      {u"", u"", LevelTestOutcome::kNoDestination, u"No destination RTU"},
      {u"", u"17", LevelTestOutcome::kNoDestination, u"Destination RTU 017"},
      {u"", u"abc", LevelTestOutcome::kNoDestination, u"Destination RTU abc"},
      {u"17", u"12", LevelTestOutcome::kBadSource, u"Source RTU 017"},
      {u"x", u"12", LevelTestOutcome::kBadSource, u"Source RTU x"},
      {u"6", u"12", LevelTestOutcome::kTooManyRelays, u"Route 1 of source RTU 006"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StartLevelTest(nullptr, c.source, c.destination), c.outcome) << platform::U16ToUtf8(c.destination);
    EXPECT_EQ(Count(), 0u);
    const auto questions = ui_.Questions();
    ASSERT_FALSE(questions.empty());
    EXPECT_EQ(questions.back().text.substr(0, c.text.size()), c.text);
    EXPECT_EQ(questions.back().caption, u"SINAD");
  }
  EXPECT_EQ(StartLevelTest(nullptr, u"4", u"12"), LevelTestOutcome::kQueued);
  EXPECT_EQ(Callsigns(Entry(0)).size(), 11u);
  // 24 is 3 lead, 14 address, 2 further, 2 CRC and 3 END bytes; nine relays add 9 * 7 = 63 and the
  // kind adds 1.
  EXPECT_EQ(Entry(0).frameLength, 24u + 63u + 1u);
}

TEST_F(LevelTest, AFullQueueDropsTheTestAt254) {
  {
    platform::CriticalSectionLock lock(QueueLock);
    // Only the count is set: 253 lets one more test in, which reaches the limit, and the next is
    // dropped.
    OutgoingQueue.count = 253;
  }
  EXPECT_EQ(SendLevelTest(nullptr, "", "012"), LevelTestOutcome::kQueued);
  EXPECT_EQ(Count(), 254u);
  EXPECT_EQ(SendLevelTest(nullptr, "", "012"), LevelTestOutcome::kQueueFull);
  EXPECT_EQ(Count(), 254u);
  EXPECT_TRUE(ui_.Questions().empty());
}

TEST_F(LevelTest, LevelTexts) {
  // For 24, 240 / 24 = 10 gives 20 - 3 = 17.0; for 120 the ratio 2 gives 6.02 - 3, padded to four
  // characters.
  const std::pair<uint8_t, std::u16string> cases[] = {
      {240, u"-3.0"}, {24, u"17.0"}, {120, u" 3.0"}, {255, u"-3.5"}, {1, u"44.6"}, {0, u"----"}};
  for (const auto& [level, text] : cases) EXPECT_EQ(LevelTestText(level), text) << int{level};
}

TEST_F(LevelTest, AReplyToThePendingTestCompletesItAndIsShown) {
  ASSERT_EQ(SendLevelTest(nullptr, "", "012"), LevelTestOutcome::kQueued);
  DecodedLinkFrame other = Reply(11, 24);
  RtuConfigReplies().levelTestReply(&other);
  EXPECT_EQ(Count(), 1u);
  EXPECT_TRUE(shown_.empty());
  EXPECT_NE(ErrorLog().find("level reply from 011 dropped"), std::string::npos);

  DecodedLinkFrame reply = Reply(12, 24);
  RtuConfigReplies().levelTestReply(&reply);
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(shown_, std::vector<std::u16string>{u"17.0"});

  // Not a level test at the head: nothing is completed or shown.
  MakeSyntheticRtu(12);
  const uint8_t poll[2] = {12, 0};
  ASSERT_EQ(QueueLinkFrame(poll, 2, 1, 0, 0, 0, 0, nullptr), 1);
  RtuConfigReplies().levelTestReply(&reply);
  EXPECT_EQ(Count(), 1u);
  EXPECT_EQ(shown_.size(), 1u);
}

}  // namespace
