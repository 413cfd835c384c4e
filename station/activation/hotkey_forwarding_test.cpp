/*
 * Runs SendHotkeyToPeer against a window that records the bytes it is given, then takes the
 * message apart again. The fixture makes that window, and each case decides whether it is
 * registered as link 2. A sent message is checked from both ends, tag and trailer, before the part
 * between them is expanded and compared with the record.
 */
#include "station/activation/hotkey_forwarding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/compression.h"
#include "station/activation/activation_test_station.h"

namespace {

class HotkeyForwarding : public activation_test::ActivationStation {
 protected:
  void SetUp() override {
    ActivationStation::SetUp();
    link_ = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg == kIpLinkSendBytes) {
        const auto* p = reinterpret_cast<const uint8_t*>(w);
        // The bytes are copied here because the sender frees its buffer once the send is over; l
        // is the message length.
        sent_.emplace_back(p, p + l);
      }
      return 1;
    });
  }
  void TearDown() override {
    // The handle is unregistered before the window is destroyed, so the link table does not keep a
    // dead handle.
    SetLinkWindowHandle(LinkWindow::kIpLink2, nullptr);
    platform::DestroyWindowHandle(link_);
    ActivationStation::TearDown();
  }
  HWND link_ = nullptr;
  std::vector<std::vector<uint8_t>> sent_;
};

TEST_F(HotkeyForwarding, SendsTheCompressedRecordWithItsSenderToThePeer) {
  const ActivationRecord rec = Record(1, kDestinationAllCall, 0, u"Msg");
  struct Case {
    int8_t peerByte;
    bool window;
    uint16_t peer;  // 0: nothing sent
  };
  // Byte 0 gives 899 and byte 5 gives 904; byte 2 gives 901, the station itself, and the last case
  // has a valid peer but no window.
  for (const Case& c : {Case{0, true, 899}, Case{2, true, 0}, Case{5, true, 904}, Case{5, false, 0}}) {
    base_->voiceRepeater = c.peerByte;  // own station 901: byte 2 is this station
    SetLinkWindowHandle(LinkWindow::kIpLink2, c.window ? link_ : nullptr);
    std::memset(IpLinkDestinationList, 0, sizeof IpLinkDestinationList);
    sent_.clear();
    SendHotkeyToPeer(rec);
    if (c.peer == 0) {
      EXPECT_TRUE(sent_.empty()) << int(c.peerByte);
      continue;
    }
    EXPECT_EQ(IpLinkDestinationList[0], c.peer);
    EXPECT_EQ(IpLinkDestinationList[1], 0);
    ASSERT_EQ(sent_.size(), 1u);
    const std::vector<uint8_t>& m = sent_[0];
    // Guards the subtraction below: a message shorter than the trailer would wrap the unsigned
    // offset.
    ASSERT_GT(m.size(), 7u + kHotkeySenderTrailer);
    EXPECT_EQ(std::memcmp(m.data(), kHotkeyTag, 7), 0);
    const size_t end = m.size() - kHotkeySenderTrailer;
    EXPECT_EQ(std::memcmp(m.data() + end, kHotkeySenderTag, 4), 0);
    EXPECT_EQ(m[end + 4] | (m[end + 5] << 8), 901);
    std::vector<uint8_t> expanded(kHotkeyCopyBytes);
    // The compressed part starts after the 7 tag bytes and stops at the trailer, so its length is
    // end - 7.
    ASSERT_EQ(platform::DecompressBuffer(m.data() + 7, expanded.data(), static_cast<uint32_t>(end - 7),
                                         kHotkeyCopyBytes),
              sizeof rec);
    EXPECT_EQ(std::memcmp(expanded.data(), &rec, sizeof rec), 0);
  }
}

}  // namespace
