/*
 * Cuts a byte stream into frames, handing one-byte payloads to the control sink and longer ones to
 * the message sink. The expected length drives the loop in Feed: 0 means a header is sought, 1
 * that a control code is due, and more that a payload is being gathered. This state survives
 * between reads, so a frame may be split anywhere.
 */
#include "libs/ipclient/common/strict_frame_reader.h"

#include <algorithm>
#include <cstring>

#include "libs/ipclient/common/wire_format.h"

namespace ipclient {

void StrictFrameReader::Reset() {
  expected_ = 0;
  collected_ = 0;
  carryCount_ = 0;
  fragments_.clear();
}

void StrictFrameReader::AddPiece(const uint8_t* bytes, size_t n) {
  if (!fragments_.empty()) {
    Fragment& last = fragments_.back();
    // Appends only within the reserved capacity, so a piece never reallocates. With 5,000 one-byte
    // reads, the first piece reserves 4,096 and the second the remaining 904.
    if (last.capacity() - last.size() >= n) {
      const size_t at = last.size();
      last.resize(at + n);
      std::memcpy(last.data() + at, bytes, n);
      return;
    }
  }
  // Room for what is still to come, up to a piece's size.
  Fragment piece;
  piece.reserve(std::max(n, std::min<size_t>(expected_ - collected_, kPieceSize)));
  piece.assign(bytes, bytes + n);
  fragments_.push_back(std::move(piece));
}

StrictFrameReader::Result StrictFrameReader::Feed(const uint8_t* bytes, size_t length, const ControlSink& onControl,
                                                  const MessageSink& onMessage) {
  const uint8_t* data = bytes;
  size_t n = length;
  if (carryCount_ != 0) {
    // Bytes are carried only while a header is sought. As data may now point into joined_, a sink
    // must not call Feed again.
    joined_.assign(carry_.begin(), carry_.begin() + static_cast<std::ptrdiff_t>(carryCount_));
    joined_.insert(joined_.end(), bytes, bytes + length);
    carryCount_ = 0;
    data = joined_.data();
    n = joined_.size();
  }

  size_t p = 0;
  while (p < n) {
    if (expected_ == 0) {
      if (n - p < kFrameHeaderSize) {
        // Too short to test: keep what may begin a header for the next read.
        const uint8_t* mark = std::find(data + p, data + n, kFrameMark);
        carryCount_ = static_cast<size_t>(data + n - mark);
        std::copy(mark, data + n, carry_.begin());
        return Result::kOk;
      }
      // A header needs marks five bytes apart, so a lone mark is passed over. In 1 2 3 7E 9 7E 03
      // 00 00 00 7E it is found at index 5.
      size_t q = p;
      while (q + 5 < n && !(data[q] == kFrameMark && data[q + 5] == kFrameMark)) ++q;
      if (q + 5 >= n) return Result::kFramingError;
      const uint32_t announced = ReadLe32(data + q + 1);
      expected_ = (announced >= 1 && announced <= kLegacyMaxPayload) ? announced : 0;
      collected_ = 0;
      p = q + kFrameHeaderSize;
      continue;
    }
    if (expected_ == 1) {
      // A control code; when the header ended the last read it opens this one.
      onControl(data[p++]);
      expected_ = 0;
      continue;
    }
    const size_t rest = n - p;
    if (collected_ + rest < expected_) {
      AddPiece(data + p, rest);
      collected_ += static_cast<uint32_t>(rest);
      return Result::kOk;
    }
    const size_t need = expected_ - collected_;
    AddPiece(data + p, need);
    p += need;
    FragmentedMessage message;
    message.fragments = std::move(fragments_);
    message.length = expected_;
    // The state is cleared before the sink runs, so the reader already stands between frames.
    fragments_.clear();
    expected_ = 0;
    collected_ = 0;
    onMessage(std::move(message));
  }
  return Result::kOk;
}

}  // namespace ipclient
