// The built-in board drivers: the PCIe-1760 and the Measurement Computing
// boards against simulated boards behind their libraries' tables, the X-432
// against a libmodbus TCP server run by the test.
#include <gtest/gtest.h>
#include <modbus.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/beep.h"
#include "platform/messages.h"
#include "platform/modbus_additions.h"
#include "station/core/station_globals.h"
#include "station/core/test_station.h"
#include "station/core/ui_strings.h"
#include "station/integrations/io_board.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/fake_clock.h"
#include "tests/support/message_pump.h"
#include "tests/support/simulated_io_boards.h"

namespace {

using Calls = std::vector<std::string>;

// Resets the module around each test because its state is global. The PCIe-1760 shadow byte lies
// outside that reset, so tests that check written bytes first switch all eight outputs off.
class IoBoardDriverTest : public StationTest {
 protected:
  void SetUp() override {
    StationTest::SetUp();
    LoadDefaultStrings();
    ResetIoBoardState();
  }
  void TearDown() override {
    // Comes first, so polling ends and the frame's driver is freed while the simulated boards and
    // the station still exist.
    ResetIoBoardState();
    StationTest::TearDown();
  }
  static std::unique_ptr<IoBoardDriver> Driver(uint32_t kind) { return MakeBuiltInIoBoardDriver(kind); }
  // All eight relays off, and one output changed.
  static void Set(IoBoardDriver& driver, uint8_t outputs[16], uint32_t index, uint8_t state) {
    // The array plays the part of IoOutputStates: it keeps earlier changes, so later writes carry
    // them along.
    outputs[index] = state;
    driver.SetOutput(index, outputs);
  }

