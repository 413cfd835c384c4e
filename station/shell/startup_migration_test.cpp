#include "station/shell/startup_migration_stand_in.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/stand_in_journal.h"
#include "station/shell/default_files.h"
#include "station/shell/shell_test_station.h"
#include "tests/support/fake_clock.h"

namespace {

// The start-up's rtu.dat step: created from rtu.dfl when missing, then
// brought to the RTU count; records of an older size are left for their
// conversion.
TEST(ConvertRtuFileTest, EndsByBringingRtuDatToTheRtuCount) {
  struct Case {
    int64_t before;  // bytes of rtu.dat, -1 for none
    uint32_t rtuCount;
    int64_t after;
    std::vector<std::string> pushes;
  };
  const int64_t record = kRtuRecordSize;
  const Case cases[] = {
      {-1, 12, 12 * record, {}},  // rtu.dfl's 10 records, then 2 more
      {12 * record, 10, 10 * record, {"NotifyRestClient(type 10, number 12)", "QueueCloudPush(type 10, number 12)"}},
      {10 * 25000, 10, 10 * 25000, {}},  // an older record size: not resized
  };
  testing_support::FakeClock clock;
  for (const Case& c : cases) {
    shell_testing::TempShellStation station;
    const std::string rtuFile = platform::JoinPath(DataFolder, "rtu.dat");
    if (c.before >= 0) {
      ASSERT_TRUE(platform::WriteFileAtomic(rtuFile, DefaultRtuFileContents() + DefaultRtuFileContents()));
      ASSERT_TRUE(platform::CutFile(rtuFile, c.before));
    }
    RtuCount = c.rtuCount;
    TakeStandInCalls();
    EXPECT_EQ(ConvertRtuFile(nullptr), 1);
    std::vector<std::string> calls = TakeStandInCalls();
    std::erase(calls, "ConvertRtuFile");
    EXPECT_EQ(platform::FileSize(rtuFile), c.after) << c.before;
    EXPECT_EQ(calls, c.pushes) << c.before;
    EXPECT_EQ(platform::FileExists(platform::JoinPath(DataFolder, "rtu1.dat")), c.after % record == 0) << c.before;
  }
  RtuCount = 0;
}

}  // namespace
