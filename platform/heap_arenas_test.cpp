/*
 * Checks the clamp at and beyond both bounds, including 0 cores, without changing the test
 * process's own allocator.
 */
#include "platform/heap_arenas.h"

#include <gtest/gtest.h>

namespace {

TEST(HeapArenaLimit, OneACoreWithinItsBounds) {
  struct Case {
    uint32_t cores;
    int32_t limit;
  };
  const Case cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 3}, {8, 8}, {9, 8}, {64, 8}};
  for (const Case& c : cases) EXPECT_EQ(platform::HeapArenaLimit(c.cores), c.limit) << c.cores << " cores";
}

}  // namespace
