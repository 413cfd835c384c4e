// The station side of the IP channels' tests: a temporary server station
// (data and log folders, a zeroed settings record, RTU records 1..n), the
// views of the receive rings and traffic logs the tests read, and the link
// settings the simulated RTUs share with it. On request the receive path runs
// behind the channels: the receive tick decodes what they put into the rings.
// Everything is undone afterwards.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/core/ui_strings.h"
#include "station/link/family_decoder_recorders.h"
#include "station/link/link_encryption.h"
#include "station/link/link_frame.h"
#include "station/link/link_records.h"
#include "station/link/receive_rings.h"
#include "station/link/receive_tick.h"
#include "tests/support/call_recorder.h"
#include "station/link/tcp_channel.h"
#include "tests/support/fake_clock.h"
#include "tests/support/message_pump.h"
#include "tests/support/rtu_simulator.h"
#include "tests/support/temp_folder.h"

class IpChannelTest : public ::testing::Test {
 public:
  // Legacy-mode link settings with a key made from seed.
  static testing_support::SimLinkSettings LegacyLink(int seed, uint16_t securityCode) {
    testing_support::SimLinkSettings link;
    for (int i = 0; i < 16; ++i) link.keyText += (i ? "-" : "") + std::to_string((seed + i * 11) % 256);
    link.securityCode = securityCode;
    return link;
  }
  // Link settings with a 32-group key, in AES mode or legacy mode.
  static testing_support::SimLinkSettings KeyedLink(bool aes, uint16_t securityCode, uint32_t groupAddressBase) {
    testing_support::SimLinkSettings link;
    for (int i = 0; i < 32; ++i) link.keyText += (i ? "-" : "") + std::to_string((i * 37 + 11) % 256);
    link.aes = aes;
    link.securityCode = securityCode;
    link.groupAddressBase = groupAddressBase;
    return link;
  }

 protected:
  void SetUpStation(uint32_t rtus) {
    DataFolder = data_.path();
    LogFolder = logs_.path();
    IsClientStation = 0;
    RtuCount = rtus;
    GroupAddressBase = 300;
    settings_ = std::make_unique<BaseRecord>();
    ActiveSettings = settings_.get();
    ASSERT_TRUE(platform::CreateEmptyFileIfMissing(platform::JoinPath(DataFolder, "rtu.dat")));
    for (uint32_t n = 1; n <= rtus; ++n) SetRecordAddress(n, "");
    ResetReceiveRings();
    link_test::RegisterRecordingFamilyDecoders();
  }
  void TearDownStation() {
    StopReceivePath();
    ResetReceiveRings();
    ResetStatusFamilyDecoders();
    ActiveSettings = nullptr;
    DataFolder.clear();
    LogFolder.clear();
    RtuCount = 0;
    GroupAddressBase = 300;
  }

  // The RTU record's address (that of channel 0).
  void SetRecordAddress(uint32_t number, const std::string& address) {
    auto record = std::make_unique<RtuRecord>();
    std::snprintf(record->numberText, sizeof record->numberText, "%03u", number);
    platform::CopyToField(record->channel1IpAddress, sizeof record->channel1IpAddress, address);
    RtuRecord* rec = record.get();
    ASSERT_EQ(write_rtu(&rec, number - 1), sizeof(RtuRecord));
  }

