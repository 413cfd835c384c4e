/*
 * Checks what a sent frame or a direct store leaves behind, from three sides: the operator's
 * lines, the image in memory and the bytes of the file on disk. Most tests either queue a command
 * and let Run pass the time in which it goes out, or call StoreLastActivation directly, which
 * needs no running time. The image and the file are compared separately because they may differ
 * while a write batch is open or after a failed write. The station's settings are globals, so a
 * test changes them before the store that depends on them.
 */
#include "station/link/command_log.h"

#include <gtest/gtest.h>

#include "station/link/link_test_station.h"

namespace link_test {
namespace {

class CommandLogTest : public LinkStation {
 protected:
  void SetUp() override {
    LinkStation::SetUp();
    StartTimers();
    // Index 4 is the name of function 5. The burst test expects only "Alert" from it, without the
    // number before it and the part after the hyphen.
    platform::CopyU16(base_->functionNames[4], sizeof base_->functionNames[4], u"05 Alert-Wail");
  }
  std::string FileBytes() {
    std::string bytes;
    platform::ReadWholeFile(data_.File("lastactivation.dat"), bytes);
    return bytes;
  }
  // Numbers start at 1: RTU 1 is the first flag byte, and 0 would read the byte before the flags.
  static uint8_t NewFlag(uint32_t rtu) { return LastActivationImage[kLastActivationNewFlags + rtu - 1]; }
  // The code the file holds for the RTU; -1 while there is no whole file.
  int FileCode(uint32_t rtu) {
    const std::string bytes = FileBytes();
    // The cast matters where char is signed: a stored 255 would otherwise come back as -1 and look
    // like a missing file.
    return bytes.size() == kLastActivationFileSize ? static_cast<uint8_t>(bytes[kLastActivationCodes + rtu - 1]) : -1;
  }
  static std::string ImageBytes() { return std::string(reinterpret_cast<const char*>(LastActivationImage), kLastActivationFileSize); }
};

TEST_F(CommandLogTest, ZoneActivationBurstMarksItsMembers) {
  SetZone(3, {2, 4, 6});
  StoreLastActivation(9, 7, nullptr);  // an earlier activation, long ago
  ASSERT_EQ(NewFlag(9), 1);
  // The pause separates the two stores; without it RTU 9 could still count as part of the same
  // burst.
  clock_.AdvanceSeconds(60);
  // 303 is the group base 300 plus zone 3. Function 5 is stored as code 4, one lower.
  ASSERT_EQ(SendActivation(5, 303, 1, 0), 1);
  Run(10000);
  ASSERT_EQ(SentLines().size(), 3u);
  EXPECT_EQ(SentLines()[0], u"Alert Z03 Sent");
  for (uint32_t rtu : {2u, 4u, 6u}) {
    EXPECT_EQ(LastActivatedCode(rtu), 4) << rtu;
    EXPECT_EQ(NewFlag(rtu), 1) << rtu;
  }
  EXPECT_EQ(LastActivatedCode(9), 7);
  EXPECT_EQ(NewFlag(9), 0);  // cleared by the first store of the new burst
  EXPECT_EQ(LastActivationImage[kLastActivationLastCode], 4);
  const std::string file = FileBytes();
  ASSERT_EQ(file.size(), kLastActivationFileSize);
  EXPECT_EQ(static_cast<uint8_t>(file[kLastActivationCodes + 3]), 4);
  // Masked, since other change bits may be set in the same word.
  EXPECT_EQ(ClientChangeWord[0].load() & kChangedLastActivation, kChangedLastActivation);
}

TEST_F(CommandLogTest, SpecialCodesAreStoredInTheRtusConvention) {
  StoreLastActivation(300, 254, nullptr);  // Master Reset
  // 254 and 255 change places on the way into the image: 254 sent to 300 (all RTUs) is stored as
  // 255, and 255 sent to RTU 5 as 254.
  for (uint32_t rtu = 1; rtu <= kRtus; ++rtu) EXPECT_EQ(LastActivatedCode(rtu), 255) << rtu;
  StoreLastActivation(5, 255, nullptr);  // Quiet Test
  EXPECT_EQ(LastActivatedCode(5), 254);
  const std::string before = FileBytes();
  StoreLastActivation(5, 253, nullptr);  // Cancel: nothing
  StoreLastActivation(5, 230, nullptr);
  EXPECT_EQ(LastActivatedCode(5), 254);
  // Comparing the whole file also covers the last-code byte, which a stored 253 or 230 would have
  // changed even if RTU 5 kept its code.
  EXPECT_EQ(FileBytes(), before);
  RtuBitMap map{};
  RtuBitMapSet(map, 3);
  RtuBitMapSet(map, kRtus + 1);  // beyond RtuCount: ignored
  // The RTUs come from the map here, so RTU 3 gets code 9 although the destination is 999.
  StoreLastActivation(999, 9, &map);
  EXPECT_EQ(LastActivatedCode(3), 9);
  EXPECT_EQ(LastActivatedCode(kRtus + 1), 0);
}

TEST_F(CommandLogTest, PaArmToAZoneMarksItsMembers) {
  SetZone(2, {7, 8});
  MakeSyntheticRtu(302);
  const uint8_t pa[] = {4};
  ASSERT_EQ(QueueLinkFrame(pa, 1, 1, 0, 302, 0, 0, nullptr), 1);
  Run(25);
  // The arm is recorded as 245, not as the payload's 4, and only for zone 2's members (302 = 300 +
  // 2); RTU 6 stays at 0.
  EXPECT_EQ(LastActivatedCode(7), 245);
  EXPECT_EQ(LastActivatedCode(8), 245);
  EXPECT_EQ(LastActivatedCode(6), 0);
  EXPECT_EQ(SentLines().back(), u"PA Arm Sent");
}

TEST_F(CommandLogTest, CommandTextsNameTheCommandAndItsDestination) {
  ASSERT_EQ(PollRtu(300, nullptr, 0), 1);
  ASSERT_EQ(PollRtu(7, nullptr, 0), 1);
  ASSERT_EQ(SendActivation(253, 300, 0, 0), 1);
  ASSERT_EQ(SendActivation(254, 4, 0, 1), 1);
  ASSERT_EQ(SendClearCounters(5), 1);
  Run(60000);
  std::vector<std::u16string> lines = SentLines();
  // unique drops only neighbouring equal lines, which is enough as long as a poll's retries follow
  // one another.
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());  // the poll's retries
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], u"Poll Request All Sent");
  EXPECT_EQ(lines[1], u"Poll Request 7 Sent");
  EXPECT_EQ(lines[2], u"Cancel All Sent");
  EXPECT_EQ(lines[3], u"Master Reset 4 Sent");
  EXPECT_EQ(lines[4], u"Clear Counters Sent");
  EXPECT_EQ(LastActivatedCode(4), 255);
  EXPECT_EQ(LastActivatedCode(7), 0);  // Cancel stores nothing
}

