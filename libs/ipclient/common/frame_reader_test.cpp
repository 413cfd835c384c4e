/*
 * Checks how FrameReader cuts a byte stream into payloads when the stream arrives in arbitrary
 * pieces. The fixture's Feed passes bytes and a tick to the reader, whose callback copies each
 * finished payload into frames_, so a test can compare results after one or several reads. Reader
 * state carries over between Feed calls of a test, and the split and timeout cases depend on that.
 * The last test replays one difficult stream at every read size.
 */
#include "libs/ipclient/common/frame_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "libs/ipclient/common/client_test_support.h"
#include "libs/ipclient/common/wire_format.h"

namespace ipclient {
namespace {

using ipclient_test::Bytes;
using ipclient_test::Frame;
using ipclient_test::Header;
using ipclient_test::Join;

class FrameReaderTest : public ::testing::Test {
 protected:
  explicit FrameReaderTest(size_t capacity = 64) : buffer_(capacity), reader_(buffer_.data(), capacity) {}

  void Feed(const Bytes& bytes, uint32_t now = 1000) {
    reader_.Feed(bytes.data(), bytes.size(), now, [this](const uint8_t* p, size_t n) {
      frames_.emplace_back(reinterpret_cast<const char*>(p), n);
    });
  }

  // Must be declared before reader_, which is constructed with a pointer into it.
  Bytes buffer_;
  FrameReader reader_;
  std::vector<std::string> frames_;
};

TEST_F(FrameReaderTest, HeaderSplitOverReadsIsCompletedByTheNextRead) {
  const Bytes frame = Frame("hello");
  // Three of the six header bytes arrive: the first mark and half of the four-byte length.
  Feed(Bytes(frame.begin(), frame.begin() + 3));
  EXPECT_TRUE(frames_.empty());
  Feed(Bytes(frame.begin() + 3, frame.end()));
  EXPECT_EQ(frames_, std::vector<std::string>{"hello"});
}

TEST_F(FrameReaderTest, EveryFrameOfOneReadInOrderAndStrayBytesSkipped) {
  // The stray 0x7E has no second mark five bytes later, so the search moves on one byte and finds
  // the real header.
  Feed(Join({Frame("one"), {0x55, 0x7E}, Frame("two"), {0x00}, Frame("\x01")}));
  EXPECT_EQ(frames_, (std::vector<std::string>{"one", "two", "\x01"}));
}

TEST_F(FrameReaderTest, ZeroAndOverLongLengthsAreSkippedAndTheSearchGoesOn) {
  // The header after a skipped one may start right behind it.
  Feed(Join({Header(0), Frame("a"), Header(65), Frame("b"), Header(64), Bytes(64, 'x')}));
  ASSERT_EQ(frames_.size(), 3u);
  EXPECT_EQ(frames_[0], "a");
  EXPECT_EQ(frames_[1], "b");
  EXPECT_EQ(frames_[2], std::string(64, 'x'));
}

TEST_F(FrameReaderTest, LengthWithTheHighBitSetIsSkipped) {
  // As a signed number this length is negative and would pass a check against the upper bound
  // alone.
  Feed(Join({Header(0x80000005u), Frame("ok")}));
  EXPECT_EQ(frames_, std::vector<std::string>{"ok"});
}

TEST_F(FrameReaderTest, FrameUnfinishedForMoreThanTenSecondsIsAbandoned) {
  const Bytes partial = Join({Header(5), {'a', 'b'}});
  Feed(partial, 1000);
  // If the old frame were still open, its missing three bytes would be taken from the new header
  // and "new" would be lost.
  Feed(Frame("new"), 1000 + FrameReader::kStaleFrameMs + 1);
  EXPECT_EQ(frames_, std::vector<std::string>{"new"});

  // Exactly ten seconds later the frame is still collected.
  Feed(partial, 50'000);
  Feed({'c', 'd', 'e'}, 50'000 + FrameReader::kStaleFrameMs);
  EXPECT_EQ(frames_.back(), "abcde");
}

TEST_F(FrameReaderTest, WrappedTickCountsAsNoTimePassed) {
  Feed(Join({Header(4), {'a', 'b'}}), 0xFFFFFF00u);
  // The tick wraps 272 ms after the first read, so the later value is the smaller one and the
  // frame must still complete.
  Feed({'c', 'd'}, 0x10);
  EXPECT_EQ(frames_, std::vector<std::string>{"abcd"});
}

TEST_F(FrameReaderTest, TheSameFramesWhateverTheReadsTheStreamIsCutInto) {
  // The explicit length is needed because the zero bytes would otherwise end the string early.
  const std::string inner("\x7E\x02\x00\x00\x00\x7E" "zz", 8);
  const Bytes stream = Join({
      {0x7E, 1, 2, 0x7E, 3, 4},                   // stray bytes with marks
      Frame("one"),
      Header(0), Frame("a"),                      // a skipped header, the next right behind it
      Header(65), Frame("b"),                     // over the buffer's size
      Bytes(6, 0x7E), Frame("c"),                 // six marks make a header, skipped
      {0x7E, 9, 9, 9, 9}, Frame("d"),             // a mark five before the header's: "d" is lost
      Bytes(20, 0x55), Frame("e"),                // long runs without a header before frames
      Bytes(33, 0x00), Frame(inner),              // a header within a payload is payload
      Header(64), Bytes(64, 'x'),                 // exactly the buffer's size
      {0x7E, 0x7E},
      Header(10), {'a', 'b', 'c'},                // left unfinished
  });
  const std::vector<std::string> expected{"one", "a", "b", "c", "e", inner, std::string(64, 'x')};
  // A fresh reader per size keeps state from leaking between rounds; size 1 splits every header
  // and payload.
  for (size_t readSize = 1; readSize <= stream.size(); ++readSize) {
    Bytes buffer(64);
    FrameReader reader(buffer.data(), buffer.size());
    std::vector<std::string> frames;
    for (size_t at = 0; at < stream.size(); at += readSize) {
      reader.Feed(stream.data() + at, std::min(readSize, stream.size() - at), 1000,
                  [&frames](const uint8_t* p, size_t n) { frames.emplace_back(reinterpret_cast<const char*>(p), n); });
    }
    EXPECT_EQ(frames, expected) << "reads of " << readSize;
    // The unfinished last frame must leave the same progress too: 3 of 10 bytes.
    EXPECT_EQ(reader.expected(), 10u) << "reads of " << readSize;
    EXPECT_EQ(reader.received(), 3u) << "reads of " << readSize;
  }
}

}  // namespace
}  // namespace ipclient
