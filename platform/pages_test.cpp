#include "platform/pages.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct Row {
  uint8_t bytes[1000];
};

TEST(ZeroedTable, IsZeroedAlignedAndEndsAtAGuardPage) {
  Row (&rows)[7] = platform::ZeroedTable<Row[7]>();
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&rows[0]) % 64, 0u);
  for (const Row& r : rows) {
    for (uint8_t b : r.bytes) ASSERT_EQ(b, 0);
  }
  rows[6].bytes[999] = 1;  // the last byte is the table's own
  EXPECT_EQ(rows[6].bytes[999], 1);
  // Past the end (and past the alignment gap) lies the guard page.
  volatile uint8_t* past = reinterpret_cast<uint8_t*>(&rows[7]) + 64;
  EXPECT_DEATH(*past = 1, "");
}

}  // namespace
