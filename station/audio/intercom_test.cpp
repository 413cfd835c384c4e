/*
 * Checks the intercom logic in two layers: the pure helpers get literal values, while the listing
 * and call tests run against a fixture station with its own ini and data files. In the call tests
 * a handler window takes the place of the dialog: the capture device posts blocks to it, it passes
 * them to the notice functions, and those send, meter and record them. Nothing from a device takes
 * effect until the test pumps messages. State such as Intercom, RtuCount and CurrentUser is
 * global, so a test's changes stay visible to its later steps. Unit numbers count from 1, map
 * entries from 0.
 */
#include "station/audio/intercom.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/ini.h"
#include "platform/messages.h"
#include "station/audio/intercom_test_station.h"
#include "station/core/base_record.h"
#include "station/core/rtu_ini.h"
#include "station/core/users.h"
#include "station/link/polling.h"
#include "tests/support/message_pump.h"

namespace {

using intercom_test::g_ring;
using intercom_test::g_sent;
using intercom_test::IntercomStation;
using intercom_test::RecordingView;

// ---- Pure parts ---------------------------------------------------------------

TEST(IntercomIcons, FirstMatchingConditionGivesTheImage) {
  struct Case {
    const char16_t* mode;
    uint8_t colour;
    uint32_t commFail;
    uint32_t callRequest;
    int image;
  };
  // The rows run in order of precedence, and the early ones leave lower conditions set on purpose.
  // The first has comm fail, a call request and green all present, yet mode "1" wins; with mode
  // "0" and comm fail cleared, the call request still beats green. Reordering the checks in
  // IntercomUnitImage therefore breaks a row.
  const Case cases[] = {
      {u"1", kMapGreen, 1, 1, kImageOutOfService}, {u"2", kMapGreen, 1, 1, kImageOneWay},
      {u"0", kMapGreen, 1, 1, kImageDisconnected}, {u"0", kMapGreen, 0, 1, kImageCallRequest},
      {u"0", kMapYellow, 0, 0, kImageLocalActivation}, {u"0", kMapRed, 0, 0, kImageAlert},
      {u"0", kMapGreen, 0, 0, kImageConnected},      {u"0", kMapBlue, 0, 0, kImagePollForStatus},
      {u"3", kMapViolet, 0, 0, kImagePollForStatus},
  };
  for (const Case& c : cases) {
    RtuMapEntry e{};
    e.colourClass = c.colour;
    e.commFail = c.commFail;
    e.callRequest = c.callRequest;
    EXPECT_EQ(IntercomUnitImage(c.mode, e), c.image) << int(c.colour) << " " << c.commFail << c.callRequest;
  }
  EXPECT_EQ(kIntercomIconResources[kImageCallRequest], 272);
  EXPECT_EQ(kIntercomIconResources[kImageOneWay], 32151);
}

// Builds grid records with known values in the two used fields and 0xEE everywhere else, so that a
// read at a wrong offset gives a wrong number and not a plausible zero. Widths are 100, 101, 102,
// 103; orders are (3 - c) % 3, which gives 0, 2, 1, 0.
std::vector<uint8_t> GridBytes(size_t records) {
  std::vector<uint8_t> bytes(records * kIntercomGridRecordBytes, 0xEE);
  for (size_t c = 0; c < records; ++c) {
    const int32_t width = 100 + static_cast<int32_t>(c);
    const int32_t order = static_cast<int32_t>(3 - c) % 3;
    std::memcpy(bytes.data() + c * 44 + 8, &width, 4);
    std::memcpy(bytes.data() + c * 44 + 28, &order, 4);
  }
  return bytes;
}

TEST(IntercomGrid, AppliesOnlyWholeRecords) {
  EXPECT_FALSE(ParseIntercomGrid(nullptr, 0)[0].present);
  std::vector<uint8_t> bytes = GridBytes(4);
  const auto whole = ParseIntercomGrid(bytes.data(), bytes.size());
  for (int c = 0; c < 4; ++c) {
    EXPECT_TRUE(whole[c].present);
    EXPECT_EQ(whole[c].width, 100 + c);
  }
  EXPECT_EQ(whole[0].order, 0);
  EXPECT_EQ(whole[1].order, 2);
  // 87 bytes hold one whole record and all but the last byte of the second. The second must count
  // as absent even though its width and order fields lie within the data.
  const auto shorter = ParseIntercomGrid(bytes.data(), 44 + 43);
  EXPECT_TRUE(shorter[0].present);
  EXPECT_FALSE(shorter[1].present);
  EXPECT_FALSE(ParseIntercomGrid(bytes.data(), 43)[0].present);
}

TEST(IntercomCommands, BitMapSetsOneBitPerUnit) {
  std::vector<uint32_t> units;
  for (uint32_t n = 1; n <= 255; ++n) units.push_back(n);
  // 255 is the largest talk group. Counting the set bits shows that no two units share a bit and
  // none is dropped.
  const RtuBitMap map = IntercomUnitBitMap(units.data(), 255);
  int bits = 0;
  for (uint8_t b : map.bytes) bits += __builtin_popcount(b);
  EXPECT_EQ(bits, 255);
  const uint32_t nine = 9;
  // Bits fill from the top of each byte: unit 9 is the first of the second group of eight, so it
  // is byte 1, mask 0x80.
  EXPECT_EQ(IntercomUnitBitMap(&nine, 1).bytes[1], 0x80);
}

TEST(IntercomRing, LevelWrapsAndTakingMovesOn) {
  auto ring = std::make_unique<IpAudioRingBuffer>();
  std::memset(ring.get(), 0, sizeof *ring);
  EXPECT_EQ(IpAudioRingLevel(*ring), 0u);
  // Only the indexes are set here and count stays 0, so the level of 60 has to come from
  // writeIndex - readIndex.
  ring->writeIndex = 100;
  ring->readIndex = 40;
  EXPECT_EQ(IpAudioRingLevel(*ring), 60u);
  // The writer has wrapped and the reader has not: 5 bytes remain before the end and 10 lie after
  // it, which makes 15. A plain subtraction would go below zero.
  ring->writeIndex = 10;
  ring->readIndex = kIpAudioRingBytes - 5;
  ring->count = 15;
  EXPECT_EQ(IpAudioRingLevel(*ring), 15u);
  ring->samples[kIpAudioRingBytes - 1] = 77;
  // Four takes bring readIndex from 5 before the end to the last byte. The fifth returns the 77
  // stored there and must wrap the index to 0, leaving count at 15 - 5 = 10.
  for (int i = 0; i < 4; ++i) TakeIpAudioByte(*ring);
  EXPECT_EQ(TakeIpAudioByte(*ring), 77);
  EXPECT_EQ(ring->readIndex, 0u);
  EXPECT_EQ(ring->count, 10u);
}

TEST(IntercomMeters, LevelsAndColours) {
  const uint8_t talk[] = {127, 100, 200, 130};
  // The distances from 127 are 0, 27, 73 and 3, so the peak is 73, from the sample 200. Samples
  // below the centre count too: a 0 gives 127.
  EXPECT_EQ(TalkLevel(talk, sizeof talk), 73u);
  const uint8_t quiet[] = {0};
  EXPECT_EQ(TalkLevel(quiet, 1), 127u);
  EXPECT_EQ(ListenLevel(talk, sizeof talk), 200u);
  EXPECT_EQ(TalkLevelColour(42), MeterColour::kGreen);
  EXPECT_EQ(TalkLevelColour(43), MeterColour::kYellow);
  EXPECT_EQ(TalkLevelColour(85), MeterColour::kRed);
  EXPECT_EQ(ListenLevelColour(180), MeterColour::kGreen);
  EXPECT_EQ(ListenLevelColour(181), MeterColour::kYellow);
  EXPECT_EQ(ListenLevelColour(221), MeterColour::kRed);
}

TEST(IntercomRecordingName, TwoDigitsEach) {
  // SYSTEMTIME runs year, month, day of week, day, hour, minute, second, milliseconds, so the 0 is
  // the weekday and the 7 the day. Every part but the year has one digit, which shows the zero
  // padding.
  SYSTEMTIME t{2026, 3, 0, 7, 9, 5, 4, 0};
  EXPECT_EQ(IntercomRecordingName(t), "030726-090504.wav");
}

// ---- Listing ----------------------------------------------------------------------

class IntercomListTest : public IntercomStation {};

std::vector<uint32_t> Numbers(const std::vector<IntercomUnit>& units) {
  std::vector<uint32_t> out;
  for (const auto& u : units) out.push_back(u.number);
  return out;
}

TEST_F(IntercomListTest, ListsTheOrvalentUnitsWithNameSiteAndIcon) {
  platform::WriteIniString(u"RTU 002", u"Name", u"North gate", data_.File("rtu.ini"));
  std::string mapping;
  // mapping.dat is a run of three-character site numbers without separators, one per unit, so unit
  // n starts at byte (n - 1) * 3. Unit 2 gets 742, which differs from its own number, to prove the
  // site is read from the file.
  for (uint32_t n = 1; n <= 512; ++n) {
    char text[8];
    std::snprintf(text, sizeof text, "%03u", n == 2 ? 742 : n);
    mapping.append(text, 3);
  }
  ASSERT_TRUE(platform::WriteFileAtomic(data_.File("mapping.dat"), mapping));
  // Map entries are indexed from 0, so entry 1 belongs to unit 2, which is units[1] below.
  EditRtuMapEntry(1, [](RtuMapEntry& e) { e.colourClass = kMapGreen; });
  const auto units = ListIntercomUnits(false);
  EXPECT_EQ(Numbers(units), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(units[1].name, u"North gate");
  EXPECT_EQ(units[1].site, "742");
  EXPECT_EQ(units[1].image, kImageConnected);
  EXPECT_EQ(units[0].image, kImagePollForStatus);
}

TEST_F(IntercomListTest, CallRequestModeHiddenUnitsAndTheGroupRange) {
  SetCallRequest(3, 1);
  EXPECT_EQ(Numbers(ListIntercomUnits(true)), (std::vector<uint32_t>{3}));
  // Out of service: listed unless the user hides such sites and is no administrator.
  platform::WriteIniString(u"RTU 004", u"CommunicationMode", u"1", data_.File("rtu_config.ini"));
  EXPECT_EQ(ListIntercomUnits(false).size(), 6u);
  CurrentUser.hideOutOfService = 1;
  EXPECT_EQ(Numbers(ListIntercomUnits(false)), (std::vector<uint32_t>{1, 2, 3, 5, 6}));
  CurrentUser.rights[kUserGlobalAdministrator] = 1;
  EXPECT_EQ(ListIntercomUnits(false).size(), 6u);
  // Clears the hide flag and the administrator right, which would otherwise stay in force for the
  // checks that follow.
  std::memset(&CurrentUser, 0, sizeof CurrentUser);
  // Out-of-service units are never called.
  EXPECT_EQ(UnitsInService({4, 2, 1}), (std::vector<uint32_t>{2, 1}));

  // 300 .. 316 only with the extended range.
  FillStation(320);
  // 299 and 317 are the neighbours just outside the range and 300 and 316 its ends, so an
  // off-by-one at either limit shows.
  for (uint32_t n : {299u, 300u, 316u, 317u}) SetType(n, "Orvalent-NX");
  EXPECT_EQ(Numbers(ListIntercomUnits(false)), (std::vector<uint32_t>{299, 317}));
  base_->extendedRange = 1;
  EXPECT_EQ(Numbers(ListIntercomUnits(false)), (std::vector<uint32_t>{299, 300, 316, 317}));
}

TEST_F(IntercomListTest, StopsAtTheFirstRecordThatCannotBeRead) {
  RtuCount = kRtus + 5;  // rtu.dat holds kRtus records
  // The last stored record gets the listed type so that it must end the list. This shows the
  // listing keeps what it read before the failure and does not stop one record early.
  SetType(kRtus, "Orvalent-NX");
  const auto units = ListIntercomUnits(false);
  ASSERT_FALSE(units.empty());
  EXPECT_EQ(units.back().number, kRtus);
}

TEST_F(IntercomListTest, AFillReadsEachIniFileOnce) {
  platform::WriteIniString(u"RTU 001", u"Name", u"A", data_.File("rtu.ini"));
  platform::WriteIniString(u"RTU 001", u"CommunicationMode", u"2", data_.File("rtu_config.ini"));
  ListIntercomUnits(false);  // both parsed and cached once
  const uint64_t before = platform::IniParseCount();
  platform::WriteIniString(u"RTU 002", u"Name", u"B", data_.File("rtu.ini"));
  platform::WriteIniString(u"RTU 002", u"CommunicationMode", u"1", data_.File("rtu_config.ini"));
  // Taken after the writes so that parses caused by writing are counted apart from those of the
  // listing. The listing may cost two, one per ini file, however many units it reads.
  const uint64_t afterWrites = platform::IniParseCount();
  const auto units = ListIntercomUnits(false);
  EXPECT_LE(platform::IniParseCount() - afterWrites, 2u);
  EXPECT_LE(afterWrites - before, 2u);
  // The images also guard against a stale cache: unit 2 became out of service only after the first
  // listing.
  EXPECT_EQ(units[0].image, kImageOneWay);
  EXPECT_EQ(units[1].image, kImageOutOfService);
}

// ---- Calls ---------------------------------------------------------------------------

class IntercomCallTest : public IntercomStation {
 protected:
  void SetUp() override {
    IntercomStation::SetUp();
    window_ = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg == kIntercomCaptureBlock) {
        // lParam carries a heap vector whose ownership passes with the message. It is taken before
        // the opening number is examined, so the block of a closed device is freed as well.
        auto block = platform::TakeOwned<std::vector<uint8_t>>(l);
        OnIntercomCaptureBlock(view_, static_cast<uint32_t>(w), *block);
      } else if (msg == kIntercomPlaybackBlock) {
        // Undoes the packing of opening << 1 | block: a wParam of 7 is opening 3, block 1.
        OnIntercomPlaybackBlock(view_, static_cast<uint32_t>(w >> 1), static_cast<uint32_t>(w & 1));
      } else if (msg == WM_COMMAND && w == kIntercomEndCallId) {
        IntercomEndCall(view_, l == kIntercomAutomatic);
      }
      return 0;
    });
    IntercomWindow = window_;
  }
  void TearDown() override {
    // Cleared before the window is destroyed, so that code posting to IntercomWindow does not use
    // a dead handle.
    IntercomWindow = nullptr;
    platform::DestroyWindowHandle(window_);
    IntercomStation::TearDown();
  }
  // Pumps the devices' notices until pred holds (they come from the devices' threads).
  void PumpUntil(const std::function<bool()>& pred) { ASSERT_TRUE(waiter_.PumpUntil(pred)); }
  // Runs a fixed number of rounds, for tests that expect nothing to happen and so have no
  // condition to wait for.
  void Pump() {
    for (int i = 0; i < 50; ++i) platform::PumpMessages();
  }
  testing_support::PostedMessageWaiter waiter_;
  RecordingView view_;
  HWND window_ = nullptr;
};

