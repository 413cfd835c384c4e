#include "platform/heap_arenas.h"

#include <gtest/gtest.h>

namespace {

TEST(HeapArenaLimit, TwoACoreWithinItsBounds) {
  struct Case {
    uint32_t cores;
    int32_t limit;
  };
  const Case cases[] = {{0, 4}, {1, 4}, {2, 4}, {3, 6}, {8, 16}, {64, 128}, {512, 1024}, {4096, 1024}};
  for (const Case& c : cases) EXPECT_EQ(platform::HeapArenaLimit(c.cores), c.limit) << c.cores << " cores";
}

}  // namespace