TEST_F(CommandLogTest, ProgressListsOfOpenWindowsGetTheLine) {
  OpenWindow(LinkWindow::kHotKeys, nullptr);
  ASSERT_EQ(SendClearCounters(5), 1);
  Run(25);
  // The whole list is compared, so a second line or one for another window fails too.
  EXPECT_EQ(Calls("Progress"), std::vector<std::string>{"Progress(HotKeys, Clear Counters Sent)"});
}

TEST_F(CommandLogTest, ExtendedRangeNumbersAreRtusAboveTheOldGroups) {
  RtuCount = 512;
  // With the base at 800, 305 is an RTU of its own and 803 is zone 3; with 300, 305 would be zone
  // 5.
  GroupAddressBase = 800;
  SetZone(3, {10, 11});
  StoreLastActivation(305, 12, nullptr);
  EXPECT_EQ(LastActivatedCode(305), 12);
  StoreLastActivation(803, 13, nullptr);
  EXPECT_EQ(LastActivatedCode(10), 13);
  EXPECT_EQ(LastActivatedCode(11), 13);
  EXPECT_EQ(LastActivatedCode(305), 12);
}

TEST_F(CommandLogTest, UnwritableFileKeepsTheImageAndLogs) {
  DataFolder = data_.File("missing-folder");
  StoreLastActivation(5, 3, nullptr);
  EXPECT_EQ(LastActivatedCode(5), 3);
  EXPECT_NE(ErrorLog().find("File error"), std::string::npos);
  // Restored before the fixture is torn down, as the folder is a global.
  DataFolder = data_.path();
}