TEST_F(IntercomCallTest, TalkToOneUnitSendsOneByteToItsNumber) {
  IntercomTalk(view_, {3});
  ASSERT_EQ(Count(), 1u);
  EXPECT_EQ(Info(0), (std::vector<uint8_t>{0x04}));
  EXPECT_EQ(Entry(0).destination, 3u);
  EXPECT_TRUE(Intercom.talking);
  EXPECT_EQ(Intercom.callUnit, 3);
  EXPECT_EQ(view_.status, u"Talking");
  EXPECT_EQ(view_.log.back(), u"Talking to RTUs 003");
  EXPECT_FALSE(view_.controls);
  EXPECT_TRUE(IntercomDevicesOpen.load());
  EXPECT_EQ(IpLinkAudioDestinationList[0], 3);
  // A zero ends the destination list, so this also proves that no further unit is addressed.
  EXPECT_EQ(IpLinkAudioDestinationList[1], 0);
}

TEST_F(IntercomCallTest, CapturedBlocksAreSentRecordedAndMetered) {
  CaptureFrom(1.0, 200);
  view_.recordChecked = true;
  IntercomTalk(view_, {1, 2});
  // A frame the link transmits meanwhile fills the audio list for its own units.
  std::memset(IpLinkAudioDestinationList, 0, sizeof IpLinkAudioDestinationList);
  IpLinkAudioDestinationList[0] = 9;
  PumpUntil([] { return g_sent.size() >= 16; });
  // One second at 8,000 bytes per second makes 16 blocks of 500. The count is asserted again
  // because a failed ASSERT inside PumpUntil leaves only that helper, and g_sent[0] is read below.
  ASSERT_EQ(g_sent.size(), 16u);
  // The list was overwritten after the call began, so units 1 and 2 can be back only if the list
  // is refilled when captured audio is sent. Without that, the audio would go to unit 9.
  EXPECT_EQ(IpLinkAudioDestinationList[0], 1);
  EXPECT_EQ(IpLinkAudioDestinationList[1], 2);
  EXPECT_EQ(IpLinkAudioDestinationList[2], 0);  // 8,000 bytes in blocks of 500
  EXPECT_EQ(g_sent[0].size(), 500u);
  EXPECT_EQ(view_.talk, 73u);
  EXPECT_EQ(Intercom.recordedBytes, 8000u);
  // The several-units command: 04 and the bit map to 999.
  ASSERT_EQ(Count(), 1u);
  // One command byte and 64 bytes of bit map, room for 512 units. Units 1 and 2 are the top two
  // bits of the first map byte, hence 0xC0.
  ASSERT_EQ(Info(0).size(), 65u);
  EXPECT_EQ(Info(0)[1], 0xC0);
  IntercomEndCall(view_, false);
  EXPECT_FALSE(IntercomDevicesOpen.load());
  EXPECT_EQ(Info(1), (std::vector<uint8_t>{0x09, 0x00}));
  EXPECT_EQ(Entry(1).destination, 2u);  // CallUnit: the last unit of the talk
  EXPECT_EQ(view_.log[view_.log.size() - 2], u"End Intercom");
  EXPECT_EQ(view_.log.back(), u"End Audio Capture");
  EXPECT_EQ(beeps_, (std::vector<uint32_t>{300300}));
}

