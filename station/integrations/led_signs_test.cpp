/*
 * Checks the sign payloads at two levels. The first tests call the builders directly with a fixed
 * time and compare bytes at fixed offsets, so a byte added early in the payload shifts most
 * expectations. The SignsOverUdp tests start from an activation record and follow it through the
 * registered senders, the link and a UDP channel to simulated RTUs, then look at the information
 * field that arrived.
 */
#include "station/integrations/led_signs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "station/activation/activation_test_station.h"
#include "station/activation/sign_senders.h"
#include "station/link/udp_channel.h"
#include "tests/support/fake_clock.h"
#include "tests/support/rtu_simulator.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes B(const char* text, size_t n) { return Bytes(text, text + n); }
// Takes the size from the literal itself, so embedded NULs are kept and only the closing one is
// dropped. It works on literals, not on pointers.
#define BYTES(literal) B(literal, sizeof(literal) - 1)

// Nine bytes, found twice in a message payload and once in a time sync.
const Bytes kHead = BYTES("\0\0\0\0\0\x01Z00");

SYSTEMTIME At(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute) {
  SYSTEMTIME t{};
  t.wYear = year;
  t.wMonth = month;
  t.wDay = day;
  t.wHour = hour;
  t.wMinute = minute;
  return t;
}

// The block starts zeroed and the copy leaves out the last byte, so the text stays terminated at
// any length. Mode, colour and font stay 0 for the defaults to fill.
SignBlock Sign(const char* text) {
  SignBlock s{};
  std::strncpy(s.text, text, sizeof s.text - 1);
  return s;
}

// Takes the block by value, so the defaults applied here do not reach the caller's copy. The
// default time gives the clock text 1405 and the date text 070326.
Bytes Build(SignBlock sign, const RtuBitMap* map = nullptr, const SYSTEMTIME& t = At(2026, 7, 3, 14, 5)) {
  led_signs::ApplySignDefaults(sign);
  uint8_t out[led_signs::kMaxSignPayload];
  const uint32_t n = led_signs::BuildSignMessagePayload(sign, t, map, out);
  return Bytes(out, out + n);
}

// A range past the end gives an empty result, so a payload that is too short shows up as a failed
// comparison and not as a read out of bounds.
Bytes Slice(const Bytes& b, size_t from, size_t count) {
  if (from + count > b.size()) return {};
  return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + count));
}

// The payload of a two-character text, byte for byte.
TEST(LedSignPayload, TwoCharactersMakeTheWholeSeventyNineBytes) {
  SignBlock s = Sign("Hi");
  s.duration = 2;
  // Four different bytes make the stored order visible: the low byte 04 comes first.
  s.timedSeconds = 0x01020304;
  Bytes expected = {0x08, 2, 0x04, 0x03, 0x02, 0x01};
  expected.insert(expected.end(), kHead.begin(), kHead.end());
  // The literals are split after escapes such as \x02 because the A that follows is a hex digit
  // and would be read as part of the escape.
  for (uint8_t b : BYTES("\x02" "AA\x1B" "0b\x1C" "2\x04\0\0\0\0\0\x07")) expected.push_back(b);
  expected.insert(expected.end(), kHead.begin(), kHead.end());
  for (uint8_t b : BYTES("\x02" "E 1405\x03\x02" "E;070326\x03\x02" "E)AFF64\x03\x02" "AA\x1B" "0a\x1C" "1\x1A" "3Hi\x04"))
    expected.push_back(b);
  const Bytes got = Build(s);
  EXPECT_EQ(got.size(), 79u);
  EXPECT_EQ(got, expected);
}

// One changed field, the bytes expected from offset on, and the whole length, which catches a
// field that grows or shrinks behind the compared bytes.
struct FieldCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*edit)(SignBlock&);
  size_t offset;
  // Its size also sets how many bytes of the payload are compared.
  Bytes bytes;
  size_t length;  // of the whole payload for the text "Hi"
};

class LedSignFields : public ::testing::TestWithParam<FieldCase> {};

// The edit runs before Build applies the defaults, so a case that sets a field to 0 would get the
// default in its place.
TEST_P(LedSignFields, EachFieldLandsWhereTheSignExpectsIt) {
  const FieldCase& c = GetParam();
  SignBlock s = Sign("Hi");
  c.edit(s);
  const Bytes got = Build(s);
  EXPECT_EQ(got.size(), c.length);
  EXPECT_EQ(Slice(got, c.offset, c.bytes.size()), c.bytes);
}

