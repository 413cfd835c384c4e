// The road of a command over a serial radio channel, with a pseudo-terminal
// standing in for the radio: the command is queued, the 25 ms sequencer sends
// it, the transmit thread writes it to the port, the RTU's reply comes back
// through the port into the receive ring, and the receive tick completes the
// waiting entry.
#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <utility>

#include "station/core/system_log_record.h"
#include "station/link/link_test_station.h"
#include "tests/support/serial_pty.h"

namespace link_test {
namespace {

class RoadTest : public LinkStation {
 protected:
  void SetUp() override {
    LinkStation::SetUp();
    radio_ = std::make_unique<testing_support::SerialPty>("COM5");
    ASSERT_FALSE(radio_->Path().empty());
    SetChannel(0, kChannelNq4100Serial);
    std::strcpy(base_->channels[0].comPort, "COM5");
    OpenChannelPorts(-1, 1);
    ASSERT_NE(ChannelPort(0), nullptr);
    StartTimers(true);
  }
  void TearDown() override {
    LinkStation::TearDown();
    platform::ClearSerialDeviceOverrides();
    radio_.reset();
  }
  // What the station wrote to the radio, deciphered frame by frame.
  std::vector<std::vector<uint8_t>> RadioFrames() {
    JoinSerialTransmitThreads();
    const std::string bytes = radio_->ReadAll(200);
    std::vector<std::vector<uint8_t>> frames;
    size_t at = 0;
    while ((at = bytes.find("BEG", at)) != std::string::npos) {
      const size_t end = bytes.find("END", at + 3);
      if (end == std::string::npos) break;
      frames.push_back(Plain(bytes.substr(at, end + 3 - at)));
      at = end + 3;
    }
    return frames;
  }
  void RadioReply(const std::string& frame) {
    ASSERT_TRUE(radio_->Write(frame.data(), frame.size()));
  }
  // The system log's records as (event code, text), oldest first.
  std::vector<std::pair<uint8_t, std::u16string>> SystemLog() {
    std::string bytes;
    if (!platform::ReadWholeFile(data_.File("alarmlog.dat"), bytes)) return {};
    std::vector<std::pair<uint8_t, std::u16string>> records;
    for (size_t at = 0; at + kSystemLogRecordSize <= bytes.size(); at += kSystemLogRecordSize) {
      SystemLogRecord rec;
      std::memcpy(&rec, bytes.data() + at, sizeof rec);
      char16_t text[std::size(rec.text)];
      std::memcpy(text, bytes.data() + at + offsetof(SystemLogRecord, text), sizeof text);
      records.emplace_back(rec.eventCode, platform::FieldTextU16(text, std::size(text)));
    }
    return records;
  }
  static bool EndsWith(const std::u16string& text, std::u16string_view end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
  }

  std::unique_ptr<testing_support::SerialPty> radio_;
};

TEST_F(RoadTest, ActivationGoesOutAndItsAcknowledgementCompletesIt) {
  ASSERT_EQ(SendActivation(5, 7, 0, 0), 1);
  Run(50);
  const auto frames = RadioFrames();
  ASSERT_EQ(frames.size(), 1u);
  const std::vector<uint8_t>& f = frames[0];
  ASSERT_EQ(f.size(), 26u);
  EXPECT_EQ(f[5] >> 1, '7');
  EXPECT_EQ(f[16], 16);  // the kind
  EXPECT_EQ(f[17], 4);   // function 5 on the wire
  EXPECT_EQ(Crc16(f.data(), 24), (f[24] << 8) | f[25]);
  ASSERT_EQ(Count(), 1u);
  EXPECT_EQ(Entry(0).state, QueueEntryState::kAwaitingReply);

  RadioReply(RtuFrame(7, 901, {}));
  Run(200);
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(StatusTexts(1).back(), u"Acked");
  EXPECT_EQ(ChannelHeard[7][0], 1);
  EXPECT_EQ(LastActivatedCode(7), 4);
}

TEST_F(RoadTest, PollIsRetriedOverTheRadioAndItsReplyCompletesIt) {
  ASSERT_EQ(PollRtu(7, nullptr, 0), 1);
  Run(6100);  // sent, then sent again after the retry delay
  EXPECT_EQ(RadioFrames().size(), 2u);
  RadioReply(RtuFrame(7, 901, {13, 0x21, 0x22}));
  Run(200);
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(Calls("DecodeSirenStatusReply"), std::vector<std::string>{"DecodeSirenStatusReply(7, kind 13)"});
  EXPECT_EQ(Record(7).commState, 0);
}

TEST_F(RoadTest, SilentRtuFailsAfterItsTries) {
  ASSERT_EQ(PollRtu(7, nullptr, 0), 1);
  Run(19000);
  EXPECT_EQ(RadioFrames().size(), 3u);
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(Record(7).commState, 1);
  EXPECT_EQ(RtuMapState[6].commFail, 1u);
}

TEST_F(RoadTest, FrameTheCipherRefusesIsShownAsNotSentAndNobodyIsBlamed) {
  struct Case {
    const char* what;
    const char* mode;
    std::string key;
    uint32_t destination;
  };
  const Case cases[] = {
      {"malformed key, all-call", "legacy", "12-34", 300},
      {"AES without its library, one RTU", "aes", TestKeyText(), 7},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("alarmlog.dat"), ""));  // the log appends to an existing file
    SetIni(kEncryptionSection, kModeKey, c.mode);
    AesModeFlag = IsAesMode(c.mode) ? 1 : 0;
    LoadAesLibrary(0);
    SetIni(kEncryptionSection, kKeyKey, c.key.c_str());
    ASSERT_EQ(SendActivation(5, c.destination, 0, 0), 1) << c.what;
    Run(20000);  // past every retry of an awaited reply
    EXPECT_TRUE(RadioFrames().empty()) << c.what;
    EXPECT_TRUE(SentLines().empty()) << c.what;
    EXPECT_EQ(Count(), 0u) << c.what;
    for (uint32_t rtu = 1; rtu <= kRtus; ++rtu) {
      EXPECT_EQ(LastActivatedCode(rtu), 0) << c.what << " " << rtu;
      EXPECT_EQ(Record(rtu).commState, 0) << c.what << " " << rtu;
      EXPECT_EQ(RtuMapState[rtu - 1].commFail, 0u) << c.what << " " << rtu;
    }
    size_t notSent = 0;
    for (const auto& [code, text] : SystemLog()) {
      EXPECT_NE(code, 16) << c.what;  // no activation logged
      EXPECT_NE(code, 12) << c.what;  // no communication failure
      if (EndsWith(text, u"not sent")) ++notSent;
    }
    EXPECT_EQ(notSent, 1u) << c.what;
    ASSERT_FALSE(StatusTexts(1).empty()) << c.what;
    EXPECT_TRUE(EndsWith(StatusTexts(1).back(), u"Fail")) << c.what;
  }
}

}  // namespace
}  // namespace link_test
