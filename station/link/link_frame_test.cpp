/*
 * Checks the CRC, the RTU bit map and the frames that QueueLinkFrame leaves in the outgoing queue.
 * A frame test edits or makes an RTU record, gets it into CurrentRtu, queues an information field
 * and then reads the entry back byte by byte. CurrentRtu and the queue are shared state, so the
 * record must be in place before a frame is queued. Loops over several cases reset the link state
 * so that Entry(0) belongs to the current case.
 */
#include "station/link/link_frame.h"

#include <gtest/gtest.h>

#include "station/link/link_test_station.h"

namespace link_test {
namespace {

class LinkFrameTest : public LinkStation {
 protected:
  // Queues info for RTU n as the command layer would.
  int32_t QueueFor(uint32_t n, std::vector<uint8_t> info, uint8_t route = 1) {
    // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void.
    EXPECT_TRUE(ReadCurrentRtu(n));
    // Destination 0 and no bit map: the entry then takes its destination from the record in
    // CurrentRtu.
    return QueueLinkFrame(info.data(), static_cast<uint32_t>(info.size()), route, 0, 0, 0, 0, nullptr);
  }
  // Writes only the hops given; later slots of the route keep what the record held.
  static void SetRoute(RtuRecord& rec, int route, std::vector<const char*> hops) {
    auto& slots = route == 1 ? rec.relayRoute1 : rec.relayRoute2;
    for (size_t i = 0; i < hops.size(); ++i) std::strcpy(slots[i], hops[i]);
  }
};

TEST(Crc16Test, IsCrc16Xmodem) {
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  // 0x31C3 is the well-known check value of this CRC for the digits "123456789". No bytes at all
  // give back the initial value 0.
  EXPECT_EQ(Crc16(check, sizeof check), 0x31C3);
  EXPECT_EQ(Crc16(check, 0), 0);
}

// RTU 10 is bit 0x80 >> (9 % 8) = 0x40 of byte 9 / 8 = 1; RTU 512 is bit 0x80 >> 7 = 0x01 of byte
// 511 / 8 = 63, the last one.
TEST(RtuBitMapTest, RtuNIsBitOfItsByte) {
  RtuBitMap map{};
  RtuBitMapSet(map, 1);
  RtuBitMapSet(map, 10);
  RtuBitMapSet(map, 512);
  RtuBitMapSet(map, 0);    // ignored
  RtuBitMapSet(map, 513);  // ignored
  EXPECT_EQ(map.bytes[0], 0x80);
  EXPECT_EQ(map.bytes[1], 0x40);
  EXPECT_EQ(map.bytes[63], 0x01);
  EXPECT_TRUE(RtuBitMapHas(map, 10));
  EXPECT_FALSE(RtuBitMapHas(map, 11));
}

TEST_F(LinkFrameTest, DirectFrameLayoutAndQueueEntry) {
  const std::vector<uint8_t> info = {16, 4, 1, 2, 3, 4, 5, 6};
  ASSERT_EQ(QueueFor(7, info), 1);
  ASSERT_EQ(Count(), 1u);
  const OutgoingQueueEntry& e = Entry(0);
  ASSERT_EQ(e.frameLength, 32u);  // legacy: 24 + 8
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.frame), 3), "BEG");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.frame + 29), 3), "END");
  // Shifting turns a blank 0x20 into 0x40 and pushes the SSID's 0x80 out of the byte, leaving
  // 0x00. The source's last byte is 0x00 with the end mark in bit 0, so 0x01.
  const uint8_t address[14] = {0x40, 0x40, 0x40, '0' << 1, '0' << 1, '7' << 1, 0x00,
                               0x40, 0x40, 0x40, '9' << 1, '0' << 1, '1' << 1, 0x01};
  EXPECT_EQ(std::memcmp(e.frame + 3, address, 14), 0);
  EXPECT_EQ(e.frame[17], 0x12);
  EXPECT_EQ(e.frame[18], 0x34);
  EXPECT_EQ(e.infoOffset, 19u);
  EXPECT_EQ(std::memcmp(e.frame + 19, info.data(), 8), 0);
  // The CRC covers 14 address bytes, 2 code bytes and 8 information bytes: 24 from offset 3, which
  // puts the CRC itself at offset 27.
  const uint16_t crc = Crc16(e.frame + 3, 24);
  EXPECT_EQ(e.frame[27], crc >> 8);
  EXPECT_EQ(e.frame[28], crc & 0xFF);
  // The unshifted address with its last byte 1.
  EXPECT_EQ(std::memcmp(e.address, "   007\x80   901", 13), 0);
  EXPECT_EQ(e.address[13], 1);
  EXPECT_EQ(e.state, QueueEntryState::kReady);
  EXPECT_EQ(e.transmissions, 1u);
  EXPECT_EQ(e.kind, 16);
  EXPECT_EQ(e.function, 4);
  EXPECT_EQ(e.destination, 7u);
  EXPECT_EQ(e.destinationMode, 0);
  EXPECT_EQ(e.rtuNumber, 7u);
  EXPECT_EQ(e.infoLength, 8u);
  EXPECT_EQ(e.securityCode[0], 0x12);
  EXPECT_EQ(e.sendTime, 0);
}

