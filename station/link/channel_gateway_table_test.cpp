#include "station/link/channel_gateway_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station/core/stand_in_journal.h"

namespace {

int32_t g_readChannel = -1;
int32_t ReadsChannel(uint32_t* length, int8_t channel) {
  g_readChannel = channel;
  *length = 9;
  return channel;
}
uint8_t FlagSeven() { return 7; }

class ChannelGatewayTableTest : public ::testing::Test {
 protected:
  void SetUp() override { SetStandInJournal(true); }
  void TearDown() override {
    ResetChannelGateways();
    SetStandInJournal(false);
  }
};

TEST_F(ChannelGatewayTableTest, UnfilledEntriesKeepTheLinkWhole) {
  uint32_t length = 0;
  EXPECT_EQ(ChannelGateways().readTetraFrame(&length, 2), -1);
  EXPECT_EQ(ChannelGateways().satelliteMessageFlag(), 0);
  const uint8_t frame[] = {1, 2, 3};
  ChannelGateways().sendTetraSds(1, frame, 3);
  ChannelGateways().sendSdsOverHttp(frame, 3);
  ChannelGateways().submitSatelliteMessage("T-1", frame, 3);
  EXPECT_EQ(TakeStandInCalls(), (std::vector<std::string>{"SendTetraSds(1, 3)", "SendSdsOverHttp(3)",
                                                          "SubmitSatelliteMessage(T-1, 3)"}));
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
  EXPECT_EQ(ChannelGateways().readTetraFrame(&length, 3), -1);
}

}  // namespace
