#include "station/link/status_family_table.h"

#include "station/link/link_test_station.h"

namespace link_test {
namespace {

class StatusFamilyTableTest : public LinkStation {
 protected:
  void TearDown() override {
    ResetStatusFamilyDecoders();
    LinkStation::TearDown();
  }
  static DecodedLinkFrame Reply(uint32_t source, uint8_t kind) {
    DecodedLinkFrame f{};
    char digits[4];
    std::snprintf(digits, sizeof digits, "%03u", source);
    std::memcpy(f.address + 10, digits, 3);
    f.info[0] = kind;
    f.infoLength = 1;
    return f;
  }
  void AwaitReply(uint8_t kind, uint32_t destination) {
    platform::CriticalSectionLock lock(QueueLock);
    OutgoingQueueEntry& e = OutgoingQueue.entries[0];
    std::memset(&e, 0, sizeof e);
    std::snprintf(reinterpret_cast<char*>(e.address + 3), 4, "%03u", destination);
    e.kind = kind;
    e.state = QueueEntryState::kAwaitingReply;
    OutgoingQueue.count = 1;
  }
  static inline int registered_ = 0;
};

TEST_F(StatusFamilyTableTest, RegisteredEntriesReplaceTheStandInsAndNullOnesKeepThem) {
  DecodedLinkFrame f = Reply(5, 13);
  FamilyDecoders().sirenStatusReply(nullptr, &f, 5, 1, nullptr);
  EXPECT_EQ(Calls("DecodeSirenStatusReply"), std::vector<std::string>{"DecodeSirenStatusReply(5, kind 13)"});
  StatusFamilyDecoders mine;
  mine.sirenStatusReply = [](HWND, DecodedLinkFrame*, uint32_t, uint8_t, RtuRecord*) { ++registered_; };
  RegisterStatusFamilyDecoders(mine);
  FamilyDecoders().sirenStatusReply(nullptr, &f, 5, 1, nullptr);
  FamilyDecoders().satelliteTerminalStatus(f.info, 1, 5, nullptr);  // left null: still the stand-in
  EXPECT_EQ(registered_, 1);
  ForgetCalls();
  ResetStatusFamilyDecoders();
  FamilyDecoders().sirenStatusReply(nullptr, &f, 5, 1, nullptr);
  EXPECT_EQ(registered_, 1);
  EXPECT_EQ(Calls("DecodeSirenStatusReply").size(), 1u);
}

TEST_F(StatusFamilyTableTest, StandInsCompleteOnlyTheRequestTheirReplyAnswers) {
  struct Case {
    uint8_t replyKind;
    uint8_t headKind;
    uint32_t headRtu;
    bool completes;
  } cases[] = {{22, 5, 12, true}, {22, 6, 12, false}, {22, 5, 13, false}, {23, 6, 12, true},
               {23, 12, 12, false}, {11, 12, 12, true}, {11, 1, 13, false}, {18, 5, 12, true},
               {18, 6, 12, false}, {18, 5, 13, false}, {20, 6, 12, true},  {20, 5, 12, false},
               {33, 6, 12, true},  {33, 6, 13, false}};
  for (const Case& c : cases) {
    AwaitReply(c.headKind, c.headRtu);
    DecodedLinkFrame f = Reply(12, c.replyKind);
    if (c.replyKind == 22) FamilyDecoders().satelliteTerminalIdentify(&f, 2);
    if (c.replyKind == 23) FamilyDecoders().satelliteTerminalConfig(&f, 2);
    if (c.replyKind == 11) FamilyDecoders().baseClock(&f, 12, 1, nullptr);
    if (c.replyKind == 18) FamilyDecoders().parameterReport(&f, 1);
    if (c.replyKind == 20 || c.replyKind == 33) FamilyDecoders().controllerConfig(&f, 1, c.replyKind == 33 ? 1 : 0);
    EXPECT_EQ(Count(), c.completes ? 0u : 1u) << int(c.replyKind) << " " << int(c.headKind);
  }
}

}  // namespace
}  // namespace link_test
