// Scaling a bitmap by area averaging: the pixels as 24-bit rows in memory, the
// device-independent bitmap header every transfer uses, and the resampling.
// The Qt side (station/rtuconfig/ui/bitmap_resize.h) moves pixels between
// images and these buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Pixels as 3 bytes each (blue, green, red), rows top to bottom, each row
// padded to `stride` bytes (width x 3 rounded up to a multiple of 4).
struct PixelBuffer {
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t stride = 0;
  std::unique_ptr<uint8_t[]> pixels;  // stride x height bytes, owned
};

// The row stride of a width: ((width + 1) x 3) rounded down to a multiple of 4.
constexpr uint32_t PixelStride(uint32_t width) { return (width + 1) * 3 / 4 * 4; }

// Fills in width, height and stride and allocates stride x height bytes
// (zeroed). False, with the buffer emptied, when the stride does not fit its
// 16-bit field or the allocation fails.
bool InitPixelBuffer(uint32_t width, uint32_t height, PixelBuffer* buffer);

#pragma pack(push, 1)
// The device-independent bitmap header (40 bytes).
struct DibHeader {
  uint32_t size;
  int32_t width;
  int32_t height;  // negative: rows top-down
  uint16_t planes;
  uint16_t bitCount;
  uint32_t compression;
  uint32_t sizeImage;
  int32_t xPelsPerMeter;
  int32_t yPelsPerMeter;
  uint32_t clrUsed;
  uint32_t clrImportant;
};
#pragma pack(pop)
static_assert(sizeof(DibHeader) == 40);
static_assert(offsetof(DibHeader, width) == 4);
static_assert(offsetof(DibHeader, height) == 8);
static_assert(offsetof(DibHeader, planes) == 12);
static_assert(offsetof(DibHeader, bitCount) == 14);
static_assert(offsetof(DibHeader, compression) == 16);
static_assert(offsetof(DibHeader, sizeImage) == 20);
static_assert(offsetof(DibHeader, xPelsPerMeter) == 24);
static_assert(offsetof(DibHeader, yPelsPerMeter) == 28);
static_assert(offsetof(DibHeader, clrUsed) == 32);
static_assert(offsetof(DibHeader, clrImportant) == 36);

// Size 40, the width, minus the height, 1 plane, 24 bits, no compression,
// image size 0, 1 pixel per metre both ways, no colour table.
void FillDibHeader(DibHeader* header, int32_t width, int32_t height);

// Allocates dest at newWidth x newHeight and fills it from source by area
// averaging: every source pixel adds its bytes to the target pixels it
// overlaps, weighted by the share of its area in each, and every target byte
// ends as accumulator x (W1 x H1) / (W0 x H0) + 0.5, truncated. The same rule
// serves a target larger than the source in either direction (each target
// pixel is then the area-weighted mean of the source pixels under it); no read
// or write leaves either buffer. False, with dest empty, for an empty source
// or target or a failed allocation.
bool ResamplePixels(const PixelBuffer& source, PixelBuffer* dest, uint32_t newWidth, uint32_t newHeight);
