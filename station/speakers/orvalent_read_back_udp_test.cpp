// "Download from RTU" end to end: the Program window's model queues the
// read-configuration request to a simulated NX400 over UDP, the unit answers
// with kind-16 blocks, the registered decoder writes the unit's section of
// rtu_temp.ini and hands the table to the window, which shows it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "station/speakers/function_table_model.h"
#include "station/speakers/program_test_station.h"
#include "tests/support/rtu_simulator.h"
#include "tests/support/scripted_ui.h"

namespace speakers_test {
namespace {

using testing_support::RtuSimulator;
using testing_support::SimBytes;
using testing_support::SimFrame;

// Appears in the staging file as the section "RTU 004".
constexpr uint32_t kUnit = 4;

// Stands up both ends of the transfer: a simulated unit holding a prepared program image, and a
// window that passes the finished table to the model. readBacks_ counts the tables the model has
// accepted, which is what the test waits for.
class OrvalentReadBackOverUdp : public ProgramStation {
 protected:
  void SetUp() override {
    ProgramStation::SetUp();
    sim_ = MakeUdpSimulator();
    // Bytes not set below stay zero; the inputs and functions they belong to are the empty ones in
    // the expected result.
    SimBytes image(1018, 0);
    const uint8_t program[] = {32, 48, 5, 0x53, 0x10, 30, 5, 5, 60, 0};
    std::copy(std::begin(program), std::end(program), image.begin());
    image[20] = 7;  // function 2: Quiet Test
    image[1006] = 2;  // input 1 starts function 2
    image[1010] = 1;  // in Continuous mode
    RtuSimulator::Behavior unit;
    // The replies are filed under request kind 6, the same kind the test later counts among the
    // received frames.
    unit.requestReplies[6] = testing_support::OrvalentReadBackBlocks(image, 400);
    AddSimulatedRtu(*sim_, kUnit, unit);
    SetUnitType(kUnit, "Orvalent-NX400");
    OpenUdpChannelTo(*sim_);
    // The message carries the unit number in w and a pointer to the table in l. A table the model
    // refuses is not counted, so the wait in the test would then not be met.
    window_ = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      const auto* table = reinterpret_cast<const ProgramEntry*>(l);
      if (msg == kReadBackMessage && model_.TakeReadBack(static_cast<uint32_t>(w), table)) ++readBacks_;
      return 0;
    });
    windows_.push_back(window_);
    // Registers the window as the Program window of the link code, so that the read-back message
    // has somewhere to arrive.
    SetLinkWindowHandle(LinkWindow::kProgramEntry, window_);
  }
  void TearDown() override {
    // The channel is reset while the simulator still exists, and the base fixture is taken down
    // last because the channel and simulator were set up on top of it.
    InitUdpChannel(0);
    sim_.reset();
    ProgramStation::TearDown();
  }

  std::unique_ptr<RtuSimulator> sim_;
  testing_support::ScriptedUi ui_;
  FunctionTableModel model_;
  HWND window_ = nullptr;
  int readBacks_ = 0;
};

TEST_F(OrvalentReadBackOverUdp, DownloadFromRtuFillsTheStagingFileAndTheWindow) {
  ASSERT_TRUE(model_.Open(kUnit));
  SetProgramWindowRtu(kUnit);
  ASSERT_TRUE(model_.DownloadFromRtu());
  // Waits for both the accepted table and a Count() of zero, so that the checks below do not run
  // in the middle of the exchange.
  ASSERT_TRUE(RunUntilAnswered([&] { return readBacks_ == 1 && Count() == 0; }));
  // Exactly one request must have reached the unit; a repeated request would raise the count to 2.
  EXPECT_EQ(sim_->CountFrames([](const SimFrame& f) { return f.Valid() && f.destination == kUnit && f.kind() == 6; }),
            1u);
  // Compares the complete list, so an extra line fails as well as a missing one. Empty functions
  // leave no Code lines, while inputs are listed even at zero: image byte 1006 with value 2 comes
  // out as input1=2, and byte 1010 with value 1 as input_mode1=1.
  EXPECT_EQ(Lines(RtuStagingPath(), u"RTU 004"),
            (std::vector<std::string>{"Code01_Opcode01=02", "Code01_String01=Wail", "Code01_Opcode02=18",
                                      "Code01_String02=Delay-10", "Code01_Opcode03=09",
                                      "Code01_String03=Digital Voice-785", "Code01_Opcode04=19",
                                      "Code01_String04=Relay 1 Cycle-5,5,60", "Code02_Opcode01=11",
                                      "Code02_String01=Quiet Test", "input1=2", "input2=0", "input3=0", "input4=0",
                                      "input_mode1=1", "input_mode2=0", "input_mode3=0", "input_mode4=0",
                                      "input_polarity1=0", "input_polarity2=0", "input_polarity3=0",
                                      "input_polarity4=0"}));
  EXPECT_EQ(model_.lastIndex(), 1u);
  // Stops the test on a wrong size, because the next line indexes the fourth command.
  ASSERT_EQ(model_.form().commands.size(), 4u);
  EXPECT_EQ(model_.form().commands[3].text, u"Relay 1 Cycle-5,5,60");
  // The table index counts from 0 and the entry number from 1. Entry 50 was left empty in the
  // image and still has its number.
  EXPECT_STREQ(model_.table()[49].entryNumber, "50");
  // Index 1 is function 2, the one that input 1 starts, hence the checked box and the Continuous
  // mode at position 0.
  model_.Show(1);
  EXPECT_TRUE(model_.form().inputChecked[0]);
  EXPECT_EQ(model_.form().inputMode[0], 1);
}

}  // namespace
}  // namespace speakers_test
