/*
 * Checks the activation record's list and name helpers, the reading and writing of hotkey.dat and
 * templates.dat, and the kept record buffers. The plain tests fill a record with a known byte
 * pattern and look at what the helpers make of it. The file tests share a fixture that points the
 * global DataFolder at a temporary folder, so each of them begins with no data files and a cleared
 * hot-key table.
 */
#include "station/activation/activation_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/files.h"
#include "station/core/station_globals.h"
#include "tests/support/temp_folder.h"

namespace {

// HotKeyTable and DataFolder are globals that outlive a test, so both are reset around each one;
// otherwise hot keys set by one test would show up in the next.
class ActivationRecordFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    DataFolder = data_.path();
    FreeHotKeyTable();
  }
  void TearDown() override {
    FreeHotKeyTable();
    DataFolder.clear();
  }
  static std::unique_ptr<ActivationRecord> Named(std::u16string_view name) {
    auto rec = std::make_unique<ActivationRecord>();
    std::memset(rec.get(), 0, sizeof *rec);
    SetActivationName(*rec, name);
    rec->recordSize = kActivationRecordSize;
    return rec;
  }
  testing_support::TempFolder data_;
};

TEST(ActivationRecordLists, ReadersStopAtTheBlockEndAndWritersKeepTheTerminator) {
  auto rec = std::make_unique<ActivationRecord>();
  // With no zero in either list, the counts can only come from the limit of 255 entries; a reader
  // that relied on the terminator would run past the block.
  std::memset(rec.get(), 0xFF, sizeof *rec);  // no terminator anywhere
  EXPECT_EQ(CountDestinations(*rec), 255u);
  EXPECT_EQ(CountRecipients(*rec), 255u);
  EXPECT_FALSE(AddDestination(*rec, kDestinationRtu, 1));
  SealActivationRecord(*rec);
  EXPECT_EQ(rec->destinations[255].kind, 0u);
  EXPECT_EQ(rec->recipients[255].name[0], '\0');
  // The name field has 256 units and sealing ends it in the last one, which leaves 255 characters.
  EXPECT_EQ(ActivationName(*rec).size(), 255u);

  std::memset(rec.get(), 0, sizeof *rec);
  for (uint32_t i = 0; i < 255; ++i) ASSERT_TRUE(AddDestination(*rec, kDestinationRtu, i + 1));
  EXPECT_FALSE(AddDestination(*rec, kDestinationRtu, 256));
  EXPECT_EQ(rec->destinations[255].kind, 0u);
}

TEST(ActivationRecordLists, NamesAreCutAtTwoHundredFiftyFiveCharacters) {
  auto rec = std::make_unique<ActivationRecord>();
  std::memset(rec.get(), 0, sizeof *rec);
  SetActivationName(*rec, std::u16string(300, u'x'));
  EXPECT_EQ(ActivationName(*rec), std::u16string(255, u'x'));
  SetActivationName(*rec, u"Fire");
  EXPECT_EQ(ActivationName(*rec), u"Fire");
  // The new name takes units 0 to 3 and its terminator unit 4, so unit 5 would still hold an x if
  // only the new text were written.
  EXPECT_EQ(rec->name[5], u'\0');  // the longer name left nothing behind
}

TEST_F(ActivationRecordFiles, HotKeyTableRoundTripsThroughHotkeyDat) {
  SetActivationName(HotKeyTable[0], u"Tornado");
  HotKeyTable[49].function = 53;
  // Writing seals the table first, so this entry comes back with kind 0.
  HotKeyTable[49].destinations[255] = {kDestinationRtu, 9};  // not a list entry
  ASSERT_TRUE(WriteHotKeyTable());
  EXPECT_EQ(platform::FileSize(data_.File("hotkey.dat")), int64_t{kHotKeyFileSize});
  FreeHotKeyTable();
  ASSERT_TRUE(LoadHotKeyTable());
  EXPECT_EQ(ActivationName(HotKeyTable[0]), u"Tornado");
  EXPECT_EQ(HotKeyTable[49].function, 53);
  EXPECT_EQ(HotKeyTable[49].destinations[255].kind, 0u);
}