TEST_F(IntercomCallTest, ANoticeOfAClosedDeviceIsIgnored) {
  CaptureFrom(0.5);
  IntercomTalk(view_, {1});
  const uint32_t old = Intercom.captureOpening;
  IntercomEndCall(view_, false);
  Pump();  // blocks posted before the close arrive now
  const std::vector<uint8_t> late(500, 255);
  OnIntercomCaptureBlock(view_, old, late);
  EXPECT_TRUE(g_sent.empty());
  // Here the number is the current one, but the call has ended, so the notice must pass without a
  // playback to refill.
  OnIntercomPlaybackBlock(view_, Intercom.playbackOpening, 0);
  EXPECT_EQ(Intercom.recordedBytes, 0u);
}

TEST_F(IntercomCallTest, RecordingWithoutAFileCountsAndWritesNothing) {
  // The folder does not exist, so the file cannot be created. The recording flag, the byte count
  // and the indicator must carry on as usual, while the log line and the file stay away.
  AudioCaptureFolder = platform::JoinPath(capture_.path(), "missing");
  CaptureFrom(1.0);
  view_.recordChecked = true;
  IntercomTalk(view_, {1});
  PumpUntil([] { return Intercom.recordedBytes >= 8000; });
  EXPECT_TRUE(Intercom.recording);
  EXPECT_EQ(Intercom.recordedBytes, 8000u);
  EXPECT_TRUE(view_.indicator);
  for (const auto& line : view_.log) EXPECT_NE(line, u"Start Audio Capture");
  IntercomEndCall(view_, false);
  EXPECT_FALSE(Intercom.recording);
  EXPECT_TRUE(Recordings().empty());
}

