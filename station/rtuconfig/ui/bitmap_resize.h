// Scaling a picture for a picture control whose size differs from it: the
// pixels go through 24-bit buffers (station/rtuconfig/bitmap_scaling.h) and are
// resampled by area averaging.
#pragma once

#include <QImage>
#include <QSize>

#include "station/rtuconfig/bitmap_scaling.h"

// A new image of newWidth x newHeight scaled from source (which is not
// changed); a null image for an empty source, a size the buffers' 16-bit
// fields cannot hold, or a failed allocation.
QImage ResizeBitmap(const QImage& source, int newWidth, int newHeight);
// An image of that size in the screen's format (32-bit RGB); null when it
// cannot be made.
QImage CreateScreenBitmap(int width, int height);
// The image's width and height.
QSize GetBitmapSize(const QImage& bitmap);
// Allocates the buffer at the image's size and reads its pixels into it; false
// when the buffer cannot be made.
bool GetPixelBuffer(const QImage& bitmap, PixelBuffer* buffer);
// Writes the buffer's pixels into the image (the overlapping part when the
// sizes differ).
void PutPixelBuffer(const PixelBuffer& buffer, QImage* bitmap);
