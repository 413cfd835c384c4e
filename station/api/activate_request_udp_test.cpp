// Activate requests over a real UDP channel to simulated RTUs on loopback:
// the handler posts its order, the main window runs it as action 19.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "station/api/activation_requests.h"
#include "station/api/api_test_station.h"
#include "station/link/udp_channel.h"
#include "tests/support/rtu_simulator.h"

namespace api_test {
namespace {

using testing_support::RtuSimulator;
using testing_support::SimFrame;

// Each test gets three simulated RTUs, numbered 1 to 3, behind a real UDP channel.
class ActivateOverUdp : public ApiStation {
 protected:
  void SetUp() override {
    ApiStation::SetUp();
    sim_ = MakeUdpSimulator();
    for (uint32_t n = 1; n <= 3; ++n) AddSimulatedRtu(*sim_, n);
    OpenUdpChannelTo(*sim_);
    runOrders_ = true;
  }
  void TearDown() override {
    // The channel is reset before the simulator it was opened to is destroyed, the reverse of
    // SetUp.
    InitUdpChannel(0);
    sim_.reset();
    ApiStation::TearDown();
  }
  // Counts the valid frames of kind 16 sent to one RTU. The wire value is the function number less
  // one, so function 2 is looked up as 1.
  uint32_t Activations(uint32_t rtu, uint8_t wire) {
    return sim_->CountFrames(
        [&](const SimFrame& f) { return f.Valid() && f.destination == rtu && f.kind() == 16 && f.info[1] == wire; });
  }
  std::unique_ptr<RtuSimulator> sim_;
};

TEST_F(ActivateOverUdp, TwoRequestsBackToBackBothReachTheirRtus) {
  SaveSettings();
  ASSERT_EQ(HandleActivateRequest(
                Doc(), R"({"eventID":"one","activate":{"function":"1","destination":{"individual":["1"]}}})", "10.0.0.9"),
            0);
  // Handled without waiting in between, so the first order must survive the second request.
  ASSERT_EQ(HandleActivateRequest(
                Doc(), R"({"eventID":"two","activate":{"function":"2","destination":{"individual":["2"]}}})", "10.0.0.9"),
            0);
  ASSERT_TRUE(RunUntilAnswered([&] { return Activations(1, 0) > 0 && Activations(2, 1) > 0 && Count() == 0; }));
  EXPECT_EQ(Activations(1, 0), 1u);  // function 1 is 0 on the wire
  EXPECT_EQ(Activations(2, 1), 1u);
  // Crossed pairs would show one order's function or destination leaking into the other; RTU 3 was
  // named by neither request.
  EXPECT_EQ(Activations(1, 1) + Activations(2, 0) + Activations(3, 0) + Activations(3, 1), 0u);
  EXPECT_EQ(Calls("PublishActivation").size(), 2u);
}

}  // namespace
}  // namespace api_test
