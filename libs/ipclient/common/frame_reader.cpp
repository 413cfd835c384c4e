#include "libs/ipclient/common/frame_reader.h"

#include <algorithm>
#include <cstring>

#include "libs/ipclient/common/wire_format.h"

namespace ipclient {

size_t FrameReader::SlideByte(uint8_t byte) {
  std::memmove(window_.data(), window_.data() + 1, window_.size() - 1);
  window_[5] = byte;
  if (window_[0] == kFrameMark && window_[5] == kFrameMark) TakeHeader(window_.data());
  return 1;
}

size_t FrameReader::SeekHeader(const uint8_t* bytes, size_t length) {
  // The bytes slide through the window one by one: a header ends at the first
  // mark whose fifth byte before it is a mark too. Up to the read's fifth
  // byte that one may still be in the window. length is kShortRead or more.
  uint8_t early[11];
  std::memcpy(early, window_.data(), 6);
  std::memcpy(early + 6, bytes, 5);
  for (size_t k = 6; k < sizeof early; ++k) {
    if (early[k] == kFrameMark && early[k - 5] == kFrameMark) {
      TakeHeader(early + k - 5);
      return k - 5;  // the read's bytes up to and with the header's last
    }
  }
  const uint8_t* end = bytes + length;
  for (const uint8_t* q = bytes + 5; q < end; ++q) {
    q = static_cast<const uint8_t*>(std::memchr(q, kFrameMark, static_cast<size_t>(end - q)));
    if (q == nullptr) break;
    if (q[-5] == kFrameMark) {
      TakeHeader(q - 5);
      return static_cast<size_t>(q + 1 - bytes);
    }
  }
  // No header: the window holds the last six bytes seen.
  std::memcpy(window_.data(), end - 6, 6);
  return length;
}

void FrameReader::TakeHeader(const uint8_t* header) {
  const uint32_t announced = ReadLe32(header + 1);
  window_.fill(0);
  received_ = 0;
  expected_ = announced <= capacity_ ? announced : 0;
}

void FrameReader::Feed(const uint8_t* bytes, size_t length, uint32_t now, const FrameSink& sink) {
  // A tick counter that wrapped counts as no time passed.
  if (lastChunk_ > now) lastChunk_ = now;
  if (now - lastChunk_ > kStaleFrameMs) expected_ = 0;
  lastChunk_ = now;

  size_t p = 0;
  while (p < length) {
    if (expected_ == 0) {
      p += length - p < kShortRead ? SlideByte(bytes[p]) : SeekHeader(bytes + p, length - p);
      continue;
    }
    const size_t take = std::min<size_t>(expected_ - received_, length - p);
    std::memcpy(buffer_ + received_, bytes + p, take);
    received_ += static_cast<uint32_t>(take);
    p += take;
    if (received_ == expected_) {
      expected_ = 0;
      sink(buffer_, received_);
    }
  }
}

}  // namespace ipclient
