// The older library's frame reader, which works on whole reads: within one
// read it skips bytes up to the next header, but a read that holds six or more
// bytes and no header at all is a framing error. Up to five bytes at the end
// of a read that may begin a header are carried into the next read.
//
// Payloads are gathered as they arrive into pieces of up to 4,096 bytes, a
// longer read being a piece of its own (no allocation is sized by a length
// field from the peer beyond one piece); a length outside 1..50,000,000 makes
// the header be skipped. One-byte payloads are control codes and never
// messages.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace ipclient {

using Fragment = std::vector<uint8_t>;

// One received message: its pieces in order and their total length.
struct FragmentedMessage {
  std::vector<Fragment> fragments;
  uint32_t length = 0;
};

class StrictFrameReader {
 public:
  enum class Result { kOk, kFramingError };
  using ControlSink = std::function<void(uint8_t code)>;
  using MessageSink = std::function<void(FragmentedMessage&& message)>;

  // Parses the bytes of one read. Control codes and complete messages go to
  // their sinks in stream order. On a framing error the read's remaining bytes
  // are not looked at; the caller ends the connection.
  Result Feed(const uint8_t* bytes, size_t length, const ControlSink& onControl, const MessageSink& onMessage);

  // Forgets the frame being collected and the carried bytes.
  void Reset();

  uint32_t expected() const { return expected_; }
  uint32_t collected() const { return collected_; }
  size_t carryCount() const { return carryCount_; }

 private:
  // The largest piece made for reads shorter than it.
  static constexpr size_t kPieceSize = 4096;

  // Appends n bytes of the payload being collected (collected_ not yet counting them).
  void AddPiece(const uint8_t* bytes, size_t n);

  uint32_t expected_ = 0;
  uint32_t collected_ = 0;
  std::array<uint8_t, 12> carry_{};
  size_t carryCount_ = 0;
  std::vector<Fragment> fragments_;
  std::vector<uint8_t> joined_;  // carry + read, reused
};

}  // namespace ipclient
