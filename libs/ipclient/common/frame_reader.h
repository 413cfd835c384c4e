// The current library's frame reader: finds headers through a six-byte window
// that slides over the stream, so stray bytes between frames are skipped, and
// collects each payload into a buffer of fixed size.
//
// A header whose length is 0 or above the buffer's size is skipped and the
// search goes on after it; a frame left unfinished for more than ten seconds
// is abandoned when the next bytes arrive. The reader never writes past its
// buffer, and allocates nothing: the payload is handed out as a view.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace ipclient {

class FrameReader {
 public:
  // Milliseconds after which an unfinished frame is abandoned.
  static constexpr uint32_t kStaleFrameMs = 10'000;

  using FrameSink = std::function<void(const uint8_t* payload, size_t length)>;

  // buffer holds capacity bytes (the longest accepted payload); the caller
  // keeps it alive. lastChunkTick starts at 0.
  FrameReader(uint8_t* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}

  // Feeds the bytes of one read, taken at tick now; calls sink once per
  // complete frame, in stream order. The view is valid during the call only.
  void Feed(const uint8_t* bytes, size_t length, uint32_t now, const FrameSink& sink);

  // Payload length of the frame being collected; 0 while looking for a header.
  uint32_t expected() const { return expected_; }
  uint32_t received() const { return received_; }

 private:
  // Fewer bytes than this are slid through the window one by one.
  static constexpr size_t kShortRead = 16;

  // Look for a header while no frame is being collected: one byte, or the
  // bytes of the read up to the header's end (all of them when none ended);
  // they return how many bytes they took.
  size_t SlideByte(uint8_t byte);
  size_t SeekHeader(const uint8_t* bytes, size_t length);
  // Starts the frame the six header bytes announce, or skips the header.
  void TakeHeader(const uint8_t* header);

  uint8_t* buffer_;
  size_t capacity_;
  std::array<uint8_t, 6> window_{};
  uint32_t expected_ = 0;
  uint32_t received_ = 0;
  uint32_t lastChunk_ = 0;
};

}  // namespace ipclient
