/*
 * Checks the staging update, the matching of states and the sending of commands on a test station
 * with RTU records, an rtu.ini and a link queue. Most tests build a frame with Activation or a
 * literal info, turn it into the bytes after "BEG" with FrameBytes, pass them to Update and read
 * the record back with Value. Notices and queued commands are read from the fixture once posted
 * messages have run.
 */
#include "station/activation/staging_states.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station/activation/alert_assist_test_station.h"

namespace activation_test {
namespace {

// The function travels as its number less one, so function 6 is passed as 5. The map, when given,
// follows the 26 fixed bytes, which makes 90 bytes in all.
std::vector<uint8_t> Activation(uint8_t kind, uint8_t wireFunction, const RtuBitMap* map = nullptr) {
  std::vector<uint8_t> info(26, 0);
  info[0] = kind;
  info[1] = wireFunction;
  if (map != nullptr) info.insert(info.end(), map->bytes, map->bytes + 64);
  return info;
}

class StagingStatesTest : public AlertAssistStation {
 protected:
  void SetUp() override {
    AlertAssistStation::SetUp();
    // Function 6's steps (wire code 5) switch RTU 7's position 0 on and 2 off;
    // RTU 9's switch position 3 on; RTU 8's set no staging output.
    WriteUtf16File("rtu.ini", {"[RTU 007]", "Code06_Opcode01=38", "Code06_Opcode02=35", "Code06_Opcode03=",
                               "Code06_Opcode04=41", "[RTU 008]", "Code06_Opcode01=12", "[RTU 009]",
                               "Code06_Opcode01=5", "Code06_Opcode02=41"});
    // 0x80 differs from each new value the tests expect, 0 included, so a record left alone can be
    // told from one that was written.
    for (uint32_t n = 1; n <= kRtus; ++n) EditRecord(n, [](RtuRecord& r) { r.stagingState = 0x80; });
  }
  // The bytes of a link frame after "BEG", as UpdateStagingStates gets them.
  std::vector<uint8_t> FrameBytes(uint32_t destination, uint32_t source, const std::vector<uint8_t>& info) {
    // RtuFrame takes the source before the destination, the reverse of this method's order.
    return Plain(RtuFrame(source, destination, info, {}, false));
  }
  void Update(const std::vector<uint8_t>& bytes) {
    UpdateStagingStates(bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  uint8_t Value(uint32_t n) { return LinkStation::Record(n).stagingState; }
};

TEST_F(StagingStatesTest, AnActivationSetsTheValueOfItsFunctionsOpcodes) {
  Update(FrameBytes(7, 901, Activation(16, 5)));
  // Opcode 38 gives bit 0 (1) and opcode 35 bit 6 (64), together 65. The old 0x80 is replaced, not
  // merged in, and opcode 41 would have added 8.
  EXPECT_EQ(Value(7), 65);  // the empty step ends the steps: opcode 41 is not read
  EXPECT_EQ(Value(8), 0x80);
}

TEST_F(StagingStatesTest, AnAllCallSetsEveryRtuWhoseStepsSwitchStagingOutputs) {
  std::vector<Received> notices;
  OpenWindow(LinkWindow::kStaging, &notices);
  Update(FrameBytes(300, 901, Activation(19, 5)));
  EXPECT_EQ(Value(7), 65);
  EXPECT_EQ(Value(9), 8);
  // RTUs 1 and 16 have no section in rtu.ini and RTU 8 has just opcode 12, so the all-call leaves
  // them as they were and sends no notice for them.
  for (uint32_t n : {1u, 8u, 16u}) EXPECT_EQ(Value(n), 0x80) << n;
  RunPosted();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].msg, kStagingRefreshMessage);
  EXPECT_EQ(notices[0].w, 7u);
  EXPECT_EQ(notices[0].l, 65);
  EXPECT_EQ(notices[1].w, 9u);
}

TEST_F(StagingStatesTest, CancelAndOtherKindsChangeNothing) {
  // Code 253 is not below 200, so it names no function whose opcodes could be looked up.
  Update(FrameBytes(7, 901, Activation(16, 253)));
  Update(FrameBytes(7, 901, Activation(12, 5)));
  Update(FrameBytes(17, 901, Activation(16, 5)));  // beyond the RTUs
  EXPECT_EQ(Value(7), 0x80);
}

// A value of 0 has to be stored like any other and not be taken for "nothing to set". RTU 3,
// absent from the map, shows that a group command reaches just the mapped RTUs.
TEST_F(StagingStatesTest, StagingCommandsStoreTheirValueZeroIncluded) {
  Update(FrameBytes(4, 901, {32, 0}));
  EXPECT_EQ(Value(4), 0);
  RtuBitMap map{};
  RtuBitMapSet(map, 2);
  RtuBitMapSet(map, 11);
  std::vector<uint8_t> info{33, 0x21};
  info.insert(info.end(), map.bytes, map.bytes + 64);
  Update(FrameBytes(999, 901, info));
  EXPECT_EQ(Value(2), 0x21);
  EXPECT_EQ(Value(11), 0x21);
  EXPECT_EQ(Value(3), 0x80);
  RtuBitMap mapped{};
  RtuBitMapSet(mapped, 7);
  Update(FrameBytes(999, 901, Activation(18, 5, &mapped)));
  EXPECT_EQ(Value(7), 65);
}

TEST_F(StagingStatesTest, NothingOutsideTheGivenBytesIsRead) {
  RtuBitMap map{};
  RtuBitMapSet(map, 2);
  std::vector<uint8_t> info{33, 0x21};
  info.insert(info.end(), map.bytes, map.bytes + 64);
  std::vector<uint8_t> whole = FrameBytes(999, 901, info);
  whole.resize(whole.size() - 2);  // no check bytes: the map ends the bytes
  // Each shorter length, 0 included, has to be dropped as a whole. One check after the loop is
  // enough, as a value set by any cut would still be there.
  for (size_t length = 0; length < whole.size(); ++length) {
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    Update(cut);  // ASan sees any read past the copy
  }
  EXPECT_EQ(Value(2), 0x80);
  Update(whole);
  EXPECT_EQ(Value(2), 0x21);
  std::vector<uint8_t> longFrame = FrameBytes(4, 901, {32, 9});
  // The first bytes are a valid command to RTU 4, so the length of 256 alone has to make the
  // update refuse it.
  longFrame.resize(256, 0);
  Update(longFrame);
  EXPECT_EQ(Value(4), 0x80);
  std::vector<uint8_t> noEnd(60, 0x40);  // no address byte with bit 0 set
  // The search for the end of the address must stop at the given length. There is no value to
  // compare here, a read past the end is what would fail.
  Update(noEnd);
}

TEST_F(StagingStatesTest, StatesMatchTheirPatternsInOrder) {
  WriteAlertAssist({"[Staging]", "ButtonColor29=_LTGRAY;_BLACK;off.bmp;0000", "ButtonColor27=_GREEN;_BLACK;green.bmp;1xxx",
                    "ButtonColor28=_RED;_BLACK;red.bmp;x1xx", "ButtonColor35=_YELLOW;_BLACK;yellow.bmp;xx1x"});
  LoadStagingStates();
  EXPECT_EQ(StagingStates[0].picture, "off.bmp");
  EXPECT_EQ(StagingStates[0].pattern, 0xF0);
  EXPECT_EQ(StagingStates[1].pattern, 0x01);
  EXPECT_EQ(StagingStates[3].picture, "yellow.bmp");
  // 3 has positions 0 and 1 on and fits both Green and Red, so the lower state wins. 17 (0x11)
  // says position 0 is on and off at once and fits none, though Green asks just for position 0 on.
  EXPECT_EQ(StagingStateOf(3, StagingStates), 1);
  EXPECT_EQ(StagingStateOf(17, StagingStates), -1);
  EXPECT_EQ(StagingStateOf(0, StagingStates), 0);
  EXPECT_EQ(StagingStateOf(0xF0, StagingStates), 0);
  EXPECT_EQ(StagingStateOf(0x12, StagingStates), 2);
  // A line without picture and pattern has to clear what the previous load left in the state.
  WriteAlertAssist({"[Staging]", "ButtonColor29=_LTGRAY"});
  LoadStagingStates();
  EXPECT_EQ(StagingStates[0].picture, "");
  EXPECT_EQ(StagingStates[0].pattern, 0);
}

TEST_F(StagingStatesTest, CommandsLeaveAsKind32ToOneRtuOrKind33To999) {
  ASSERT_EQ(SendStagingCommand(4, 0x11, nullptr), 1);
  RtuBitMap map{};
  RtuBitMapSet(map, 1);
  RtuBitMapSet(map, 9);
  ASSERT_EQ(SendStagingCommand(0, 0x21, &map), 1);
  ASSERT_EQ(Count(), 2u);
  EXPECT_EQ(Entry(0).destination, 4u);
  EXPECT_EQ(Info(0), (std::vector<uint8_t>{0x20, 0x11}));
  EXPECT_EQ(Entry(1).destination, 999u);
  const std::vector<uint8_t> info = Info(1);
  ASSERT_EQ(info.size(), 66u);
  EXPECT_EQ(info[0], 0x21);
  EXPECT_EQ(info[1], 0x21);
  // The map counts from the high bit: RTU 1 is bit 7 of its first byte and RTU 9 bit 7 of the
  // second. The two 0x21 before it are the kind (33) and the value, equal by chance.
  EXPECT_EQ(info[2], 0x80);
  EXPECT_EQ(info[3], 0x80);
}

TEST_F(StagingStatesTest, SetRtuStagingStateWritesOnlyAWholeRecord) {
  EXPECT_TRUE(SetRtuStagingState(3, 0x42));
  EXPECT_EQ(Value(3), 0x42);
  EXPECT_FALSE(SetRtuStagingState(kRtus + 5, 0x42));
  EXPECT_FALSE(SetRtuStagingState(0, 0x42));
}

}  // namespace
}  // namespace activation_test