TEST_F(CommandLogTest, StoresOfABatchReachTheFileOnceWhenItEnds) {
  StoreLastActivation(5, 3, nullptr);  // outside a batch: saved at once
  EXPECT_EQ(FileCode(5), 3);
  {
    const LastActivationWriteBatch batch;
    StoreLastActivation(5, 4, nullptr);
    StoreLastActivation(5, 6, nullptr);
    {
      const LastActivationWriteBatch inner;
      StoreLastActivation(7, 9, nullptr);
    }  // only the outermost batch writes
    EXPECT_EQ(LastActivatedCode(5), 6);  // the station's readers see each store at once
    // Here the image holds 6 for RTU 5 and 9 for RTU 7, while the file still has the 3 saved
    // before the batch and nothing for RTU 7.
    EXPECT_EQ(FileCode(5), 3);
    EXPECT_EQ(FileCode(7), 0);
  }
  EXPECT_EQ(FileCode(5), 6);
  EXPECT_EQ(FileCode(7), 9);
  EXPECT_EQ(FileBytes(), ImageBytes());
}

TEST_F(CommandLogTest, AStoreNotYetSavedIsWrittenByTheFlushAndKeptUntilAWriteSucceeds) {
  {
    const LastActivationWriteBatch batch;
    StoreLastActivation(5, 3, nullptr);
    // No store has been saved in this test yet, so there is no file to read.
    EXPECT_EQ(FileCode(5), -1);
    // The flush writes at once, even with a batch open.
    EXPECT_TRUE(FlushLastActivation());  // what the shutdown does with a store not yet saved
    EXPECT_EQ(FileCode(5), 3);
  }
  // A write that fails keeps the store unsaved: a later batch without a
  // store does not write, the next flush does.
  DataFolder = data_.File("missing-folder");
  {
    const LastActivationWriteBatch batch;
    StoreLastActivation(5, 4, nullptr);
  }
  EXPECT_NE(ErrorLog().find("File error"), std::string::npos);
  // The folder is good again before the empty batch, so the file stays at 3 because that batch
  // does not write, not because it cannot.
  DataFolder = data_.path();
  { const LastActivationWriteBatch nothingStored; }
  EXPECT_EQ(FileCode(5), 3);
  EXPECT_EQ(LastActivatedCode(5), 4);
  EXPECT_TRUE(FlushLastActivation());
  EXPECT_EQ(FileCode(5), 4);
  EXPECT_EQ(FileBytes(), ImageBytes());
}

TEST_F(CommandLogTest, ImageIsLoadedFromTheFileKeepingItsReservedBytes) {
  std::string file(kLastActivationFileSize, '\0');
  file[10] = 'r';
  // Offset 1 is RTU 2, which the load must show as 42.
  file[kLastActivationCodes + 1] = 42;
  file[kLastActivationLastCode + 1] = 0x77;  // the reserved byte after the last code
  ASSERT_TRUE(platform::WriteFileAtomic(data_.File("lastactivation.dat"), file));
  ASSERT_TRUE(LoadLastActivationImage());
  EXPECT_EQ(LastActivatedCode(2), 42);
  // Storing for another RTU rewrites the file from the image, so byte 10 survives only if the load
  // kept it.
  StoreLastActivation(3, 5, nullptr);
  const std::string written = FileBytes();
  EXPECT_EQ(written[10], 'r');
  EXPECT_EQ(written[kLastActivationLastCode + 1], 0);  // written as 0, whatever was read
}

}  // namespace
}  // namespace link_test
