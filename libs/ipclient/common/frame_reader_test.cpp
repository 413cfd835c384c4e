#include "libs/ipclient/common/frame_reader.h"

#include <gtest/gtest.h>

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

  Bytes buffer_;
  FrameReader reader_;
  std::vector<std::string> frames_;
};

TEST_F(FrameReaderTest, HeaderSplitOverReadsIsCompletedByTheNextRead) {
  const Bytes frame = Frame("hello");
  Feed(Bytes(frame.begin(), frame.begin() + 3));
  EXPECT_TRUE(frames_.empty());
  Feed(Bytes(frame.begin() + 3, frame.end()));
  EXPECT_EQ(frames_, std::vector<std::string>{"hello"});
}

TEST_F(FrameReaderTest, EveryFrameOfOneReadInOrderAndStrayBytesSkipped) {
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
  Feed(Join({Header(0x80000005u), Frame("ok")}));
  EXPECT_EQ(frames_, std::vector<std::string>{"ok"});
}

TEST_F(FrameReaderTest, FrameUnfinishedForMoreThanTenSecondsIsAbandoned) {
  const Bytes partial = Join({Header(5), {'a', 'b'}});
  Feed(partial, 1000);
  Feed(Frame("new"), 1000 + FrameReader::kStaleFrameMs + 1);
  EXPECT_EQ(frames_, std::vector<std::string>{"new"});

  // Exactly ten seconds later the frame is still collected.
  Feed(partial, 50'000);
  Feed({'c', 'd', 'e'}, 50'000 + FrameReader::kStaleFrameMs);
  EXPECT_EQ(frames_.back(), "abcde");
}

TEST_F(FrameReaderTest, WrappedTickCountsAsNoTimePassed) {
  Feed(Join({Header(4), {'a', 'b'}}), 0xFFFFFF00u);
  Feed({'c', 'd'}, 0x10);
  EXPECT_EQ(frames_, std::vector<std::string>{"abcd"});
}

}  // namespace
}  // namespace ipclient
