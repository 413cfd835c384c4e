#include "platform/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {

// More than the kernel hands out in one call, so the request is served in parts.
TEST(Random, FillsLargeBuffersToTheEnd) {
  std::vector<unsigned char> buf(40u << 20, 0);
  ASSERT_TRUE(platform::RandomBytes(buf.data(), buf.size()));
  auto tail = buf.end() - 4096;
  EXPECT_TRUE(std::any_of(tail, buf.end(), [](unsigned char b) { return b != 0; }));
  EXPECT_TRUE(platform::RandomBytes(nullptr, 0));
}

TEST(Random, SuccessiveValuesDiffer) {
  unsigned char a[32], b[32];
  ASSERT_TRUE(platform::RandomBytes(a, sizeof a));
  ASSERT_TRUE(platform::RandomBytes(b, sizeof b));
  EXPECT_FALSE(std::equal(a, a + sizeof a, b));
  std::set<uint32_t> values;
  for (int i = 0; i < 64; ++i) values.insert(platform::RandomU32());
  EXPECT_GT(values.size(), 60u);
}

}  // namespace
