#include "libs/ipclient/common/frame_reader.h"

#include <algorithm>
#include <cstring>

#include "libs/ipclient/common/wire_format.h"

namespace ipclient {

void FrameReader::Feed(const uint8_t* bytes, size_t length, uint32_t now, const FrameSink& sink) {
  // A tick counter that wrapped counts as no time passed.
  if (lastChunk_ > now) lastChunk_ = now;
  if (now - lastChunk_ > kStaleFrameMs) expected_ = 0;
  lastChunk_ = now;

  size_t p = 0;
  while (p < length) {
    if (expected_ == 0) {
      std::memmove(window_.data(), window_.data() + 1, window_.size() - 1);
      window_[5] = bytes[p++];
      if (window_[0] == kFrameMark && window_[5] == kFrameMark) {
        const uint32_t announced = ReadLe32(window_.data() + 1);
        window_.fill(0);
        received_ = 0;
        expected_ = announced <= capacity_ ? announced : 0;
      }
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
