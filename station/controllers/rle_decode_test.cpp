/*
 * Checks the run-length decoder against small hand-made inputs: literals, escapes, runs, cut-off
 * sources and full destinations. Decode supplies a buffer filled with 0xAA and four bytes longer
 * than the limit, so that a write outside the permitted range shows.
 */
#include "station/controllers/rle_decode.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint8_t> Decode(const std::vector<uint8_t>& in, size_t start, size_t limit, size_t* written) {
  std::vector<uint8_t> out(limit + 4, 0xAA);  // guard bytes past the limit
  *written = RleDecode(in.data(), out.data(), start, in.size(), limit);
  return out;
}

TEST(RleDecode, LiteralsEscapesAndRuns) {
  struct Case {
    std::vector<uint8_t> in;
    size_t limit;
    std::vector<uint8_t> expected;
  };
  // Only a count of 0xFE means a literal, so 0xFF is an ordinary count and gives the longest run,
  // 255 copies.
  const Case cases[] = {
      {{0x41, 0xFE, 0x05, 0x42, 0xFE, 0xFE, 0x43}, 50, {0x41, 0x42, 0x42, 0x42, 0x42, 0x42, 0xFE, 0x43}},
      {{0xFE, 0x00, 0x42, 0x43}, 50, {0x43}},                 // a run of 0 gives nothing
      {{0xFE, 0xFF, 0x01}, 300, std::vector<uint8_t>(255, 0x01)},
      {{0x41, 0xFE}, 50, {0x41}},                              // cut escape
      {{0x41, 0xFE, 0x03}, 50, {0x41}},                        // cut run
      {{0x41, 0x42, 0x43}, 2, {0x41, 0x42}},                   // a literal past the limit ends it
      {{0xFE, 0x09, 0x07, 0x41}, 4, {0x07, 0x07, 0x07, 0x07}}, // copies past the limit dropped
      {{}, 10, {}},
  };
  for (const Case& c : cases) {
    size_t written = 0;
    const std::vector<uint8_t> out = Decode(c.in, 0, c.limit, &written);
    ASSERT_EQ(written, c.expected.size());
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + static_cast<long>(written)), c.expected);
    for (size_t i = c.limit; i < out.size(); ++i) EXPECT_EQ(out[i], 0xAA) << "wrote past the limit";
  }
}

TEST(RleDecode, WritesFromTheStartIndexAndNeverAtTheLimit) {
  size_t written = 0;
  // The run asks for 16 copies, but only indexes 3, 4 and 5 lie between start and limit, so three
  // are written and counted.
  const std::vector<uint8_t> out = Decode({0xFE, 0x10, 0x55}, 3, 6, &written);
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(out[2], 0xAA);
  EXPECT_EQ(out[3], 0x55);
  EXPECT_EQ(out[5], 0x55);
  EXPECT_EQ(out[6], 0xAA);
  uint8_t one = 0;
  // The length of 3 is never used, as the null check comes first.
  EXPECT_EQ(RleDecode(nullptr, &one, 0, 3, 1), 0u);
  const uint8_t src[] = {1};
  EXPECT_EQ(RleDecode(src, &one, 1, 1, 1), 0u);  // start at the limit
}

}  // namespace
