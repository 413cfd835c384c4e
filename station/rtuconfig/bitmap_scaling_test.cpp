/*
 * Tests the bitmap scaling on small buffers whose results can be worked out by hand. Grey builds a
 * source from a function of x and y, adding the channel number 0, 1 or 2 to each byte so that a
 * mix-up of channels shows, and At reads one byte back through the stride. The cases check the
 * stride and size limits first, then the header, then the averaging for smaller, equal and larger
 * targets, and last the refusals.
 */
#include "station/rtuconfig/bitmap_scaling.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A buffer whose pixel (x, y) has all three bytes value(x, y).
template <typename Value>
PixelBuffer Grey(uint32_t w, uint32_t h, Value value) {
  PixelBuffer b;
  EXPECT_TRUE(InitPixelBuffer(w, h, &b));
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) b.pixels[y * b.stride + x * 3 + c] = static_cast<uint8_t>(value(x, y) + c);
    }
  }
  return b;
}

uint8_t At(const PixelBuffer& b, uint32_t x, uint32_t y, int c = 0) { return b.pixels[y * b.stride + x * 3 + c]; }

TEST(BitmapScalingTest, StrideIsWidthTimesThreeRoundedUpToFour) {
  // Width 2 gives 3 x 3 = 9, rounded down to 8; width 4 gives 5 x 3 = 15, rounded down to 12,
  // which its pixels fill without padding.
  const struct { uint32_t width, stride; } cases[] = {{1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {6, 20}, {960, 2880}};
  for (const auto& c : cases) {
    PixelBuffer b;
    ASSERT_TRUE(InitPixelBuffer(c.width, 2, &b));
    EXPECT_EQ(b.stride, c.stride) << c.width;
    EXPECT_EQ(b.width, c.width);
    EXPECT_EQ(b.height, 2);
  }
}

TEST(BitmapScalingTest, SizesTheSixteenBitFieldsCannotHoldAreRefused) {
  PixelBuffer b;
  EXPECT_TRUE(InitPixelBuffer(21844, 1, &b));  // stride 65532
  // One pixel wider gives 21846 x 3 = 65538, rounded down to 65536, one more than 16 bits hold.
  EXPECT_FALSE(InitPixelBuffer(21845, 1, &b));
  EXPECT_FALSE(b.pixels);
  EXPECT_FALSE(InitPixelBuffer(10, 65536, &b));
}

TEST(BitmapScalingTest, HeaderIsTopDownTwentyFourBits) {
  DibHeader h;
  // The fill pattern makes a field that FillDibHeader leaves unset fail its check instead of
  // passing as a chance zero.
  std::memset(&h, 0xAB, sizeof h);
  FillDibHeader(&h, 640, 480);
  EXPECT_EQ(h.size, 40u);
  EXPECT_EQ(h.width, 640);
  EXPECT_EQ(h.height, -480);
  EXPECT_EQ(h.planes, 1);
  EXPECT_EQ(h.bitCount, 24);
  EXPECT_EQ(h.compression, 0u);
  EXPECT_EQ(h.sizeImage, 0u);
  EXPECT_EQ(h.xPelsPerMeter, 1);
  EXPECT_EQ(h.yPelsPerMeter, 1);
  EXPECT_EQ(h.clrUsed, 0u);
  EXPECT_EQ(h.clrImportant, 0u);
}

TEST(BitmapScalingTest, FourByFourToTwoByTwoTakesTheRoundedBlockMean) {
  // Block values 1,2,5,6 | 3,4,7,8 | ... : means 3.5, 5.5, 11.5, 13.5 round up.
  const PixelBuffer src = Grey(4, 4, [](uint32_t x, uint32_t y) { return 1 + x + 4 * y; });
  PixelBuffer dst;
  ASSERT_TRUE(ResamplePixels(src, &dst, 2, 2));
  EXPECT_EQ(At(dst, 0, 0), 4);   // (1+2+5+6)/4 = 3.5
  EXPECT_EQ(At(dst, 1, 0), 6);   // (3+4+7+8)/4 = 5.5
  EXPECT_EQ(At(dst, 0, 1), 12);  // (9+10+13+14)/4
  EXPECT_EQ(At(dst, 1, 1), 14);
  EXPECT_EQ(At(dst, 1, 1, 2), 16);  // each byte on its own
}

TEST(BitmapScalingTest, ThreeToTwoSplitsTheMiddlePixel) {
  const uint8_t p[3] = {10, 101, 200};
  const PixelBuffer src = Grey(3, 1, [&](uint32_t x, uint32_t) { return p[x]; });
  PixelBuffer dst;
  ASSERT_TRUE(ResamplePixels(src, &dst, 2, 1));
  // The left target covers pixel 0 and half of pixel 1: (10 + 50.5) x 2 / 3 + 0.5 = 40.83,
  // truncated to 40.
  EXPECT_EQ(At(dst, 0, 0), static_cast<uint8_t>((p[0] + p[1] / 2.0) * 2 / 3 + 0.5));
  EXPECT_EQ(At(dst, 1, 0), static_cast<uint8_t>((p[1] / 2.0 + p[2]) * 2 / 3 + 0.5));
  EXPECT_EQ(At(dst, 0, 0), 40);
  EXPECT_EQ(At(dst, 1, 0), 167);
}

TEST(BitmapScalingTest, SameSizeIsAnIdenticalCopy) {
  const PixelBuffer src = Grey(5, 3, [](uint32_t x, uint32_t y) { return x * 40 + y * 7; });
  PixelBuffer dst;
  ASSERT_TRUE(ResamplePixels(src, &dst, 5, 3));
  ASSERT_EQ(dst.stride, 16);
  for (uint32_t y = 0; y < 3; ++y) {
    // Five pixels take 15 bytes; the sixteenth byte of the row is padding and is left out of the
    // comparison.
    EXPECT_EQ(std::memcmp(&src.pixels[y * 16], &dst.pixels[y * 16], 15), 0) << y;
  }
}

TEST(BitmapScalingTest, LargerTargetTakesTheMeanOfThePixelsUnderIt) {
  // 2 x 1 to 4 x 3: each source pixel covers two target columns fully.
  const PixelBuffer src = Grey(2, 1, [](uint32_t x, uint32_t) { return x == 0 ? 20 : 80; });
  PixelBuffer dst;
  ASSERT_TRUE(ResamplePixels(src, &dst, 4, 3));
  for (uint32_t y = 0; y < 3; ++y) {
    EXPECT_EQ(At(dst, 0, y), 20);
    EXPECT_EQ(At(dst, 1, y), 20);
    EXPECT_EQ(At(dst, 2, y), 80);
    EXPECT_EQ(At(dst, 3, y), 80);
  }
  // 2 to 3: the middle target pixel straddles both.
  ASSERT_TRUE(ResamplePixels(src, &dst, 3, 1));
  // The middle target takes equal parts of both source pixels, so (20 + 80) / 2 = 50.
  EXPECT_EQ(At(dst, 1, 0), 50);
  // Mixed: wider, shorter; the sanitizers watch the buffers.
  const PixelBuffer tall = Grey(3, 7, [](uint32_t x, uint32_t y) { return x + y; });
  ASSERT_TRUE(ResamplePixels(tall, &dst, 11, 2));
  EXPECT_EQ(dst.width, 11);
}

TEST(BitmapScalingTest, EmptySourceOrTargetGivesNothing) {
  PixelBuffer empty;
  PixelBuffer dst;
  EXPECT_FALSE(ResamplePixels(empty, &dst, 2, 2));
  const PixelBuffer src = Grey(2, 2, [](uint32_t, uint32_t) { return 9; });
  EXPECT_FALSE(ResamplePixels(src, &dst, 0, 2));
  // The stride would be 30001 x 3 = 90003, rounded down to 90000.
  EXPECT_FALSE(ResamplePixels(src, &dst, 30000, 2));  // its stride does not fit
  EXPECT_FALSE(dst.pixels);
}

}  // namespace
