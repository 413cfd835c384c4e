#include "libs/ipclient/common/strict_frame_reader.h"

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
using Result = StrictFrameReader::Result;

class StrictFrameReaderTest : public ::testing::Test {
 protected:
  Result Feed(const Bytes& bytes) {
    return reader_.Feed(
        bytes.data(), bytes.size(), [this](uint8_t code) { controls_.push_back(code); },
        [this](FragmentedMessage&& m) {
          std::string joined;
          for (const Fragment& f : m.fragments) joined.append(f.begin(), f.end());
          EXPECT_EQ(joined.size(), m.length);
          pieces_.push_back(m.fragments.size());
          messages_.push_back(joined);
        });
  }

  StrictFrameReader reader_;
  std::vector<uint8_t> controls_;
  std::vector<std::string> messages_;
  std::vector<size_t> pieces_;
};

TEST_F(StrictFrameReaderTest, GarbageBeforeAHeaderInTheSameReadIsSkipped) {
  EXPECT_EQ(Feed(Join({{1, 2, 3, 0x7E, 9}, Frame("abc"), Frame("de")})), Result::kOk);
  EXPECT_EQ(messages_, (std::vector<std::string>{"abc", "de"}));
}

TEST_F(StrictFrameReaderTest, ReadOfSixOrMoreBytesWithoutHeaderIsAFramingError) {
  EXPECT_EQ(Feed({1, 2, 3, 4, 5, 6}), Result::kFramingError);
  EXPECT_TRUE(messages_.empty());

  // Garbage after a frame in the same read is no header either.
  StrictFrameReader other;
  const Bytes read = Join({Frame("x"), {0x7E, 5, 0, 0, 0, 0, 0}});
  EXPECT_EQ(other.Feed(read.data(), read.size(), [](uint8_t) {}, [](FragmentedMessage&&) {}),
            Result::kFramingError);
}

TEST_F(StrictFrameReaderTest, TailThatMayBeginAHeaderIsCarriedIntoTheNextRead) {
  const Bytes frame = Frame("carried");
  // A frame, then the first three header bytes, with stray bytes in front of them.
  EXPECT_EQ(Feed(Join({Frame("first"), {0x11, frame[0], frame[1], frame[2]}})), Result::kOk);
  EXPECT_EQ(reader_.carryCount(), 3u);
  EXPECT_EQ(Feed(Bytes(frame.begin() + 3, frame.end())), Result::kOk);
  EXPECT_EQ(messages_, (std::vector<std::string>{"first", "carried"}));

  // Fewer than six bytes without a mark are dropped.
  EXPECT_EQ(Feed({1, 2, 3}), Result::kOk);
  EXPECT_EQ(reader_.carryCount(), 0u);
}

TEST_F(StrictFrameReaderTest, OneBytePayloadsAreControlCodesNeverMessages) {
  EXPECT_EQ(Feed(Join({Frame("\x01"), Frame("\x03"), Header(1)})), Result::kOk);
  EXPECT_EQ(Feed({0x02}), Result::kOk);  // the code that opens the next read
  EXPECT_EQ(controls_, (Bytes{0x01, 0x03, 0x02}));
  EXPECT_TRUE(messages_.empty());
}

TEST_F(StrictFrameReaderTest, LengthsOutsideTheAcceptedRangeAreSkipped) {
  EXPECT_EQ(Feed(Join({Header(0), Header(kLegacyMaxPayload + 1), Header(0xFFFFFFFFu), Frame("ok")})), Result::kOk);
  EXPECT_EQ(messages_, std::vector<std::string>{"ok"});
}

TEST_F(StrictFrameReaderTest, PayloadAcrossReadsIsGatheredIntoPiecesOfUpTo4096Bytes) {
  EXPECT_EQ(Feed(Join({Header(10), {'0', '1', '2'}})), Result::kOk);
  EXPECT_EQ(reader_.collected(), 3u);
  EXPECT_EQ(Feed({'3', '4', '5', '6'}), Result::kOk);
  EXPECT_EQ(Feed(Join({{'7', '8', '9'}, Frame("next")})), Result::kOk);
  EXPECT_EQ(messages_, (std::vector<std::string>{"0123456789", "next"}));
  EXPECT_EQ(pieces_, (std::vector<size_t>{1, 1}));

  // A payload's length, the sizes of its reads after the header's, and the
  // pieces it is handed out in: every byte arrives, in order.
  struct Case {
    size_t length;
    std::vector<size_t> reads;
    size_t pieces;
  };
  const Case cases[] = {
      {5000, std::vector<size_t>(5000, 1), 2},   // 4,096 + 904
      {4096, std::vector<size_t>(4096, 1), 1},   // exactly one piece
      {4097, std::vector<size_t>(4097, 1), 2},   // one byte over
      {5000, {5000}, 1},                         // a long read is a piece of its own
      {9000, {5000, 4000}, 2},                   // no room after a long read
      {9000, {100, 5000, 3900}, 3},              // a long read after a short one: pieces of their own
      {8192, std::vector<size_t>(64, 128), 2},   // reads that fill pieces exactly
      {300, {7, 0, 293}, 1},
  };
  for (const Case& c : cases) {
    StrictFrameReader reader;
    Bytes payload(c.length);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7 + i / 251);
    std::vector<Bytes> got;
    std::vector<size_t> pieces;
    const auto sink = [&](FragmentedMessage&& m) {
      Bytes joined;
      for (const Fragment& f : m.fragments) joined.insert(joined.end(), f.begin(), f.end());
      EXPECT_EQ(joined.size(), m.length);
      got.push_back(joined);
      pieces.push_back(m.fragments.size());
    };
    const Bytes head = Header(static_cast<uint32_t>(c.length));
    ASSERT_EQ(reader.Feed(head.data(), head.size(), [](uint8_t) {}, sink), Result::kOk);
    size_t at = 0;
    for (const size_t n : c.reads) {
      ASSERT_EQ(reader.Feed(payload.data() + at, n, [](uint8_t) {}, sink), Result::kOk);
      at += n;
    }
    EXPECT_EQ(got, std::vector<Bytes>{payload}) << c.length << " bytes in " << c.reads.size() << " reads";
    EXPECT_EQ(pieces, std::vector<size_t>{c.pieces}) << c.length << " bytes in " << c.reads.size() << " reads";
  }
}

TEST_F(StrictFrameReaderTest, ResetForgetsThePartialFrame) {
  EXPECT_EQ(Feed(Join({Header(10), {'a'}})), Result::kOk);
  reader_.Reset();
  EXPECT_EQ(Feed(Frame("fresh")), Result::kOk);
  EXPECT_EQ(messages_, std::vector<std::string>{"fresh"});
}

}  // namespace
}  // namespace ipclient
