/*
 * Checks the scaling on small images whose result can be worked out by hand: halving, equal size,
 * doubling, refused sizes and the plain copy through a buffer.
 */
#include "station/rtuconfig/ui/bitmap_resize.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

namespace {

TEST(BitmapResizeTest, FourByFourToTwoByTwoKeepsColoursApart) {
  QImage src(4, 4, QImage::Format_RGB32);
  for (int y = 0; y < 4; ++y) {
    // Red tells left from right, green top from bottom, and blue alternates like a chessboard, so
    // a swapped channel or a misplaced block shows in the result.
    for (int x = 0; x < 4; ++x) src.setPixel(x, y, qRgb(x < 2 ? 200 : 0, y < 2 ? 100 : 0, (x + y) % 2 ? 51 : 0));
  }
  const QImage out = ResizeBitmap(src, 2, 2);
  ASSERT_FALSE(out.isNull());
  EXPECT_EQ(GetBitmapSize(out), QSize(2, 2));
  EXPECT_EQ(out.pixel(0, 0), qRgb(200, 100, 26));  // blue: (0+51+51+0)/4 = 25.5
  EXPECT_EQ(out.pixel(1, 1), qRgb(0, 0, 26));
  EXPECT_EQ(src.size(), QSize(4, 4));  // the source stays
}

TEST(BitmapResizeTest, SameSizeIsIdenticalAndLargerIsFilled) {
  QImage src(5, 3, QImage::Format_RGB32);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) src.setPixel(x, y, qRgb(x * 50, y * 90, 7));
  }
  EXPECT_EQ(ResizeBitmap(src, 5, 3), src);
  const QImage big = ResizeBitmap(src, 10, 6);
  ASSERT_FALSE(big.isNull());
  EXPECT_EQ(big.pixel(0, 0), src.pixel(0, 0));
  // Doubling turns each source pixel into a 2 x 2 block, so the corner 9, 5 comes from 4, 2.
  EXPECT_EQ(big.pixel(9, 5), src.pixel(4, 2));
}

TEST(BitmapResizeTest, SizesTheBuffersCannotHoldGiveNull) {
  QImage src(4, 4, QImage::Format_RGB32);
  src.fill(Qt::red);
  EXPECT_TRUE(ResizeBitmap(src, 0, 4).isNull());
  EXPECT_TRUE(ResizeBitmap(src, 4, -1).isNull());
  // The width itself fits 16 bits here; it is the padded row that does not.
  EXPECT_TRUE(ResizeBitmap(src, 21845, 1).isNull());
  EXPECT_TRUE(ResizeBitmap(src, 4, 70000).isNull());
  EXPECT_TRUE(ResizeBitmap(QImage(), 4, 4).isNull());
}

TEST(BitmapResizeTest, PixelBuffersRoundTrip) {
  QImage src(3, 2, QImage::Format_RGB32);
  src.fill(qRgb(1, 2, 3));
  PixelBuffer b;
  ASSERT_TRUE(GetPixelBuffer(src, &b));
  EXPECT_EQ(b.pixels[0], 3);  // blue first
  EXPECT_EQ(b.pixels[2], 1);
  QImage out = CreateScreenBitmap(3, 2);
  PutPixelBuffer(b, &out);
  EXPECT_EQ(out, src);
}

}  // namespace
