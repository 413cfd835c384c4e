// Test fixture of the TETRA and satellite gateways: the link's test station
// (a server station with rtu.dat, a main window, a recording status bar and
// the fake clock), LogFolder in a temporary folder, and the gateways' table
// entries registered; everything back at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/serial_port.h"
#include "station/core/station_globals.h"
#include "station/integrations/channel_gateways.h"
#include "station/integrations/gateway_text.h"
#include "station/integrations/tetra_radio.h"
#include "station/link/channel_gateway_table.h"
#include "station/link/link_test_station.h"
#include "tests/support/serial_pty.h"

namespace gateway_test {

class GatewayStation : public link_test::LinkStation {
 protected:
  void SetUp() override {
    LinkStation::SetUp();
    LogFolder = traces_.path();
    RegisterChannelGatewayServices();
    ResetTetraRadios();
  }
  void TearDown() override {
    ResetTetraRadios();
    ResetChannelGateways();
    LinkStation::TearDown();
    platform::ClearSerialDeviceOverrides();
    LogFolder.clear();
  }
  // A channel of that mode on the COM port.
  void SerialChannel(uint32_t c, uint8_t mode, const char* com) {
    SetChannel(c, mode);
    std::strcpy(base_->channels[c].comPort, com);
  }
  std::string Trace(const std::string& name) {
    std::string text;
    platform::ReadWholeFile(traces_.File(name), text);
    return text;
  }
  // The bytes as the hexadecimal text a TETRA radio hands on.
  static std::string Hex(const std::string& bytes) {
    return UpperHex(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
  }

  testing_support::TempFolder traces_;
};

}  // namespace gateway_test
