// The station side of the IP channels' tests: a temporary server station
// (data and log folders, a zeroed settings record, RTU records 1..n), the
// views of the receive rings and traffic logs the tests read, and the link
// settings the simulated RTUs share with it. Everything is undone afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/link/receive_rings.h"
#include "station/link/tcp_channel.h"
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
  }
  void TearDownStation() {
    ResetReceiveRings();
    ActiveSettings = nullptr;
    DataFolder.clear();
    LogFolder.clear();
    RtuCount = 0;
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

  testing_support::TempFolder data_;
  testing_support::TempFolder logs_;
  std::unique_ptr<BaseRecord> settings_;
};
