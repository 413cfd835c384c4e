#include "station/link/link_records.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "station/link/link_test_station.h"

namespace link_test {
namespace {

class LinkRecordsTest : public LinkStation {};

// Another writer changes a unit type in rtu.dat (a configuration window), then
// the link writes a record of its own: the unit-type lookup must see both.
TEST_F(LinkRecordsTest, UnitTypeLookupSeesAnotherWritersChangeAfterALinkWrite) {
  ASSERT_EQ(FindRtuByUnitType("KTW-5000"), 1u);  // the cache is read
  const std::string path = data_.File("rtu.dat");
  const auto readAt = std::filesystem::last_write_time(path);
  EditRecord(2, [](RtuRecord& r) { std::strcpy(r.unitType, "BASE-123"); });
  std::filesystem::last_write_time(path, readAt + std::chrono::seconds(1));  // written after the cache was read
  RtuRecord own = Record(3);
  own.commState = 1;
  ASSERT_TRUE(WriteRtuChecked(3, own, "test"));
  EXPECT_EQ(FindRtuByUnitType("BASE-123"), 2u);
}

// The cache holds while rtu.dat's size and modification time stay, and goes
// with a change of either (the time within a second, too).
TEST_F(LinkRecordsTest, UnitTypeLookupIsReadAgainWhenTheSizeOrTimeChanges) {
  ASSERT_EQ(FindRtuByUnitType("KTW-5000"), 1u);
  const std::string path = data_.File("rtu.dat");
  const auto readAt = std::filesystem::last_write_time(path);
  EditRecord(2, [](RtuRecord& r) { std::strcpy(r.unitType, "BASE-321"); });
  std::filesystem::last_write_time(path, readAt);
  EXPECT_EQ(FindRtuByUnitType("BASE-321"), 0u);  // the same stamp: the cache answers
  std::filesystem::last_write_time(path, readAt + std::chrono::microseconds(1));
  EXPECT_EQ(FindRtuByUnitType("BASE-321"), 2u);
  std::filesystem::resize_file(path, std::filesystem::file_size(path) + kRtuRecordSize);
  std::filesystem::last_write_time(path, readAt + std::chrono::microseconds(1));
  EditRecord(2, [](RtuRecord& r) { std::strcpy(r.unitType, "BASE-322"); });
  std::filesystem::last_write_time(path, readAt + std::chrono::microseconds(1));
  EXPECT_EQ(FindRtuByUnitType("BASE-322"), 2u);  // the same time, another size
}

TEST_F(LinkRecordsTest, UnitTypeLookupFollowsTheLinksOwnWrites) {
  ASSERT_EQ(FindRtuByUnitType("LN300"), 0u);
  RtuRecord own = Record(4);
  std::strcpy(own.unitType, "LN300");
  ASSERT_TRUE(WriteRtuChecked(4, own, "test"));
  EXPECT_EQ(FindRtuByUnitType("LN300"), 4u);
}

}  // namespace
}  // namespace link_test
