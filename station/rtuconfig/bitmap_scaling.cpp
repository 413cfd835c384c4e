/*
 * Resizes images of three bytes a pixel by area: each source pixel is shared out among the target
 * pixels it overlaps. BuildSpans works out the shares along one axis, and ResamplePixels calls it
 * for columns and for rows, adds the weighted bytes up in doubles, then scales and rounds them
 * into a buffer from InitPixelBuffer. A failed resize leaves the destination empty. FillDibHeader
 * describes pixels of this format for Windows drawing calls.
 */
#include "station/rtuconfig/bitmap_scaling.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

// Along one axis: source index i covers [i x dstCount, (i + 1) x dstCount) in
// common units, target index j covers [j x srcCount, (j + 1) x srcCount). For
// each source index the targets it overlaps with the share of its own extent
// in each (overlap / dstCount).
struct AxisSpans {
  // Has one entry more than there are source indices, so the entries of i run from first[i] up to,
  // but not including, first[i + 1].
  std::vector<uint32_t> first;   // per source index: its first entry
  std::vector<uint32_t> target;  // per entry: target index
  std::vector<double> weight;    // per entry: share of the source pixel
};

// The weights of one source index add up to 1. From 2 to 3, source 0 covers [0, 3) and the targets
// [0, 2), [2, 4) and [4, 6), so it gives 2/3 to target 0 and 1/3 to target 1; source 1 gives 1/3
// to target 1 and 2/3 to target 2. Returns false when memory runs out.
bool BuildSpans(uint32_t srcCount, uint32_t dstCount, AxisSpans& spans) {
  try {
    spans.first.resize(srcCount + 1);
    for (uint32_t i = 0; i < srcCount; ++i) {
      spans.first[i] = static_cast<uint32_t>(spans.target.size());
      const uint64_t start = static_cast<uint64_t>(i) * dstCount;
      const uint64_t end = start + dstCount;
      // Starts at the target that holds start and stops at the first one beginning at or after
      // end, so only overlapping targets are visited.
      for (uint64_t j = start / srcCount; j < dstCount && j * srcCount < end; ++j) {
        const uint64_t lo = std::max(start, j * srcCount);
        const uint64_t hi = std::min(end, (j + 1) * srcCount);
        if (hi <= lo) continue;
        spans.target.push_back(static_cast<uint32_t>(j));
        spans.weight.push_back(static_cast<double>(hi - lo) / static_cast<double>(dstCount));
      }
    }
    spans.first[srcCount] = static_cast<uint32_t>(spans.target.size());
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

bool InitPixelBuffer(uint32_t width, uint32_t height, PixelBuffer* buffer) {
  *buffer = PixelBuffer{};
  const uint32_t stride = PixelStride(width);
  // The fields are 16 bits wide. The stride reaches the limit before the width does: 30,000 pixels
  // of three bytes already need 90,000 bytes.
  if (width > 0xFFFF || height > 0xFFFF || stride > 0xFFFF) return false;
  const size_t bytes = static_cast<size_t>(stride) * height;
  // Zeroed, and at least one byte even for an empty image, so that null pixels mean failure.
  buffer->pixels.reset(new (std::nothrow) uint8_t[bytes == 0 ? 1 : bytes]());
  if (!buffer->pixels) return false;
  buffer->width = static_cast<uint16_t>(width);
  buffer->height = static_cast<uint16_t>(height);
  buffer->stride = static_cast<uint16_t>(stride);
  return true;
}

void FillDibHeader(DibHeader* header, int32_t width, int32_t height) {
  *header = DibHeader{};
  header->size = sizeof(DibHeader);
  header->width = width;
  // A negative height marks the rows as top-down, the first row in memory being the top one.
  header->height = -height;
  header->planes = 1;
  header->bitCount = 24;
  // Zero is BI_RGB, uncompressed, for which sizeImage may stay 0.
  header->compression = 0;
  header->sizeImage = 0;
  header->xPelsPerMeter = 1;
  header->yPelsPerMeter = 1;
  header->clrUsed = 0;
  header->clrImportant = 0;
}

// The destination is cleared before the source is read, so the two must not be the same buffer.
bool ResamplePixels(const PixelBuffer& source, PixelBuffer* dest, uint32_t newWidth, uint32_t newHeight) {
  *dest = PixelBuffer{};
  const uint32_t w0 = source.width;
  const uint32_t h0 = source.height;
  // Empty sizes are refused, which also keeps zero out of the divisions below.
  if (w0 == 0 || h0 == 0 || newWidth == 0 || newHeight == 0 || !source.pixels) return false;
  if (!InitPixelBuffer(newWidth, newHeight, dest)) return false;
  AxisSpans columns;
  AxisSpans rows;
  std::unique_ptr<double[]> acc(new (std::nothrow) double[static_cast<size_t>(newWidth) * 3 * newHeight]());
  if (!acc || !BuildSpans(w0, newWidth, columns) || !BuildSpans(h0, newHeight, rows)) {
    *dest = PixelBuffer{};
    return false;
  }
  const size_t accRow = static_cast<size_t>(newWidth) * 3;
  for (uint32_t y = 0; y < h0; ++y) {
    const uint8_t* line = source.pixels.get() + static_cast<size_t>(y) * source.stride;
    for (uint32_t ry = rows.first[y]; ry < rows.first[y + 1]; ++ry) {
      double* target = acc.get() + rows.target[ry] * accRow;
      const double wy = rows.weight[ry];
      for (uint32_t x = 0; x < w0; ++x) {
        const uint8_t* p = line + static_cast<size_t>(x) * 3;
        for (uint32_t cx = columns.first[x]; cx < columns.first[x + 1]; ++cx) {
          // The product of both shares is the part of the source pixel's area that falls into this
          // target pixel.
          const double w = wy * columns.weight[cx];
          double* t = target + static_cast<size_t>(columns.target[cx]) * 3;
          t[0] += p[0] * w;
          t[1] += p[1] * w;
          t[2] += p[2] * w;
        }
      }
    }
  }
  // Turns the sums back into averages. Two pixels of 90 shrunk to one add up to 180, and the scale
  // of 1/2 gives 90; widened to three, each target holds 60, and 3/2 gives 90 again.
  const double scale = (static_cast<double>(newWidth) * newHeight) / (static_cast<double>(w0) * h0);
  for (uint32_t y = 0; y < newHeight; ++y) {
    uint8_t* out = dest->pixels.get() + static_cast<size_t>(y) * dest->stride;
    const double* in = acc.get() + y * accRow;
    for (size_t i = 0; i < accRow; ++i) {
      // The cast cuts off the fraction, so adding 0.5 rounds to the nearest value; white comes to
      // 255.5 and is held at 255.
      const double v = in[i] * scale + 0.5;
      out[i] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
    }
  }
  return true;
}