// Offset 23 is where the expiry frame's variable part starts: 6 leading bytes, 9 of head and 8 of
// frame start. Offset 70 is the byte before the mode, 72 the colour code and 74 the size code, as
// long as the mode takes one byte. The name becomes part of the test's name, so it must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, LedSignFields,
    ::testing::Values(
        FieldCase{"expiry_shows_date_and_time", [](SignBlock& s) { s.showTimeWhenExpired = 1; }, 23,
                  BYTES("\x0B" "0  \x13\x04\x07"), 79},
        FieldCase{"expiry_empty", [](SignBlock& s) { s.showTimeWhenExpired = 0; }, 23, BYTES("\x04\0\0\0\0\0\x07"), 79},
        FieldCase{"expiry_other_value_empty", [](SignBlock& s) { s.showTimeWhenExpired = 2; }, 23,
                  BYTES("\x04\0\0\0\0\0\x07"), 79},
        FieldCase{"twinkle_two_bytes", [](SignBlock& s) { s.mode = 12398; }, 70, BYTES("0n0\x1C" "1\x1A" "3Hi\x04"),
                  80},
        FieldCase{"one_letter_mode", [](SignBlock& s) { s.mode = 'c'; }, 70, BYTES("0c\x1C"), 79},
        FieldCase{"mode_127_one_byte", [](SignBlock& s) { s.mode = 127; }, 70, BYTES("0\x7F\x1C"), 79},
        FieldCase{"mode_128_both_bytes", [](SignBlock& s) { s.mode = 128; }, 70, BYTES("0\x80\x00\x1C"), 80},
        FieldCase{"full_height", [](SignBlock& s) { s.font = 'F'; }, 70, BYTES(" a\x1C" "1\x1A" "9Hi"), 79},
        FieldCase{"wide", [](SignBlock& s) { s.font = 'W'; }, 70, BYTES("0a\x1C" "1\x1D" "01Hi\x04"), 80},
        FieldCase{"double_wide", [](SignBlock& s) { s.font = 'D'; }, 70, BYTES("0a\x1C" "1\x1D" "11Hi\x04"), 80},
        FieldCase{"unknown_size_is_normal", [](SignBlock& s) { s.font = 'Q'; }, 74, BYTES("\x1A" "3Hi"), 79},
        FieldCase{"colour_amber", [](SignBlock& s) { s.colour = '3'; }, 72, BYTES("\x1C" "3"), 79},
        FieldCase{"duration_and_seconds_as_stored",
                  [](SignBlock& s) {
                    // The seconds are four bytes, low byte first: 300 is 0x012C and appears as 2C
                    // 01 00 00.
                    s.duration = 1;
                    s.timedSeconds = 300;
                  },
                  0, BYTES("\x08\x01\x2C\x01\0\0"), 79}),
    [](const ::testing::TestParamInfo<FieldCase>& info) { return std::string(info.param.name); });

TEST(LedSignPayload, TheBitMapTailFollowsTheEndOfText) {
  RtuBitMap map{};
  // Gives 64 different values from 1 to 190, so a shifted, repeated or missing map byte is
  // noticed.
  for (uint8_t i = 0; i < 64; ++i) map.bytes[i] = static_cast<uint8_t>(i * 3 + 1);
  const Bytes got = Build(Sign("Fire"), &map);
  // "Fire" is two characters longer than "Hi", so 79 becomes 81; the tail adds "DZ" and 64 map
  // bytes.
  ASSERT_EQ(got.size(), 81u + 66u);
  EXPECT_EQ(Slice(got, 76, 5), BYTES("Fire\x04"));
  EXPECT_EQ(Slice(got, 81, 2), BYTES("DZ"));
  EXPECT_EQ(Slice(got, 83, 64), Bytes(map.bytes, map.bytes + 64));
}

// The builder returns 0 for these, which Build turns into an empty vector.
TEST(LedSignPayload, TextsShorterThanTwoCharactersMakeNoPayload) {
  EXPECT_TRUE(Build(Sign("")).empty());
  EXPECT_TRUE(Build(Sign("x")).empty());
}

TEST(LedSignPayload, TheDefaultsAreWrittenBackIntoTheBlock) {
  SignBlock s = Sign("Hi");
  // A value already set must survive, while the zero mode and font are filled in.
  s.colour = '2';
  led_signs::ApplySignDefaults(s);
  EXPECT_EQ(s.colour, '2');
  EXPECT_EQ(s.mode, 'a');
  EXPECT_EQ(s.font, 'N');
}