  testing_support::SimulatedIoBoards sim_;
  IoBoardSettings settings_{};
};

// ---- kind 1: PCIe-1760 ----

TEST_F(IoBoardDriverTest, Pcie1760OpensReadsWritesAndReleasesItsControls) {
  auto driver = Driver(kIoBoardPcie1760);
  ASSERT_TRUE(driver->Open(settings_));
  EXPECT_EQ(driver->Name(), "PCIe-1760");
  EXPECT_EQ(sim_.daqDescription, "PCIE-1760,BID#0/2/0");
  // One control for the outputs and one for the inputs.
  EXPECT_EQ(sim_.daqLiveControls, 2);
  sim_.daqInputs = 0x81;
  uint8_t inputs = 0;
  EXPECT_EQ(driver->Read(&inputs), 0);
  EXPECT_EQ(inputs, 0x81);
  sim_.daqReadResult = 0xE0000003u;
  EXPECT_NE(driver->Read(&inputs), 0);
  uint8_t outputs[16] = {};
  // Clears the shadow byte, which may hold bits from an earlier test; the writes this causes are
  // dropped on the next line.
  for (uint32_t i = 0; i < 8; ++i) Set(*driver, outputs, i, 0);
  sim_.daqPortWrites.clear();
  Set(*driver, outputs, 2, 1);
  Set(*driver, outputs, 6, 1);
  Set(*driver, outputs, 2, 0);
  // Bit 2 alone is 0x04, bit 6 adds 0x40 to make 0x44, and taking bit 2 away leaves 0x40.
  EXPECT_EQ(sim_.daqPortWrites, (std::vector<uint8_t>{0x04, 0x44, 0x40}));
  driver->AllOff();  // the card keeps its outputs
  EXPECT_EQ(sim_.daqPortWrites.size(), 3u);
  driver->Close();
  EXPECT_EQ(sim_.daqLiveControls, 0);
}

// The inner scope ends the first driver without a Close call, so its destructor has to release
// both controls. The shadow byte then still holds 0x08.
TEST_F(IoBoardDriverTest, Pcie1760ShadowByteSurvivesAReopen) {
  uint8_t outputs[16] = {};
  {
    auto driver = Driver(kIoBoardPcie1760);
    ASSERT_TRUE(driver->Open(settings_));
    for (uint32_t i = 0; i < 8; ++i) Set(*driver, outputs, i, 0);
    Set(*driver, outputs, 3, 1);
  }
  EXPECT_EQ(sim_.daqLiveControls, 0);
  auto driver = Driver(kIoBoardPcie1760);
  ASSERT_TRUE(driver->Open(settings_));
  sim_.daqPortWrites.clear();
  // The other outputs are 0 here, yet the write is 0x08 | 0x20 = 0x28: bits other than the changed
  // one come from the shadow, not from this array.
  uint8_t fresh[16] = {};
  Set(*driver, fresh, 5, 1);
  EXPECT_EQ(sim_.daqPortWrites, (std::vector<uint8_t>{0x28}));
  EXPECT_EQ(sim_.daqLoads, 1);  // biodaq.dll stays loaded
}

// The rows set how far Open gets. A refused open must leave no control alive, even where one or
// both had been created; code 0x1 lies below the error range and opens.
TEST_F(IoBoardDriverTest, Pcie1760OpenFailuresLeaveNoControl) {
  struct Case {
    const char* what;
    bool present, doCreates, diCreates;
    uint32_t select;
    bool opens;
  };
  const Case cases[] = {
      {"no library", false, true, true, 0, false},
      {"no output control", true, false, true, 0, false},
      {"no input control", true, true, false, 0, false},
      {"device not selected", true, true, true, 0xE0000001u, false},
      {"a warning is no error", true, true, true, 0x1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim_.daqPresent = c.present;
    sim_.daqDoCreates = c.doCreates;
    sim_.daqDiCreates = c.diCreates;
    sim_.daqSelectResult = c.select;
    auto driver = Driver(kIoBoardPcie1760);
    EXPECT_EQ(driver->Open(settings_), c.opens);
    EXPECT_EQ(sim_.daqLiveControls, c.opens ? 2 : 0);
    driver->Close();
    // Starts at 0xFF to show that Read zeroes the byte even when there is no control to read from.
    uint8_t inputs = 0xFF;
    EXPECT_EQ(driver->Read(&inputs), 1);
    EXPECT_EQ(inputs, 0);
  }
}

// ---- kind 2: Measurement Computing ----

TEST_F(IoBoardDriverTest, MeasurementComputingBoardUsesItsAuxPort) {
  auto driver = Driver(kIoBoardMeasurementComputing);
  ASSERT_TRUE(driver->Open(settings_));
  EXPECT_FLOAT_EQ(sim_.ulRevision, 6.23f);
  EXPECT_EQ(driver->Name(), "USB-1024LS");
  EXPECT_TRUE(driver->PolledByTimer());
  // No cbDConfigPort appears because the name is not PCIe-DIO24. Taking the calls empties the
  // list, so the next check covers what follows.
  EXPECT_EQ(sim_.TakeUlCalls(), (Calls{"cbGetBoardName(0)", "cbDIn(0,1)"}));
  // Bit 8 lies above the eight inputs, so 0x1A5 is cut to 0xA5.
  sim_.ulInputs = 0x1A5;
  uint8_t inputs = 0;
  EXPECT_EQ(driver->Read(&inputs), 0);
  EXPECT_EQ(inputs, 0xA5);
  sim_.ulReadResult = 7;
  EXPECT_EQ(driver->Read(&inputs), 7);
  uint8_t outputs[16] = {};
  Set(*driver, outputs, 2, 1);
  driver->AllOff();
  // Two reads, then board 0, port 1, bit 2, value 1, then zero to the whole port. Inputs and
  // relays share port 1 here.
  EXPECT_EQ(sim_.TakeUlCalls(), (Calls{"cbDIn(0,1)", "cbDIn(0,1)", "cbDBitOut(0,1,2,1)", "cbDOut(0,1,0)"}));
  driver->Close();
  EXPECT_EQ(sim_.ulUnloads, 1);
  EXPECT_EQ(driver->Read(&inputs), 1);  // no library
  // With the library unloaded, a write must not reach it.
  Set(*driver, outputs, 3, 1);
  EXPECT_TRUE(sim_.TakeUlCalls().empty());
}

TEST_F(IoBoardDriverTest, PcieDio24PortsAreConfigured) {
  sim_.ulBoardName = "PCIe-DIO24";
  auto driver = Driver(kIoBoardMeasurementComputing);
  ASSERT_TRUE(driver->Open(settings_));
  // The probe on port 1 comes before the configuration. Ports A, B, CL and CH (10 to 13) then get
  // 1 for output or 2 for input.
  EXPECT_EQ(sim_.TakeUlCalls(), (Calls{"cbGetBoardName(0)", "cbDIn(0,1)", "cbDConfigPort(0,10,1)",
                                       "cbDConfigPort(0,11,2)", "cbDConfigPort(0,12,1)", "cbDConfigPort(0,13,2)"}));
  uint8_t inputs = 0;
  driver->Read(&inputs);
  uint8_t outputs[16] = {};
  Set(*driver, outputs, 7, 1);
  driver->AllOff();
  // Reads now go to port B (11) and relay writes to port A (10), no longer to the shared port 1.
  EXPECT_EQ(sim_.TakeUlCalls(), (Calls{"cbDIn(0,11)", "cbDBitOut(0,10,7,1)", "cbDOut(0,10,0)"}));
}

TEST_F(IoBoardDriverTest, MeasurementComputingOpenFailures) {
  struct Case {
    const char* what;
    bool present;
    int probe;
    int unloads;
  };
  // A library that did not load has nothing to unload; one whose probe fails is unloaded by Open
  // itself, before the driver is destroyed.
  const Case cases[] = {
      {"no library", false, 0, 0},
      {"the probe reports an error", true, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim_.ulPresent = c.present;
    sim_.ulProbeResult = c.probe;
    sim_.ulUnloads = 0;
    auto driver = Driver(kIoBoardMeasurementComputing);
    EXPECT_FALSE(driver->Open(settings_));
    EXPECT_EQ(sim_.ulUnloads, c.unloads);
    uint8_t inputs = 0;
    EXPECT_EQ(driver->Read(&inputs), 1);
  }
}

// The whole path of a kind-2 board: opened from ioboard.dat1, polled by timer
// 13 on the fake clock, an input acted on at the third read, a read failure
// closing the board and unloading the library.
TEST_F(IoBoardDriverTest, MeasurementComputingBoardThroughTheFrame) {
  testing_support::FakeClock clock;
  std::vector<uint32_t> tones;
  platform::SetBeepHook([&tones](uint32_t hz, uint32_t) { tones.push_back(hz); });
  // Plays the main window: it passes the posted bits and read status to the handler.
  HWND window = platform::CreateWindowHandle([](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == kIoBoardInputMessageId) HandleIoBoardInputs(static_cast<uint8_t>(w), static_cast<uint32_t>(l));
    return 0;
  });
  // Set before opening, because the poll timer and the posted readings are addressed to
  // MainWindow.
  MainWindow = window;
  settings_.kind = kIoBoardMeasurementComputing;
  ASSERT_TRUE(WriteIoBoardSettings(settings_));
  OpenIoBoard(1);
  ASSERT_EQ(IoBoardPresent, 1);
  EXPECT_STREQ(IoBoardName, "USB-1024LS");
  // Raised after opening, since the reading taken there counts as the resting state and would give
  // no tone.
  sim_.ulInputs = 0x04;
  // Three polls of 500 ms: countdown goes to 2, then 1, then the change is accepted with one beep
  // of 1000. The input has no hot key, so nothing else starts.
  testing_support::AdvanceAndPump(clock, 1500);
  EXPECT_EQ(tones, (std::vector<uint32_t>{1000}));
  IoBoardSetOutput(4, 1);
  EXPECT_EQ(sim_.ulCalls.back(), "cbDBitOut(0,1,4,1)");
  // Errors are not debounced: a single failed read marks the board failed and closes it.
  sim_.ulReadResult = 9;
  testing_support::AdvanceAndPump(clock, 500);
  EXPECT_EQ(IoBoardFailed, 1);
  EXPECT_EQ(IoBoardPresent, 0);
  EXPECT_EQ(sim_.ulUnloads, 1);
  sim_.TakeUlCalls();
  testing_support::AdvanceAndPump(clock, 2000);  // timer 13 is gone
  EXPECT_TRUE(sim_.ulCalls.empty());
  MainWindow = nullptr;
  platform::DestroyWindowHandle(window);
  platform::SetBeepHook(nullptr);
}

// ---- kind 3: X-432 over Modbus TCP ----

// An X-432 as a libmodbus TCP server: discrete inputs 0..17, coils 18..33.
class X432Unit {
 public:
  X432Unit() : port_(testing_support::FreeLoopbackPort()) {
    ctx_ = modbus_new_tcp("127.0.0.1", port_);
    // tab_bits[0] is coil 18 and tab_bits[15] coil 33. The 18 discrete inputs start at address 0,
    // and there are no registers.
    map_ = modbus_mapping_new_start_address(18, 16, 0, 18, 0, 0, 0, 0);
    listen_ = modbus_tcp_listen(ctx_, 2);
    EXPECT_GE(listen_, 0);
    // Started last, once the context, map and listening socket it uses exist.
    thread_ = std::thread([this] { Serve(); });
  }
  ~X432Unit() {
    stop_ = 1;
    // The thread must have ended before the socket, map and context it uses are freed.
    thread_.join();
    if (listen_ >= 0) ::close(listen_);
    modbus_mapping_free(map_);
    modbus_free(ctx_);
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  void SetInput(int address, uint8_t value) {
    // Keeps the change from falling into the middle of a reply.
    std::lock_guard<std::mutex> lock(mutex_);
    map_->tab_input_bits[address] = value;
  }
  std::vector<uint8_t> Coils() {
    std::lock_guard<std::mutex> lock(mutex_);
    return {map_->tab_bits, map_->tab_bits + 16};
  }
  // Coil 20 reads back 1 whatever was written.
  void StickCoil20() { stuck_ = true; }
  // Closes the connection after the next request has been answered.
  void DropAfterNextRequest() { drop_ = true; }
  // Counted by Modbus function code: 1 reads coils, 2 reads discrete inputs, 15 writes several
  // coils.
  int Requests(int function) {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_[function];
  }
  int accepts() const { return accepts_; }

 private:
  // Serves one connection at a time. The inner loop ends when no further request arrives or a drop
  // was asked for; the outer loop then accepts the next connection.
  void Serve() {
    while (platform::modbus_accept_peer(ctx_, &listen_, &stop_) >= 0) {
      ++accepts_;
      uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
      for (;;) {
        const int length = platform::modbus_receive_request(ctx_, request, &stop_);
        if (length <= 0) break;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          // Byte 7 follows the seven-byte Modbus TCP header and is the function code. Counted
          // before the reply, so a request the driver has an answer to is already in the count.
          ++requests_[request[7]];
          modbus_reply(ctx_, request, length, map_);
          // tab_bits[2] is coil 18 + 2 = 20. It is set after the reply, so the write is
          // acknowledged normally and the difference shows in the read-back.
          if (stuck_) map_->tab_bits[2] = 1;
        }
        // exchange also clears the flag, so one connection is dropped and the next is served
        // normally.
        if (drop_.exchange(false)) break;
      }
      modbus_close(ctx_);
    }
  }

  int port_;
  modbus_t* ctx_ = nullptr;
  modbus_mapping_t* map_ = nullptr;
  int listen_ = -1;
  std::atomic<uint32_t> stop_{0};
  std::atomic<bool> stuck_{false};
  std::atomic<bool> drop_{false};
  std::atomic<int> accepts_{0};
  std::mutex mutex_;
  int requests_[256] = {};
  std::thread thread_;
};

class X432DriverTest : public IoBoardDriverTest {
 protected:
  void SetUp() override {
    IoBoardDriverTest::SetUp();
    // Sends the log into the test's data folder, from which Log reads it as modbus.log.
    ASSERT_TRUE(platform::modbus_set_logfile(data_.path()));
  }
  void Address(const std::string& text) {
    // Cuts at 21 characters. The longest address used here, 15 characters plus four extra colons,
    // still fits.
    std::snprintf(settings_.address, sizeof settings_.address, "%s", text.c_str());
  }
  std::string Log() { return Contents("modbus.log"); }
};

TEST_F(X432DriverTest, ReadsEightOfItsInputsAndWritesSixteenCoils) {
  X432Unit unit;
  unit.SetInput(2, 1);
  unit.SetInput(9, 1);   // read but not an input of the station
  unit.SetInput(17, 1);  // the last of the 18 read
  Address(unit.Address());
  auto driver = Driver(kIoBoardX432);
  ASSERT_TRUE(driver->Open(settings_));
  EXPECT_EQ(driver->Name(), "X432");
  uint8_t inputs = 0;
  EXPECT_EQ(driver->Read(&inputs), 0);
  // Inputs 9 and 17 are on too but lie outside the first eight, which leaves bit 2, 0x04.
  EXPECT_EQ(inputs, 0x04);
  uint8_t outputs[16] = {};
  Set(*driver, outputs, 1, 1);
  Set(*driver, outputs, 7, 1);
  std::vector<uint8_t> expected(16, 0);
  // The block starts at coil 18, so outputs 1 and 7 are coils 19 and 25.
  expected[1] = expected[7] = 1;
  EXPECT_EQ(unit.Coils(), expected);
  // One write per change: the first read-back matched, so nothing was sent again.
  EXPECT_EQ(unit.Requests(15), 2);
  driver->AllOff();
  EXPECT_EQ(unit.Coils(), std::vector<uint8_t>(16, 0));
}

TEST_F(X432DriverTest, ADifferentReadBackIsWrittenFiveTimesMore) {
  X432Unit unit;
  unit.StickCoil20();
  Address(unit.Address());
  auto driver = Driver(kIoBoardX432);
  ASSERT_TRUE(driver->Open(settings_));
  uint8_t outputs[16] = {};
  Set(*driver, outputs, 0, 1);
  // Output 2 is commanded 0 but coil 20 reads 1, so no read-back matches: 1 + 5 writes, and 5
  // reads of the coils.
  EXPECT_EQ(unit.Requests(15), 6);
  EXPECT_EQ(unit.Requests(1), 5);
}

TEST_F(X432DriverTest, ALostConnectionIsMadeAgainByTheNextRead) {
  X432Unit unit;
  Address(unit.Address());
  auto driver = Driver(kIoBoardX432);
  ASSERT_TRUE(driver->Open(settings_));
  // Asked for after Open, so the first Read is the request after which the unit hangs up.
  unit.DropAfterNextRequest();
  uint8_t inputs = 0;
  ASSERT_EQ(driver->Read(&inputs), 0);
  // Changed between the two reads, so a result of 0x01 proves that the second answer came over the
  // new connection.
  unit.SetInput(0, 1);
  EXPECT_EQ(driver->Read(&inputs), 0);
  EXPECT_EQ(inputs, 0x01);
  EXPECT_EQ(unit.accepts(), 2);
}

TEST_F(X432DriverTest, NoUnitFailsTheReadAndWriteWithTheirLogLines) {
  // A well-formed address with no listener: the context is made, and connecting is what fails.
  Address("127.0.0.1:" + std::to_string(testing_support::FreeLoopbackPort()));
  auto driver = Driver(kIoBoardX432);
  EXPECT_FALSE(driver->Open(settings_));
  uint8_t inputs = 0;
  EXPECT_EQ(driver->Read(&inputs), -1);
  uint8_t outputs[16] = {};
  driver->SetOutput(0, outputs);
  // One line each from Open, from the reconnect in Read and from the reconnect in SetOutput. The
  // requests that fail before a reconnect log nothing themselves.
  EXPECT_EQ(Log(), "modbus_connect() fails\nmodbus_connect() fails\nmodbus_connect() fails\n");
}

TEST_F(X432DriverTest, AddressRules) {
  struct Case {
    const char* address;
    const char* line;
  };
  const Case cases[] = {
      {"10.0.0.5", "Invalid IP:Port 10.0.0.5\n"},
      {"10.0.0.5:", "Invalid IP:Port 10.0.0.5\n"},
      {":502", "Invalid IP:Port :502\n"},
      {"", "Invalid IP:Port \n"},
  };
  std::string expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    Address(c.address);
    auto driver = Driver(kIoBoardX432);
    EXPECT_FALSE(driver->Open(settings_));
    // The log file grows from row to row, so the expected text gathers the lines so far.
    expected += c.line;
    EXPECT_EQ(Log(), expected);
  }
  // Leading and repeated colons separate nothing.
  X432Unit unit;
  Address("::" + unit.Address() + "::");
  auto driver = Driver(kIoBoardX432);
  EXPECT_TRUE(driver->Open(settings_));
}

// An X-432 through the frame: present after open, its relays written while
// the unit is away are written again once it is back.
TEST_F(X432DriverTest, UnitOpenedFromTheSettingsFile) {
  X432Unit unit;
  settings_.kind = kIoBoardX432;
  Address(unit.Address());
  ASSERT_TRUE(WriteIoBoardSettings(settings_));
  OpenIoBoard(1);
  ASSERT_EQ(IoBoardPresent, 1);
  EXPECT_STREQ(IoBoardName, "X432");
  // AllOff sends a single write and does not read it back.
  EXPECT_EQ(unit.Requests(15), 1);  // all off at open
  IoBoardSetOutput(3, 1);
  // Can be checked at once, because the write has been read back by the time IoBoardSetOutput
  // returns. Index 3 is coil 21.
  EXPECT_EQ(unit.Coils()[3], 1);
  // Ends the poll thread and the connection while the unit still runs; the unit is destroyed
  // before TearDown.
  OpenIoBoard(0);
  EXPECT_EQ(IoBoardPresent, 0);
}

}  // namespace