  // The unread bytes of a channel's ring.
  static std::string Ring(uint32_t channel) {
    const ReceiveRing& ring = ReceiveRings[channel];
    std::string bytes;
    for (uint32_t i = ring.readIndex.load(); i != ring.writeIndex.load(); i = (i + 1) % kReceiveRingSize) {
      bytes.push_back(static_cast<char>(ring.bytes[i]));
    }
    return bytes;
  }
  // The information field of the one frame a ring holds, decoded.
  static testing_support::SimFrame RingFrame(uint32_t channel, const testing_support::SimLinkSettings& link) {
    const std::string ring = Ring(channel);
    if (ring.size() < 6) return {};
    return testing_support::DecodeSimFrame(link, testing_support::SimBytes(ring.begin() + 3, ring.end() - 3));
  }
  // Today's traffic log of the prefix ("tcp_", "udp_").
  static std::string TrafficLog(const char* prefix) {
    std::string text;
    platform::ReadWholeFile(TrafficLogPath(prefix), text);
    return text;
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  // Runs the receive path behind the channels: the station's number 901, the
  // link's site code and key (and AES mode when the link has it), the fake
  // clock, and a main window whose 25 ms timer runs the receive tick. The
  // family decoders are recording fakes (family_decoder_recorders.h). Undone by
  // TearDownStation, which the test closes its channels before.
  void StartReceivePath(const testing_support::SimLinkSettings& link) {
    platform::SetUiThread();
    LoadDefaultStrings();
    savedErrorLogFolder_ = ErrorLogFolder();
    SetErrorLogFolder(logs_.path());
    std::snprintf(settings_->ownStationNumberText, sizeof settings_->ownStationNumberText, "%03u", link.stationNumber);
    settings_->securityCode = link.securityCode;
    ASSERT_TRUE(platform::WriteIniString(kEncryptionSection, kModeKey, link.aes ? "aes" : "legacy", MainIniPath()));
    ASSERT_TRUE(platform::WriteIniString(kEncryptionSection, kKeyKey, link.keyText.c_str(), MainIniPath()));
    AesModeFlag = link.aes ? 1 : 0;
    if (link.aes) {
      ASSERT_EQ(LoadAesLibrary(1), 1);
    }
    LoadOwnStationNumber();
    InvalidateRtuTypeCache();
    ClearDuplicateFilter();
    ReceiveChannelCursor = 0;
    SetCallRecording(true);
    clock_.emplace();
    mainWindow_ = platform::CreateWindowHandle([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    MainWindow = mainWindow_;
    SetTimer(mainWindow_, 1, 25, IncomingTimerProc);
    receivePath_ = true;
  }
  void StopReceivePath() {
    if (!receivePath_) return;
    receivePath_ = false;
    KillTimer(mainWindow_, 1);
    platform::DestroyWindowHandle(mainWindow_);
    MainWindow = nullptr;
    mainWindow_ = nullptr;
    clock_.reset();
    SetCallRecording(false);
    LoadAesLibrary(0);
    AesModeFlag = 0;
    ClearDuplicateFilter();
    InvalidateRtuTypeCache();
    ReceiveChannelCursor = 0;
    SetErrorLogFolder(savedErrorLogFolder_);
  }
  // For a burst of status replies (kind 13 with the status's form) from RTUs
  // 1..count of the simulator: waits until it has sent them all and they have
  // filled the channel's ring (no room for one more), before the first tick;
  // then runs the receive tick at its pace and expects every reply decoded
  // once.
  void ExpectEveryReplyDecoded(testing_support::RtuSimulator& sim, const testing_support::SimLinkSettings& link,
                               const testing_support::SimStatus& status, uint32_t count, uint32_t channel) {
    const size_t replySize =
        testing_support::BuildSimFrame(link, 901, 1, testing_support::BuildStatusReply(13, status, 0)).size();
    if (status.longForm) {
      EXPECT_EQ(replySize, link.aes ? 102u : 88u);
    }
    for (uint32_t number = 1; number <= count; ++number) ASSERT_TRUE(sim.WaitForSent(number, 1));
    ASSERT_TRUE(testing_support::Eventually([&] { return ReceiveRingUsed(channel) + replySize >= kReceiveRingSize; }));
    const std::vector<uint32_t> decoded = DecodeStatusReplies(count);
    EXPECT_EQ(decoded.size(), count);
    EXPECT_EQ(std::set<uint32_t>(decoded.begin(), decoded.end()).size(), count);
  }
  // Runs the receive timer at its own pace, 25 ms of the fake clock a tick,
  // until count status replies have been decoded (or the fixtures' real-time
  // limit has passed with none decoded: a slow machine that still decodes is
  // given the time it needs); the RTU numbers of the decoded replies, in order.
  std::vector<uint32_t> DecodeStatusReplies(size_t count) {
    static constexpr std::string_view kDecoded = "DecodeSirenStatusReply(";
    std::vector<uint32_t> units;
    const auto wait = std::chrono::milliseconds(testing_support::kFixtureWaitMs);
    auto limit = std::chrono::steady_clock::now() + wait;
    while (units.size() < count && std::chrono::steady_clock::now() < limit) {
      testing_support::AdvanceAndPump(*clock_, 25);
      const size_t before = units.size();
      for (const std::string& call : TakeTestCalls()) {
        if (call.rfind(kDecoded, 0) != 0) continue;
        units.push_back(static_cast<uint32_t>(std::atoi(call.c_str() + kDecoded.size())));
      }
      if (units.size() > before) limit = std::chrono::steady_clock::now() + wait;
    }
    return units;
  }

  testing_support::TempFolder data_;
  testing_support::TempFolder logs_;
  std::unique_ptr<BaseRecord> settings_;
  std::optional<testing_support::FakeClock> clock_;
  HWND mainWindow_ = nullptr;
  bool receivePath_ = false;
  std::string savedErrorLogFolder_;
};