// Without relays 18 + 8 = 26 bytes leave 10 over a whole block, so 6 are added. Four relays make
// it 18 + 28 + 8 = 54, which leaves 6 over, so 10 are added.
TEST_F(LinkFrameTest, AesModePadsTheBodyToWholeBlocks) {
  struct Case {
    std::vector<const char*> hops;
    uint32_t padding;
  };
  for (const Case& c : {Case{{}, 6}, Case{{"002", "003", "004", "005"}, 10}}) {
    ResetLinkState();
    AesModeFlag = 1;
    EditRecord(7, [&](RtuRecord& r) { SetRoute(r, 1, c.hops); });
    ASSERT_EQ(QueueFor(7, {16, 4, 1, 2, 3, 4, 5, 6}), 1);
    const OutgoingQueueEntry& e = Entry(0);
    const uint32_t relays = static_cast<uint32_t>(c.hops.size());
    EXPECT_EQ(e.frameLength, 24 + 7 * relays + 8 + c.padding) << relays;
    // Taking off both markers leaves the part from offset 3 through the CRC: 38 - 6 = 32 and 70 -
    // 6 = 64.
    EXPECT_EQ((e.frameLength - 6) % 16, 0u);
    for (uint32_t i = 0; i < c.padding; ++i) EXPECT_EQ(e.frame[e.infoOffset + 8 + i], 0);
  }
}

TEST_F(LinkFrameTest, RelaysComeFromTheChosenRoute) {
  struct Case {
    std::vector<const char*> route;
    std::string relays;
  };
  const Case cases[] = {
      {{"007", "003"}, ""},                                         // first hop is the RTU itself: direct
      {{"002", "003", "004", "005", "006", "008"}, "002003004005"},  // at most four relays
      {{"002", "000", "004"}, "002"},                               // "000" ends the list
      {{"002", "", "004"}, "002"},                                  // so does an empty hop
  };
  for (const Case& c : cases) {
    ResetLinkState();
    EditRecord(7, [&](RtuRecord& r) {
      // SetRoute leaves later slots alone, so without clearing them the hops of a longer route
      // could follow a shorter one.
      std::memset(r.relayRoute1, 0, sizeof r.relayRoute1);
      SetRoute(r, 1, c.route);
    });
    ASSERT_EQ(QueueFor(7, {12, 1, 2, 3, 4, 0, 5, 6}), 1);
    const OutgoingQueueEntry& e = Entry(0);
    const uint32_t relays = static_cast<uint32_t>(c.relays.size() / 3);
    EXPECT_EQ(e.infoOffset, 19 + 7 * relays);
    std::string got;
    for (uint32_t r = 0; r < relays; ++r) {
      // The digits start 3 bytes into each callsign, after the blanks, and are shifted back before
      // the comparison.
      for (int i = 0; i < 3; ++i) got.push_back(static_cast<char>(e.frame[17 + 7 * r + 3 + i] >> 1));
      // Bit 0 is masked out because the last relay's SSID byte carries the end mark.
      EXPECT_EQ(e.frame[17 + 7 * r + 6] & 0xFE, 0);
    }
    EXPECT_EQ(got, c.relays);
    // Only the last address byte has bit 0 set.
    for (uint32_t i = 3; i < e.infoOffset - 2; ++i) EXPECT_EQ(e.frame[i] & 1, i == e.infoOffset - 3 ? 1 : 0) << i;
  }
}

// The third call rebuilds entry 0, so the count stays at 2 and RTU 8 keeps its place behind it.
// Relay "009" moves the information field from 19 to 26.
TEST_F(LinkFrameTest, RouteTwoRebuildsTheHeadInPlace) {
  EditRecord(7, [](RtuRecord& r) { SetRoute(r, 2, {"009"}); });
  ASSERT_EQ(QueueFor(7, {12, 1, 2, 3, 4, 0, 5, 6}), 1);
  ASSERT_EQ(QueueFor(8, {12, 1, 2, 3, 4, 0, 5, 6}), 1);
  ASSERT_EQ(QueueFor(7, {12, 9, 9, 9, 9, 0, 9, 9}, 2), 1);
  EXPECT_EQ(Count(), 2u);
  EXPECT_EQ(Entry(0).route, 2);
  EXPECT_EQ(Entry(0).infoOffset, 26u);  // one relay
  EXPECT_EQ(Entry(1).rtuNumber, 8u);
}

// 70000 - 65536 = 4464 = 0x1170, so the frame carries 0x11 and 0x70. The next frame, of kind 12,
// has the station's current code again.
TEST_F(LinkFrameTest, KeyBroadcastCarriesThePreviousSecurityCode) {
  SetIni(kEncryptionSection, kSecurityPreviousKey, "70000");  // taken modulo 65,536
  ASSERT_EQ(QueueFor(7, {14, 1, 2}), 1);
  EXPECT_EQ(Entry(0).frame[17], (70000 % 65536) >> 8);
  EXPECT_EQ(Entry(0).frame[18], (70000 % 65536) & 0xFF);
  ASSERT_EQ(QueueFor(7, {12, 1}), 1);
  EXPECT_EQ(Entry(1).frame[17], 0x12);
}