// A text of 1,023 characters (or an unterminated block) never goes past the
// longest frame: it is cut, with or without the bit map.
TEST(LedSignPayload, ATextTooLongForTheFrameIsCutToFit) {
  SignBlock s{};
  std::memset(s.text, 'x', sizeof s.text);  // no NUL at all
  // The two-byte mode and the wide size give the longest fixed part, 79 bytes or 145 with the map,
  // and so leave the least room for text.
  s.mode = 12398;
  s.font = 'W';
  RtuBitMap map{};
  for (const RtuBitMap* m : {static_cast<const RtuBitMap*>(nullptr), static_cast<const RtuBitMap*>(&map)}) {
    bool cut = false;
    uint8_t out[led_signs::kMaxSignPayload];
    led_signs::ApplySignDefaults(s);
    const uint32_t n = led_signs::BuildSignMessagePayload(s, At(2026, 1, 1, 0, 0), m, out, &cut);
    EXPECT_TRUE(cut);
    EXPECT_EQ(n, led_signs::kMaxSignPayload);
    // The longest route and the largest padding together must still fit the frame's capacity.
    EXPECT_LE(LinkFrame::Length(LinkFrame::kMaxSendRelays, n, 15), LinkFrame::kCapacity);
    // Without a map the end of text is the last byte. With one, the 66-byte tail follows it, which
    // puts it at n - 67.
    EXPECT_EQ(out[m != nullptr ? n - 67 : n - 1], 0x04);  // the end of text stays
  }
  SignBlock fits = Sign(std::string(700, 'y').c_str());
  // Starts as true so that the check below proves the builder clears it.
  bool cut = true;
  uint8_t out[led_signs::kMaxSignPayload];
  led_signs::ApplySignDefaults(fits);
  // 77 fixed bytes plus 700 of text, which fits without cutting.
  EXPECT_EQ(led_signs::BuildSignMessagePayload(fits, At(2026, 1, 1, 0, 0), nullptr, out, &cut), 777u);
  EXPECT_FALSE(cut);
}

TEST(LedSignPayload, TheTimeSyncPayloadHoldsTheClockAndTheDate) {
  uint8_t out[led_signs::kTimeSyncPayload];
  // The output array has exactly this size, so a longer payload would not fit it.
  ASSERT_EQ(led_signs::BuildSignTimeSyncPayload(At(2026, 7, 3, 14, 5), out), 29u);
  Bytes expected = {0x0F};
  expected.insert(expected.end(), kHead.begin(), kHead.end());
  for (uint8_t b : BYTES("\x02" "E 1405\x03\x02" "E;070326\x03\x04")) expected.push_back(b);
  EXPECT_EQ(Bytes(out, out + 29), expected);
}

// ---- through the activation routine, the link and a UDP channel to simulated RTUs ----

using testing_support::RtuSimulator;
using testing_support::SimFrame;

// Station with three simulated RTUs, numbered 1 to 3, behind a real UDP channel on the local host.
// The senders must be registered before a test activates anything, because the activation reaches
// them only through the table.
class SignsOverUdp : public activation_test::ActivationStation {
 protected:
  void SetUp() override {
    ActivationStation::SetUp();
    led_signs::RegisterSignSenders();
    sim_ = MakeUdpSimulator();
    const uint16_t shared = sim_->AddSharedEndpoint();
    SetIni("system", "broadcast_ip1", ("127.0.0.1:" + std::to_string(shared)).c_str());
    for (uint32_t n = 1; n <= 3; ++n) AddSimulatedRtu(*sim_, n);
    OpenUdpChannelTo(*sim_);
  }
  // Shuts the channel before the simulator it talks to is destroyed, and empties the sender table
  // so that the next test does not inherit it.
  void TearDown() override {
    InitUdpChannel(0);
    sim_.reset();
    SetSignSenders(nullptr);
    ActivationStation::TearDown();
  }
  // Returns copies of the valid frames received so far, in the simulator's order. The waiting
  // conditions call it again and again until a frame of the wanted kind turns up.
  std::vector<SimFrame> OfKind(uint8_t kind) {
    std::vector<SimFrame> out;
    for (const SimFrame& f : sim_->Frames()) {
      if (f.Valid() && f.kind() == kind) out.push_back(f);
    }
    return out;
  }
  // The local time 14:05 on 3 July 2026, two hours east of UTC.
  void SetClock() {
    clock_.SetLocalOffset(7200);
    clock_.SetLocal(2026, 7, 3, 14, 5, 0);
  }
  std::unique_ptr<RtuSimulator> sim_;
};

