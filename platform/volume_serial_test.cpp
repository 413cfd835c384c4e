/*
 * Compares the serial number with a direct statvfs call on the same temporary folder, since the
 * value differs between machines, and checks that a missing path gives 0.
 */
#include "platform/volume_serial.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include "tests/support/temp_folder.h"

namespace {

TEST(VolumeSerialTest, IsTheLowHalfOfTheFileSystemId) {
  testing_support::TempFolder folder;
  struct statvfs info {};
  ASSERT_EQ(::statvfs(folder.path().c_str(), &info), 0);
  EXPECT_EQ(platform::VolumeSerialNumber(folder.path()), static_cast<uint32_t>(info.f_fsid & 0xFFFFFFFFu));
}

TEST(VolumeSerialTest, IsZeroForAPathThatDoesNotExist) {
  EXPECT_EQ(platform::VolumeSerialNumber("/no/such/folder/anywhere"), 0u);
}

}  // namespace