// With no previous code in the ini file the default applies, both in the frame and in the entry's
// copy of the code.
TEST_F(LinkFrameTest, KeyBroadcastWithoutAStoredPreviousCodeCarries65535) {
  ASSERT_EQ(QueueFor(7, {14, 1, 2}), 1);
  EXPECT_EQ(Entry(0).frame[17], 0xFF);
  EXPECT_EQ(Entry(0).frame[18], 0xFF);
  EXPECT_EQ(Entry(0).securityCode[0], 0xFF);
  EXPECT_EQ(Entry(0).securityCode[1], 0xFF);
}

// The digits after "BASE-" replace the record's number in the address field only; the entry's
// rtuNumber and destination stay 9.
TEST_F(LinkFrameTest, BaseUnitIsAddressedByItsOwnCode) {
  EditRecord(9, [](RtuRecord& r) { std::strcpy(r.unitType, "BASE-905"); });
  ASSERT_EQ(QueueFor(9, {11, 1}), 1);
  const OutgoingQueueEntry& e = Entry(0);
  EXPECT_EQ(e.frame[6] >> 1, '9');
  EXPECT_EQ(e.frame[7] >> 1, '0');
  EXPECT_EQ(e.frame[8] >> 1, '5');
  EXPECT_EQ(e.rtuNumber, 9u);
  EXPECT_EQ(e.destination, 9u);
}

// Destination 0 falls back to the record's number with mode 0, 305 gives mode 1, and 999 with a
// bit map gives mode 2. The rtuNumber stays that of the synthetic record, 303, whatever the
// destination.
TEST_F(LinkFrameTest, GroupFramesCarryTheirDestinationMode) {
  MakeSyntheticRtu(303);
  RtuBitMap map{};
  RtuBitMapSet(map, 4);
  const uint8_t info[] = {16, 1, 2, 3};
  ASSERT_EQ(QueueLinkFrame(info, 4, 1, 0, 0, 0, 0, nullptr), 1);
  ASSERT_EQ(QueueLinkFrame(info, 4, 1, 0, 305, 1, 0, nullptr), 1);
  ASSERT_EQ(QueueLinkFrame(info, 4, 1, 1, 999, 2, 1, &map), 1);
  EXPECT_EQ(Entry(0).destination, 303u);
  EXPECT_EQ(Entry(0).destinationMode, 0);
  EXPECT_EQ(Entry(1).destination, 305u);
  EXPECT_EQ(Entry(1).destinationMode, 1);
  EXPECT_EQ(Entry(1).repeatIndex, 1);
  EXPECT_EQ(Entry(2).destinationMode, 2);
  EXPECT_EQ(Entry(2).oneWay, 1);
  EXPECT_EQ(Entry(2).forwarded, 1);
  EXPECT_TRUE(RtuBitMapHas(Entry(2).rtuMap, 4));
  EXPECT_EQ(Entry(2).rtuNumber, 303u);
}

// The refused frame has another kind, 12, so an overwritten last entry would show at index 510.
// Index 511 must stay unused.
TEST_F(LinkFrameTest, FullQueueRefusesWithoutOverwriting) {
  MakeSyntheticRtu(300);
  const uint8_t info[] = {16, 1, 2, 3, 4, 5, 6, 7};
  for (uint32_t i = 0; i < kQueueCapacity; ++i) ASSERT_EQ(QueueLinkFrame(info, 8, 1, 0, 0, 0, 0, nullptr), 1);
  EXPECT_EQ(Count(), 511u);
  const uint8_t other[] = {12, 9};
  EXPECT_EQ(QueueLinkFrame(other, 2, 1, 0, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(Count(), 511u);
  EXPECT_EQ(Entry(510).kind, 16);
  EXPECT_EQ(Entry(511).frameLength, 0u);
  EXPECT_NE(ErrorLog().find("outgoing queue full"), std::string::npos);
}

// RTU 7 is reached without relays here, so 24 + 1000 bytes fill the buffer exactly and one more
// byte is refused. An empty field is refused too, and neither refusal changes the count.
TEST_F(LinkFrameTest, InformationThatDoesNotFitIsRefused) {
  std::vector<uint8_t> info(1000, 0x55);
  info[0] = 8;
  ASSERT_TRUE(ReadCurrentRtu(7));
  EXPECT_EQ(QueueLinkFrame(info.data(), 1000, 1, 0, 0, 0, 0, nullptr), 1);  // exactly 1,024 bytes
  EXPECT_EQ(Entry(0).frameLength, 1024u);
  info.push_back(0);
  EXPECT_EQ(QueueLinkFrame(info.data(), 1001, 1, 0, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(QueueLinkFrame(info.data(), 0, 1, 0, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(Count(), 1u);
}

TEST_F(LinkFrameTest, QueuingAFrameEndsAPause) {
  SendPauseTicks = 40;
  ASSERT_EQ(QueueFor(7, {12, 1}), 1);
  EXPECT_EQ(SendPauseTicks.load(), 0);
}

}  // namespace
}  // namespace link_test
