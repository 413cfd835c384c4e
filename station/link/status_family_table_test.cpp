/*
 * Calls the table's entries directly with hand-built reply frames and checks the error log, a call
 * counter and the outgoing queue. The table and its log flags outlive a single test, so each test
 * resets them before it starts and TearDown resets them again, which keeps a registered decoder
 * from reaching later tests.
 */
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
  // Fills in just the source digits, the kind and a length of 1; the rest of the frame is zero.
  static DecodedLinkFrame Reply(uint32_t source, uint8_t kind) {
    DecodedLinkFrame f{};
    char digits[4];
    std::snprintf(digits, sizeof digits, "%03u", source);
    // Copies the three digits without their terminator: source 5 puts "005" at address bytes 10 to
    // 12.
    std::memcpy(f.address + 10, digits, 3);
    f.info[0] = kind;
    f.infoLength = 1;
    return f;
  }
  // Overwrites queue entry 0 and sets the count to 1, whatever was queued before, under the
  // queue's lock.
  void AwaitReply(uint8_t kind, uint32_t destination) {
    platform::CriticalSectionLock lock(QueueLock);
    OutgoingQueueEntry& e = OutgoingQueue.entries[0];
    std::memset(&e, 0, sizeof e);
    // The size of 4 covers three digits and the terminator: destination 12 gives "012" at address
    // bytes 3 to 5 and a zero at byte 6.
    std::snprintf(reinterpret_cast<char*>(e.address + 3), 4, "%03u", destination);
    e.kind = kind;
    e.state = QueueEntryState::kAwaitingReply;
    OutgoingQueue.count = 1;
  }
  // Static, because a lambda has to be captureless to convert to a plain function pointer and so
  // cannot reach a member of the test object.
  static inline int registered_ = 0;
};

// Searches again one character after each hit, so overlapping hits count too: "aa" occurs twice in
// "aaa".
size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(StatusFamilyTableTest, AnUnregisteredFamilyIsLoggedOnceAndItsRepliesAreDropped) {
  ResetStatusFamilyDecoders();
  DecodedLinkFrame f = Reply(5, 13);
  FamilyDecoders().sirenStatusReply(nullptr, &f, 5, 1, nullptr);
  FamilyDecoders().sirenStatusReply(nullptr, &f, 5, 1, nullptr);
  // A second entry still logs after the first has gone quiet, which shows that the flag is kept
  // per entry.
  FamilyDecoders().orvalentConfig(&f, 1, 5);
  EXPECT_TRUE(Calls("DecodeSirenStatusReply").empty());
  const std::string log = ErrorLog();
  EXPECT_EQ(Occurrences(log, "No status family decoder registered for sirenStatusReply"), 1u);
  EXPECT_EQ(Occurrences(log, "No status family decoder registered for orvalentConfig"), 1u);
}

TEST_F(StatusFamilyTableTest, RegisteredEntriesReplaceTheEmptyOnesAndNullOnesKeepThem) {
  ResetStatusFamilyDecoders();
  DecodedLinkFrame f = Reply(5, 13);
  // Its other fields stay null, so registering it replaces a single entry.
  StatusFamilyDecoders mine;
  mine.sirenStatusReply = [](HWND, DecodedLinkFrame*, uint32_t, uint8_t, RtuRecord*) { ++registered_; };
  RegisterStatusFamilyDecoders(mine);
  FamilyDecoders().sirenStatusReply(nullptr, &f, 5, 1, nullptr);
  FamilyDecoders().satelliteTerminalStatus(f.info, 1, 5, nullptr);  // left null: still not registered
  EXPECT_EQ(registered_, 1);
  EXPECT_EQ(Occurrences(ErrorLog(), "registered for satelliteTerminalStatus"), 1u);
  EXPECT_EQ(Occurrences(ErrorLog(), "registered for sirenStatusReply"), 0u);
  ResetStatusFamilyDecoders();
  FamilyDecoders().sirenStatusReply(nullptr, &f, 5, 1, nullptr);
  // Still 1: the reset removed the lambda, and the call went to the logging drop instead.
  EXPECT_EQ(registered_, 1);
  EXPECT_EQ(Occurrences(ErrorLog(), "registered for sirenStatusReply"), 1u);
}

TEST_F(StatusFamilyTableTest, AnUnregisteredReplyCompletesNoRequest) {
  ResetStatusFamilyDecoders();
  for (uint8_t kind : {22, 23, 11, 18, 20, 33, 16}) {
    // Picks the kind of the waiting request for each reply: 6 for replies 16, 20, 23 and 33, 12
    // for reply 11, and 5 for 18 and 22. Its destination 12 equals the reply's source.
    AwaitReply(kind == 23 || kind == 20 || kind == 33 || kind == 16 ? 6 : kind == 11 ? 12 : 5, 12);
    DecodedLinkFrame f = Reply(12, kind);
    if (kind == 22) FamilyDecoders().satelliteTerminalIdentify(&f, 2);
    if (kind == 23) FamilyDecoders().satelliteTerminalConfig(&f, 2);
    if (kind == 11) FamilyDecoders().baseClock(&f, 12, 1, nullptr);
    if (kind == 18) FamilyDecoders().parameterReport(&f, 1);
    if (kind == 20 || kind == 33) FamilyDecoders().controllerConfig(&f, 1, kind == 33 ? 1 : 0);
    if (kind == 16) FamilyDecoders().orvalentConfig(&f, 1, 12);
    // The waiting entry is still queued after the drop.
    EXPECT_EQ(Count(), 1u) << int(kind);
  }
}

}  // namespace
}  // namespace link_test
