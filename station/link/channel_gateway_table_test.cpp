/*
 * Checks both states of the gateway table: entries nobody filled answer with neutral values or
 * leave a line in the error log, and registered entries are called in their place. The table
 * belongs to the whole process, so the fixture resets it after each test and sends the error log
 * to a temporary folder while the test runs. The test's own entries are plain functions because
 * the table holds bare function pointers; the channel they saw comes back through a global.
 */
#include "station/link/channel_gateway_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "station/core/error_log.h"
#include "tests/support/temp_folder.h"

namespace {

// Starts at -1, which is no channel, so a call that never came cannot pass for one.
int32_t g_readChannel = -1;
int32_t ReadsChannel(uint32_t* length, int8_t channel) {
  g_readChannel = channel;
  *length = 9;
  return channel;
}
uint8_t FlagSeven() { return 7; }

class ChannelGatewayTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = ErrorLogFolder();
    SetErrorLogFolder(logs_.path());
  }
  void TearDown() override {
    ResetChannelGateways();
    SetErrorLogFolder(saved_);
  }
  // The error log's text of today.
  std::string Log() const {
    std::string all;
    for (const std::string& name : platform::ListFiles(logs_.path(), "*.log")) {
      std::string bytes;
      platform::ReadWholeFile(logs_.File(name), bytes);
      all += bytes;
    }
    return all;
  }

  testing_support::TempFolder logs_;
  std::string saved_;
};

TEST_F(ChannelGatewayTableTest, UnfilledEntriesKeepTheLinkWhole) {
  uint32_t length = 0;
  EXPECT_EQ(ChannelGateways().readTetraFrame(&length, 2), -1);
  EXPECT_EQ(ChannelGateways().satelliteMessageFlag(), 0);
  const uint8_t frame[] = {1, 2, 3};
  ChannelGateways().sendTetraSds(1, frame, 3);
  ChannelGateways().sendSdsOverHttp(frame, 3);
  ChannelGateways().submitSatelliteMessage("T-1", frame, 3);
  // Nothing is sent; each gap is logged (once for the run).
  const std::string log = Log();
  for (const char* name : {"SendTetraSds", "SendSdsOverHttp", "SubmitSatelliteMessage"}) {
    EXPECT_NE(log.find(std::string("service not in this program: ") + name), std::string::npos) << name << "\n" << log;
  }
}

TEST_F(ChannelGatewayTableTest, RegisteredEntriesAreCalledAndNullOnesLeftAsTheyWere) {
  ChannelGatewayServices services;
  services.readTetraFrame = ReadsChannel;
  RegisterChannelGateways(services);
  ChannelGatewayServices flag;
  flag.satelliteMessageFlag = FlagSeven;
  RegisterChannelGateways(flag);  // the reader registered before stays
  uint32_t length = 0;
  EXPECT_EQ(ChannelGateways().readTetraFrame(&length, 3), 3);
  EXPECT_EQ(g_readChannel, 3);
  EXPECT_EQ(length, 9u);
  EXPECT_EQ(ChannelGateways().satelliteMessageFlag(), 7);
  ResetChannelGateways();
  // -1 again shows that the reset brought back a callable default, not a null pointer.
  EXPECT_EQ(ChannelGateways().readTetraFrame(&length, 3), -1);
}

}  // namespace
