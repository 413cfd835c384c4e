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

TEST_F(LinkRecordsTest, UnitTypeLookupFollowsTheLinksOwnWrites) {
  ASSERT_EQ(FindRtuByUnitType("LN300"), 0u);
  RtuRecord own = Record(4);
  std::strcpy(own.unitType, "LN300");
  ASSERT_TRUE(WriteRtuChecked(4, own, "test"));
  EXPECT_EQ(FindRtuByUnitType("LN300"), 4u);
}

}  // namespace
}  // namespace link_test