TEST_F(SignsOverUdp, AZoneActivationWithDynamicZoningCarriesTheSignTextAndTheBitMap) {
  SetClock();
  base_->dynamicZoning = 1;
  // RTU 2 is left out of the zone, so the map must show a gap between 1 and 3.
  SetZone(2, {1, 3});
  ActivationRecord rec = Record(1, kDestinationZoneA, 2);
  std::strcpy(rec.sign.text, "EVACUATE");
  ASSERT_EQ(Activate(rec), 2u);
  ASSERT_TRUE(RunUntilAnswered([&] { return !OfKind(8).empty(); }));
  const SimFrame sign = OfKind(8).front();
  ASSERT_GE(sign.info.size(), 85u + 66u);  // in AES mode with its zero padding
  // Cuts the field to 85 bytes of message and 66 of tail, because zero padding may follow.
  // "EVACUATE" has 8 characters: 77 + 8 = 85.
  const Bytes info(sign.info.begin(), sign.info.begin() + 85 + 66);
  // The second head ends at byte 39 with the frame's STX after it, so the clock text starts at 40;
  // the date frame begins 8 bytes later.
  EXPECT_EQ(Slice(info, 40, 6), BYTES("E 1405"));
  EXPECT_EQ(Slice(info, 48, 8), BYTES("E;070326"));
  EXPECT_EQ(Slice(info, 74, 11), BYTES("\x1A" "3EVACUATE\x04"));
  EXPECT_EQ(Slice(info, 85, 2), BYTES("DZ"));
  RtuBitMap expected{};
  RtuBitMapSet(expected, 1);
  RtuBitMapSet(expected, 3);
  // The map starts at 87, behind the two letters "DZ".
  EXPECT_EQ(Slice(info, 87, 64), Bytes(expected.bytes, expected.bytes + 64));
  EXPECT_TRUE(OfKind(15).empty());
}

// Function 244 replaces the sign message with a time sync even though the record has a sign text;
// 249 queues neither kind.
TEST_F(SignsOverUdp, TimeSyncSendsKindFifteenInsteadAndPollOnlySendsNeither) {
  SetClock();
  ActivationRecord sync = Record(244, kDestinationRtu, 2);
  std::strcpy(sync.sign.text, "ignored");
  Activate(sync);
  ASSERT_TRUE(RunUntilAnswered([&] { return !OfKind(15).empty(); }));
  const SimFrame f = OfKind(15).front();
  EXPECT_EQ(f.destination, 2u);
  // Here only the kind byte, one head and the STX come first, so the clock text is at 11 and the
  // date text at 19.
  EXPECT_EQ(Slice(Bytes(f.info.begin(), f.info.end()), 11, 6), BYTES("E 1405"));
  EXPECT_EQ(Slice(Bytes(f.info.begin(), f.info.end()), 19, 8), BYTES("E;070326"));
  EXPECT_TRUE(OfKind(8).empty());

  ActivationRecord poll = Record(249, kDestinationRtu, 1);
  std::strcpy(poll.sign.text, "ignored");
  Activate(poll);  // only polls: nothing is queued for the signs
  // These are the station's queued frames, not the simulator's received ones. The check looks at
  // RTU 1 only, since the time sync before it went to RTU 2.
  for (const auto& queued : Frames()) {
    EXPECT_FALSE(queued.destination == 1 && (queued.kind == 8 || queued.kind == 15)) << int(queued.kind);
  }
}

TEST_F(SignsOverUdp, ASingleRtuGetsItsSignMessageWithoutABitMap) {
  SetClock();
  ActivationRecord rec = Record(1, kDestinationRtu, 3);
  std::strcpy(rec.sign.text, "Hi");
  ASSERT_EQ(Activate(rec), 2u);
  ASSERT_TRUE(RunUntilAnswered([&] { return !OfKind(8).empty(); }));
  const SimFrame f = OfKind(8).front();
  EXPECT_EQ(f.destination, 3u);
  // The nine bytes run from the position byte to the end of text, offsets 70 to 78, the last of
  // the 79-byte message.
  EXPECT_EQ(Slice(Bytes(f.info.begin(), f.info.end()), 70, 9), BYTES("0a\x1C" "1\x1A" "3Hi\x04"));
}

}  // namespace