TEST_F(ActivationRecordFiles, AShortHotkeyFileLeavesTheOtherHotKeysEmpty) {
  EXPECT_FALSE(LoadHotKeyTable());  // no file
  auto rec = Named(u"One");
  std::string bytes(reinterpret_cast<const char*>(rec.get()), sizeof *rec);
  bytes += std::string(1000, 'x');  // a partial second record
  ASSERT_TRUE(platform::WriteFileAtomic(data_.File("HotKey.DAT"), bytes));  // found without regard to case
  ASSERT_TRUE(LoadHotKeyTable());
  EXPECT_EQ(ActivationName(HotKeyTable[0]), u"One");
  EXPECT_EQ(HotKeyTable[1].name[0], u'\0');
  EXPECT_EQ(HotKeyTable[1].recipients[0].name[0], '\0');
}

TEST_F(ActivationRecordFiles, TemplatesAreReadByWholeRecordsAndAppendedInPlace) {
  EXPECT_EQ(CountTemplates(), 0u);
  auto first = Named(u"Fire");
  first->number = 1;
  std::string bytes(reinterpret_cast<const char*>(first.get()), sizeof *first);
  bytes.resize(100000, '\x7f');  // 25,632 bytes of a broken second record
  ASSERT_TRUE(platform::WriteFileAtomic(data_.File("templates.dat"), bytes));
  // 100,000 / 74,368 gives one whole record.
  EXPECT_EQ(CountTemplates(), 1u);
  auto out = std::make_unique<ActivationRecord>();
  ASSERT_TRUE(ReadTemplate(0, *out));
  EXPECT_EQ(ActivationName(*out), u"Fire");
  EXPECT_FALSE(ReadTemplate(1, *out));

  auto second = Named(u"Flood");
  second->number = 2;
  // The new record has to start at byte 74,368, over the broken bytes. Added at byte 100,000 it
  // would be out of step with the record size, and index 1 would read a mixture.
  ASSERT_TRUE(AppendTemplate(*second));  // replaces the broken tail
  EXPECT_EQ(CountTemplates(), 2u);
  ASSERT_TRUE(ReadTemplate(1, *out));
  EXPECT_EQ(out->number, 2);

  SetActivationName(*second, u"Flash flood");
  ASSERT_TRUE(WriteTemplate(1, *second));
  EXPECT_FALSE(WriteTemplate(2, *second));  // no growth through a rewrite
  ASSERT_TRUE(ReadTemplate(1, *out));
  EXPECT_EQ(ActivationName(*out), u"Flash flood");
  EXPECT_EQ(CountTemplates(), 2u);
}

// Three records live at once because a thread keeps two buffers, so the third must get one of its
// own. The later rounds matter most, as they can be given buffers that the round before left
// filled with other bytes.
TEST(KeptActivationRecord, EveryUseStartsZeroedOrAsTheCopyAndNestedUsesAreApart) {
  auto source = std::make_unique<ActivationRecord>();
  std::memset(source.get(), 0x5A, sizeof(ActivationRecord));
  const auto zeroed = std::make_unique<ActivationRecord>();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const KeptActivationRecord a;
    EXPECT_EQ(std::memcmp(a.get(), zeroed.get(), sizeof(ActivationRecord)), 0);
    const KeptActivationRecord b(*source);
    EXPECT_EQ(std::memcmp(b.get(), source.get(), sizeof(ActivationRecord)), 0);
    const KeptActivationRecord c;
    EXPECT_EQ(std::memcmp(c.get(), zeroed.get(), sizeof(ActivationRecord)), 0);
    EXPECT_NE(a.get(), b.get());
    EXPECT_NE(b.get(), c.get());
    EXPECT_NE(a.get(), c.get());
    // What a use leaves behind is not seen by the next.
    std::memset(a.get(), 0x11, sizeof(ActivationRecord));
    std::memset(c.get(), 0x22, sizeof(ActivationRecord));
  }
}

}  // namespace