TEST_F(IntercomCallTest, TheRecordIndicatorTogglesEveryFortySixTicks) {
  view_.recordChecked = true;
  IntercomTalk(view_, {1});
  ASSERT_TRUE(view_.indicator);
  // The ticks are called directly, without the 5 ms timer. The 46th tick toggles, about every 230
  // ms, and the second run of 46 shows that the countdown restarts at the same length.
  for (int i = 0; i < 45; ++i) IntercomFastTick(view_);
  EXPECT_TRUE(view_.indicator);
  IntercomFastTick(view_);
  EXPECT_FALSE(view_.indicator);
  for (int i = 0; i < 46; ++i) IntercomFastTick(view_);
  EXPECT_TRUE(view_.indicator);
}

TEST_F(IntercomCallTest, PollMarksTheUnitsAndPollsWithinASecond) {
  // Unit 4 is valid but comes after a number beyond RtuCount, which ends the run and is not merely
  // skipped.
  const auto marked = PollIntercomUnits({2, 3, kRtus + 1, 4});
  EXPECT_EQ(marked, (std::vector<uint32_t>{2, 3}));
  EXPECT_EQ(StandingPollRequest.followUpSeconds, 1);
  EXPECT_EQ(StandingPollRequest.mode, 1u);
}

TEST_F(IntercomCallTest, ResetRequestsClearsEveryUnitsRequest) {
  SetCallRequest(2, 1);
  SetCallRequest(kRtus, 1);
  Intercom.callRequestAlert = 1;
  ResetIntercomCallRequests();
  // Entry 1 is unit 2 and entry kRtus - 1 is unit kRtus, the two units that were given a request
  // above.
  EXPECT_EQ(ReadRtuMapEntry(1).callRequest, 0u);
  EXPECT_EQ(ReadRtuMapEntry(kRtus - 1).callRequest, 0u);
  EXPECT_EQ(Intercom.callRequestAlert, 0u);
}

}  // namespace
