/*
 * Scales an image by way of two 24-bit buffers: the pixels are copied out in blue, green, red
 * order, resampled into the second buffer and written into a new 32-bit image. ResizeBitmap runs
 * these steps in order and gives up with a null image at the first one that fails, so no
 * half-written picture comes back.
 */
#include "station/rtuconfig/ui/bitmap_resize.h"

#include <algorithm>

QImage CreateScreenBitmap(int width, int height) {
  if (width <= 0 || height <= 0) return {};
  return QImage(width, height, QImage::Format_RGB32);  // null when it cannot be allocated
}

QSize GetBitmapSize(const QImage& bitmap) { return bitmap.size(); }

bool GetPixelBuffer(const QImage& bitmap, PixelBuffer* buffer) {
  const QSize size = GetBitmapSize(bitmap);
  if (!InitPixelBuffer(static_cast<uint32_t>(std::max(0, size.width())),
                       static_cast<uint32_t>(std::max(0, size.height())), buffer)) {
    return false;
  }
  const QImage rgb = bitmap.convertToFormat(QImage::Format_RGB888);
  // A null source converts to null too, which is no failure; null from a real image is.
  if (rgb.isNull() && !bitmap.isNull()) {
    *buffer = PixelBuffer{};
    return false;
  }
  for (int y = 0; y < buffer->height; ++y) {
    const uchar* in = rgb.constScanLine(y);
    uint8_t* out = buffer->pixels.get() + static_cast<size_t>(y) * buffer->stride;
    for (int x = 0; x < buffer->width; ++x) {
      out[3 * x] = in[3 * x + 2];  // blue, green, red
      out[3 * x + 1] = in[3 * x + 1];
      out[3 * x + 2] = in[3 * x];
    }
  }
  return true;
}

void PutPixelBuffer(const PixelBuffer& buffer, QImage* bitmap) {
  if (bitmap == nullptr || bitmap->isNull() || !buffer.pixels) return;
  // The rows are written as QRgb, four bytes a pixel, so the image must have that layout.
  if (bitmap->format() != QImage::Format_RGB32) *bitmap = bitmap->convertToFormat(QImage::Format_RGB32);
  const int width = std::min<int>(buffer.width, bitmap->width());
  const int height = std::min<int>(buffer.height, bitmap->height());
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = buffer.pixels.get() + static_cast<size_t>(y) * buffer.stride;
    auto* out = reinterpret_cast<QRgb*>(bitmap->scanLine(y));
    for (int x = 0; x < width; ++x) out[x] = qRgb(in[3 * x + 2], in[3 * x + 1], in[3 * x]);
  }
}

QImage ResizeBitmap(const QImage& source, int newWidth, int newHeight) {
  // The row stride has to fit 16 bits too, which caps the width well below 65535: 21845 pixels
  // already fill 65535 bytes before any padding.
  if (source.isNull() || newWidth <= 0 || newHeight <= 0 || newWidth > 0xFFFF || newHeight > 0xFFFF ||
      PixelStride(static_cast<uint32_t>(newWidth)) > 0xFFFF) {
    return {};
  }
  QImage target = CreateScreenBitmap(newWidth, newHeight);
  if (target.isNull()) return {};
  PixelBuffer from;
  if (!GetPixelBuffer(source, &from)) return {};
  PixelBuffer to;
  const bool resampled = ResamplePixels(from, &to, static_cast<uint32_t>(newWidth), static_cast<uint32_t>(newHeight));
  from = PixelBuffer{};  // the source pixels are freed before the result is written
  if (!resampled) return {};
  PutPixelBuffer(to, &target);
  return target;
}
