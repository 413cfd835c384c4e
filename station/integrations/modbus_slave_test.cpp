/*
 * Exercises the Modbus slave in two ways: hand-built request bytes go straight to the request
 * mapper, and live servers answer a libmodbus client over loopback TCP or a pseudo-terminal.
 * Orders arrive as messages to a window the base fixture installs as MainWindow, so a test sees
 * them after Orders() has pumped the queue. Settings are written to the main ini before a server
 * starts, because it reads them at start. The derived fixtures add RTU states, a free TCP port or
 * a serial port, and teardown stops the servers before the window goes.
 */
#include "station/integrations/modbus_slave.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/ini.h"
#include "platform/messages.h"
#include "platform/modbus_additions.h"
#include "platform/serial_port.h"
#include "platform/text.h"
#include "station/activation/function_codes.h"
#include "station/core/rtu_map_state.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/core/test_station.h"
#include "station/core/ui_strings.h"
#include "station/link/command_log.h"
#include "station/network/remote_requests.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/message_pump.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/serial_pty.h"

namespace {

// The part of a RemoteOrder the tests compare. The defaulted equality lets whole vectors be
// checked at once, so a missing, extra or misordered order fails the same expectation.
struct Order {
  uint32_t action;
  uint32_t index;
  std::string source;
  bool operator==(const Order&) const = default;
};
// GoogleTest finds this by argument lookup and prints readable orders when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Order& o) {
  return os << "{" << o.action << "," << o.index << ",\"" << o.source << "\"}";
}

class ModbusSlaveTest : public StationTest {
 protected:
  void SetUp() override {
    StationTest::SetUp();
    LoadDefaultStrings();
    // The message carries ownership of the order, so the handler has to take it to free it. It
    // runs inside PumpMessages, on the test's thread, which is why orders_ has no lock although
    // servers post from their own threads.
    window_ = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM, LPARAM l) -> LRESULT {
      if (msg == kRemoteOrderMessage) orders_.push_back(platform::TakeOwned<RemoteOrder>(l));
      return 0;
    });
    MainWindow = window_;
  }
  void TearDown() override {
    // Order matters: with the servers stopped nothing new is posted, the pump then takes ownership
    // of orders still queued, and after that the window can go.
    StartModbusSlave(0);
    platform::PumpMessages();
    MainWindow = nullptr;
    platform::DestroyWindowHandle(window_);
    orders_.clear();
    StationTest::TearDown();
  }
  // A failed ASSERT leaves this helper but not the calling test, which goes on with the failure
  // recorded.
  void Ini(const char* section, const char* key, const std::string& value) {
    ASSERT_TRUE(platform::WriteIniString(section, key, value.c_str(), MainIniPath()));
  }
  // The orders posted so far, taken.
  std::vector<Order> Orders() {
    platform::PumpMessages();
    std::vector<Order> out;
    for (const auto& o : orders_) out.push_back({o->action, o->index, o->sourceName});
    // The orders are kept after being reported, so a test can still inspect the record behind one;
    // orders_ is emptied so the next call reports new orders alone.
    taken_.insert(taken_.end(), std::make_move_iterator(orders_.begin()), std::make_move_iterator(orders_.end()));
    orders_.clear();
    return out;
  }

  HWND window_ = nullptr;
  std::vector<std::unique_ptr<RemoteOrder>> orders_;
  std::vector<std::unique_ptr<RemoteOrder>> taken_;
};

// A request as the library hands it over: header, then the PDU bytes.
std::vector<uint8_t> Request(int headerLength, std::vector<uint8_t> pdu) {
  // The filler is not zero on purpose: a mapper that misjudges the header length would read 0x11
  // as the function code and miss the expected order.
  std::vector<uint8_t> bytes(static_cast<size_t>(headerLength), 0x11);
  bytes.insert(bytes.end(), pdu.begin(), pdu.end());
  return bytes;
}

// One request and the orders it must cause; an empty list means the request must be ignored.
struct MapCase {
  const char* what;
  std::vector<uint8_t> pdu;
  std::vector<Order> orders;  // source filled in by the test
};

// Coils count from 31 for templates: coil 1000 is 0x03E8 and gives template 1000 - 31 = 969.
// Register values count from 1: 70 in register 1 gives template 69, and 30 in register 0 gives hot
// key index 29. The cases also probe both sides of each limit and requests cut short.
TEST_F(ModbusSlaveTest, EveryWriteRequestMapsToItsOrder) {
  const MapCase cases[] = {
      {"coil 0 on cancels all", {5, 0, 0, 0xFF, 0}, {{19, 0, ""}}},
      {"coil 0 off does nothing", {5, 0, 0, 0, 0}, {}},
      {"coil 1 on runs hot key 1", {5, 0, 1, 0xFF, 0}, {{60, 0, ""}}},
      {"coil 30 on runs hot key 30", {5, 0, 30, 0xFF, 0}, {{60, 29, ""}}},
      {"coil 31 on runs template 0", {5, 0, 31, 0xFF, 0}, {{66, 0, ""}}},
      {"coil 999 on runs template 968", {5, 0x03, 0xE7, 0xFF, 0}, {{66, 968, ""}}},
      {"coil 1000 on runs template 969", {5, 0x03, 0xE8, 0xFF, 0}, {{66, 969, ""}}},
      {"coil 9998 on runs template 9967", {5, 0x27, 0x0E, 0xFF, 0}, {{66, 9967, ""}}},
      {"coil 9999 on does nothing", {5, 0x27, 0x0F, 0xFF, 0}, {}},
      {"coil 65535 on does nothing", {5, 0xFF, 0xFF, 0xFF, 0}, {}},
      {"coil 5 with another value does nothing", {5, 0, 5, 0x12, 0x34}, {}},
      {"register 0 with 0 cancels all", {6, 0, 0, 0, 0}, {{19, 0, ""}}},
      {"register 0 with 30 runs hot key 30", {6, 0, 0, 0, 30}, {{60, 29, ""}}},
      {"register 0 with 31 does nothing", {6, 0, 0, 0, 31}, {}},
      {"register 1 with 0 does nothing", {6, 0, 1, 0, 0}, {}},
      {"register 1 with 70 runs template 69", {6, 0, 1, 0, 70}, {{66, 69, ""}}},
      {"register 2 does nothing", {6, 0, 2, 0, 5}, {}},
      {"FC15 one coil byte 1", {15, 0, 5, 0, 1, 1, 1}, {{60, 4, ""}}},
      {"FC15 one coil byte 3", {15, 0, 5, 0, 1, 1, 3}, {}},
      {"FC15 two coils", {15, 0, 5, 0, 2, 1, 3}, {}},
      {"FC15 cut before its data", {15, 0, 5, 0, 1, 1}, {}},
      {"FC16 one register at 1", {16, 0, 1, 0, 1, 2, 0, 70}, {{66, 69, ""}}},
      {"FC16 one register at 0 with 0", {16, 0, 0, 0, 1, 2, 0, 0}, {{19, 0, ""}}},
      {"FC16 two registers", {16, 0, 0, 0, 2, 4, 0, 1, 0, 2}, {}},
      {"FC16 cut before its value", {16, 0, 1, 0, 1, 2, 0}, {}},
      {"FC3 reads nothing", {3, 0, 0, 0, 2}, {}},
      {"FC1 reads nothing", {1, 0, 0, 0, 8}, {}},
      {"FC5 cut", {5, 0, 1, 0xFF}, {}},
  };
  // One byte is the RTU header (the slave address), seven the Modbus TCP header; the same PDU must
  // map alike behind both.
  for (const int header : {1, 7}) {
    for (const char* peer : {static_cast<const char*>(nullptr), "127.0.0.5"}) {
      for (const MapCase& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " header " + std::to_string(header));
        const std::vector<uint8_t> bytes = Request(header, c.pdu);
        // The table is null here, so mapping these requests has to work without touching it.
        MapModbusRequestAt(header, bytes.data(), bytes.size(), nullptr, peer);
        std::vector<Order> want = c.orders;
        // A null peer, as on the serial line, must give an empty source name.
        for (Order& o : want) o.source = peer != nullptr ? peer : "";
        // Orders() empties the queue for each case, so an order from one case cannot be counted in
        // the next.
        EXPECT_EQ(Orders(), want);
      }
    }
  }
}

TEST_F(ModbusSlaveTest, CancelAllIsTheAllCallCancelNamedModbus) {
  const std::vector<uint8_t> bytes = Request(7, {5, 0, 0, 0xFF, 0});
  MapModbusRequestAt(7, bytes.data(), bytes.size(), nullptr, "127.0.0.9");
  // This call also moves the order into taken_, which the next line reads; asserting the size
  // first keeps back() off an empty vector.
  ASSERT_EQ(Orders().size(), 1u);
  const ActivationRecord* record = taken_.back()->record.get();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->function, kCodeCancel);
  EXPECT_EQ(record->destinations[0].kind, kDestinationAllCall);
  EXPECT_EQ(record->destinations[0].value, 0u);
  EXPECT_EQ(record->destinations[1].kind, kDestinationEnd);
  EXPECT_EQ(record->flags & 0x01, 0x01);
  EXPECT_EQ(std::u16string(record->name), u"Modbus");
  EXPECT_EQ(taken_.back()->sourceKind, kRemoteSourceModbus);
}

// Both requests are posted before the queue is pumped. If they shared one order buffer, the second
// would overwrite the first and the cancel would come out as hot key index 6.
TEST_F(ModbusSlaveTest, TwoQuickRequestsEachKeepTheirOwnOrder) {
  const std::vector<uint8_t> cancel = Request(7, {5, 0, 0, 0xFF, 0});
  const std::vector<uint8_t> hotKey = Request(7, {5, 0, 7, 0xFF, 0});
  MapModbusRequestAt(7, cancel.data(), cancel.size(), nullptr, "127.0.0.2");
  MapModbusRequestAt(7, hotKey.data(), hotKey.size(), nullptr, "127.0.0.3");
  EXPECT_EQ(Orders(), (std::vector<Order>{{19, 0, "127.0.0.2"}, {60, 6, "127.0.0.3"}}));
  EXPECT_NE(taken_[0]->record, nullptr);
}

// Four RTUs as targets of the last activation: one pending, one passed, one
// failed by its fault byte, one failed by its communication failure; a fifth
// is no target.
class ModbusCountsTest : public ModbusSlaveTest {
 protected:
  void SetUp() override {
    ModbusSlaveTest::SetUp();
    RtuCount = 5;
    // The image holds five zeroed records, and the byte set to 4 lies in the record with index 2,
    // the RTU that is to fail by its fault byte.
    std::string file(5 * sizeof(RtuRecord), '\0');
    file[2 * sizeof(RtuRecord) + 24857] = 4;
    MakeFile("rtu.dat", file);
    ClearLastActivationImage();
    ClearRtuMapStates();
    // Indexes 0 to 3 are marked as targets; index 4 stays unmarked and must not raise the total to
    // 5.
    for (int i = 0; i < 4; ++i) LastActivationImage[kLastActivationNewFlags + i] = 1;
    // RTU 0 gets no state at all and therefore counts as pending.
    RtuMapState[1].colourClass = kMapGreen;
    RtuMapState[2].colourClass = kMapRed;
    RtuMapState[3].commFail = 1;
  }
  // These states are globals, so they are cleared again to keep them out of later tests.
  void TearDown() override {
    ClearLastActivationImage();
    ClearRtuMapStates();
    ModbusSlaveTest::TearDown();
  }
};

TEST_F(ModbusCountsTest, CountsPendingPassedFailedAndTotal) {
  // The counts are added to what is already there, so the array must start at zero. RTU 0 is
  // pending, 1 passed, 2 and 3 failed: 1 + 1 + 2 = 4.
  uint32_t counts[4] = {0, 0, 0, 0};
  CountLastActivationResults(counts);
  EXPECT_EQ(std::vector<uint32_t>(counts, counts + 4), (std::vector<uint32_t>{1, 1, 2, 4}));
}

TEST_F(ModbusCountsTest, ReadInputRegistersBelowFourRefreshesAllFour) {
  // libmodbus zeroes a new mapping, so a value other than 0 in the input registers can come only
  // from a refresh.
  modbus_mapping_t* table = modbus_mapping_new_start_address(0, kModbusCoils, 0, 0, 0, 2, 0, 4);
  ASSERT_NE(table, nullptr);
  // Address 4 is just past the four registers. Register 3 would hold the total, 4, had this read
  // refreshed the table.
  const std::vector<uint8_t> from4 = Request(7, {4, 0, 4, 0, 1});
  MapModbusRequestAt(7, from4.data(), from4.size(), table, nullptr);
  EXPECT_EQ(table->tab_input_registers[3], 0);
  // The read asks for registers 2 and 3, yet 0 and 1 must be filled too, so the four values belong
  // to one count.
  const std::vector<uint8_t> from2 = Request(7, {4, 0, 2, 0, 2});
  MapModbusRequestAt(7, from2.data(), from2.size(), table, nullptr);
  EXPECT_EQ(std::vector<uint16_t>(table->tab_input_registers, table->tab_input_registers + 4),
            (std::vector<uint16_t>{1, 1, 2, 4}));
  modbus_mapping_free(table);
  EXPECT_TRUE(Orders().empty());
}

// Each row tests a slave and a port independently: "1000" is refused as a slave while "50200"
// beside it is a valid port. Text such as "12a" must fail as a whole and not pass as 12.
TEST_F(ModbusSlaveTest, SettingsAreReadWholeAndChecked) {
  struct Case {
    const char* slave;
    const char* port;
    bool rtuOk;
    int wantSlave;
    bool tcpOk;
    int wantPort;
  };
  const Case cases[] = {
      {"1", "502", true, 1, true, 502},       {"247", "65535", true, 247, true, 65535},
      {"248", "65536", false, 1, false, 502}, {"0", "0", false, 1, false, 502},
      {"1000", "50200", false, 1, true, 50200}, {"12a", "5x", false, 1, false, 502},
      {"", "", false, 1, false, 502},         {"-1", "-502", false, 1, false, 502},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.slave) + " / " + c.port);
    Ini("modbus_rtu", "slave", c.slave);
    Ini("modbus_tcp", "port", c.port);
    const ModbusRtuSettings rtu = ReadModbusRtuSettings();
    const ModbusTcpSettings tcp = ReadModbusTcpSettings();
    EXPECT_EQ(rtu.ok, c.rtuOk);
    // The value is checked for accepted settings alone; the wanted numbers in the refused rows are
    // not compared.
    if (rtu.ok) EXPECT_EQ(rtu.slave, c.wantSlave);
    EXPECT_EQ(tcp.ok, c.tcpOk);
    if (tcp.ok) EXPECT_EQ(tcp.port, c.wantPort);
  }
}

TEST_F(ModbusSlaveTest, SettingsDefaults) {
  const ModbusRtuSettings rtu = ReadModbusRtuSettings();
  EXPECT_FALSE(rtu.enabled);
  EXPECT_EQ(rtu.serialPort, "COM1");
  EXPECT_EQ(rtu.baudRate, 9600u);
  EXPECT_EQ(rtu.slave, 1);
  const ModbusTcpSettings tcp = ReadModbusTcpSettings();
  EXPECT_FALSE(tcp.enabled);
  EXPECT_EQ(tcp.port, 502);
  Ini("modbus_tcp", "enabled", "1");
  EXPECT_TRUE(ReadModbusTcpSettings().enabled);
}

TEST_F(ModbusSlaveTest, AllowList) {
  struct Case {
    std::vector<std::string> keys;  // ip1, ip2, ...
    const char* peer;
    int32_t allowed;
  };
  const Case cases[] = {
      {{}, "127.0.0.5", 1},
      {{}, "10.0.0.5", 0},  // no list: loopback only
      {{"127.0.0.5"}, "127.0.0.50", 0},
      {{"127.0.0.5"}, "127.0.0.5", 1},
      {{"10.0.0.1", "10.0.0.5"}, "10.0.0.5", 1},
      {{"", "10.0.0.5"}, "127.0.0.1", 1},  // the first key empty: no list
      {{"", "10.0.0.5"}, "10.0.0.5", 0},
      {{"10.0.0.1", "", "10.0.0.5"}, "10.0.0.5", 0},  // the list ends at the first empty key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.peer);
    platform::IniEdit edit;
    // Keys left by the previous case would lengthen this case's list, so ip1 to ip4 are removed
    // before the new ones are set.
    for (int n = 1; n <= 4; ++n) edit.DeleteKey(u"modbus_tcp", platform::Utf8ToU16("ip" + std::to_string(n)));
    for (size_t n = 0; n < c.keys.size(); ++n) {
      edit.Set(u"modbus_tcp", platform::Utf8ToU16("ip" + std::to_string(n + 1)), platform::Utf8ToU16(c.keys[n]));
    }
    edit.Set(u"modbus_tcp", u"x", u"1");
    ASSERT_TRUE(platform::WriteIniEdit(edit, MainIniPath()));
    EXPECT_EQ(IsModbusPeerAllowed(c.peer), c.allowed);
  }
}

// ---- the TCP server against libmodbus's client ----

// A libmodbus TCP client whose connection comes from the given loopback address.
class Master {
 public:
  Master(const char* from, int port) {
    // modbus_connect is never called on this context: it would leave the source address to the
    // system, whereas the server's peer check needs a chosen one. The socket is made by hand,
    // bound, and handed over.
    ctx_ = modbus_new_tcp("127.0.0.1", port);
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    // The local port stays 0, so the system picks a free one and several masters can share an
    // address.
    EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // True means the kernel completed the handshake, which it does for a listening port before the
    // server accepts. A peer that will be refused, or has to wait, still counts as connected.
    connected_ = ::connect(s, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
    modbus_set_socket(ctx_, s);
    // Bounds the wait at two seconds, so an unanswered request fails the call instead of hanging
    // the test.
    modbus_set_response_timeout(ctx_, 2, 0);
  }
  ~Master() {
    // Closing must come first: modbus_free releases the context but does not close the socket.
    modbus_close(ctx_);
    modbus_free(ctx_);
  }
  modbus_t* ctx() { return ctx_; }
  bool connected() const { return connected_; }

 private:
  modbus_t* ctx_ = nullptr;
  bool connected_ = false;
};

// Enables the TCP server on a free loopback port without starting it, so a test can still change
// settings first.
class ModbusTcpTest : public ModbusSlaveTest {
 protected:
  void SetUp() override {
    ModbusSlaveTest::SetUp();
    port_ = testing_support::FreeLoopbackPort();
    Ini("modbus_tcp", "enabled", "1");
    Ini("modbus_tcp", "port", std::to_string(port_));
  }
  int port_ = 0;
};

TEST_F(ModbusTcpTest, MasterRunsOrdersAndReadsBack) {
  StartModbusSlave(1);
  ASSERT_TRUE(ModbusTcpServerRunning());
  Master master("127.0.0.5", port_);
  ASSERT_TRUE(master.connected());
  EXPECT_EQ(modbus_write_bit(master.ctx(), 0, 1), 1);
  EXPECT_EQ(modbus_write_bit(master.ctx(), 5, 1), 1);
  EXPECT_EQ(modbus_write_bit(master.ctx(), 5, 1), 1);  // the stored state is not consulted
  EXPECT_EQ(modbus_write_bit(master.ctx(), 1000, 1), 1);  // echoed: the coil exists
  EXPECT_EQ(modbus_write_bit(master.ctx(), 9998, 1), 1);
  // The table has 9999 coils, so 9998 is the last address; libmodbus answers 9999 with an illegal
  // data address exception, which the client reports through errno.
  EXPECT_EQ(modbus_write_bit(master.ctx(), 9999, 1), -1);
  EXPECT_EQ(errno, EMBXILADD);
  EXPECT_EQ(modbus_write_register(master.ctx(), 1, 70), 1);
  uint16_t regs[2] = {};
  EXPECT_EQ(modbus_read_registers(master.ctx(), 0, 2, regs), 2);
  // The write both ran template 69 and was stored by the library, so the register reads back as
  // 70.
  EXPECT_EQ(regs[1], 70);
  uint16_t input[4] = {9, 9, 9, 9};
  EXPECT_EQ(modbus_read_input_registers(master.ctx(), 2, 2, input), 2);
  EXPECT_EQ(modbus_read_input_registers(master.ctx(), 4, 1, input), -1);
  // The order is posted before the request is answered, so once the write calls have returned a
  // single pump finds them all. The refused coil 9999 and the reads add nothing.
  EXPECT_EQ(Orders(), (std::vector<Order>{{19, 0, "127.0.0.5"},
                                          {60, 4, "127.0.0.5"},
                                          {60, 4, "127.0.0.5"},
                                          {66, 969, "127.0.0.5"},
                                          {66, 9967, "127.0.0.5"},
                                          {66, 69, "127.0.0.5"}}));
}

TEST_F(ModbusTcpTest, RefusedPeerIsClosedUnanswered) {
  Ini("modbus_tcp", "ip1", "127.0.0.5");
  StartModbusSlave(1);
  {
    Master refused("127.0.0.50", port_);
    ASSERT_TRUE(refused.connected());
    // The connection itself succeeded; the refusal shows as a request that gets no answer, and the
    // final check proves it caused no order.
    EXPECT_EQ(modbus_write_bit(refused.ctx(), 1, 1), -1);
  }
  Master allowed("127.0.0.5", port_);
  EXPECT_EQ(modbus_write_bit(allowed.ctx(), 1, 1), 1);
  EXPECT_EQ(Orders(), (std::vector<Order>{{60, 0, "127.0.0.5"}}));
}

TEST_F(ModbusTcpTest, EmptyListAdmitsLoopbackOnly) {
  StartModbusSlave(1);
  Master master("127.0.0.7", port_);
  EXPECT_EQ(modbus_write_register(master.ctx(), 0, 3), 1);
  EXPECT_EQ(Orders(), (std::vector<Order>{{60, 2, "127.0.0.7"}}));
}

TEST_F(ModbusTcpTest, SecondClientWaitsForTheFirst) {
  StartModbusSlave(1);
  auto first = std::make_unique<Master>("127.0.0.5", port_);
  EXPECT_EQ(modbus_write_bit(first->ctx(), 1, 1), 1);
  Master second("127.0.0.6", port_);
  ASSERT_TRUE(second.connected());  // waits in the backlog
  // The answer cannot come until the first client leaves, so this wait is longer than the usual
  // two seconds.
  modbus_set_response_timeout(second.ctx(), 5, 0);
  // The blocking write needs its own thread because this one must meanwhile drive the first client
  // and then disconnect it. The second context is left alone here until the answer is in.
  auto answer = std::async(std::launch::async, [&] { return modbus_write_bit(second.ctx(), 2, 1); });
  // While the first is connected its requests are served and the second's is not.
  EXPECT_EQ(modbus_write_bit(first->ctx(), 3, 1), 1);
  EXPECT_EQ(Orders(), (std::vector<Order>{{60, 0, "127.0.0.5"}, {60, 2, "127.0.0.5"}}));
  // Destroying the first master closes its connection, which frees the server to accept the
  // second.
  first.reset();
  // Waiting for the answer first guarantees that the second client's order has been posted before
  // the queue is pumped.
  EXPECT_EQ(answer.get(), 1);
  EXPECT_EQ(Orders(), (std::vector<Order>{{60, 1, "127.0.0.6"}}));
}

TEST_F(ModbusTcpTest, RestartAndStop) {
  StartModbusSlave(1);
  {
    Master master("127.0.0.5", port_);
    EXPECT_EQ(modbus_write_bit(master.ctx(), 10, 1), 1);
    // Restarts while a client is still connected, so the stop must end a session in progress and
    // not wait for the client to leave.
    StartModbusTcpServer(1);  // ends this connection, starts afresh
    EXPECT_TRUE(ModbusTcpServerRunning());
  }
  Master again("127.0.0.5", port_);
  // Starts at 1 so that the 0 below must come from the server. Coil 10 was set before the restart,
  // so an old table would return 1.
  uint8_t coil = 1;
  EXPECT_EQ(modbus_read_bits(again.ctx(), 10, 1, &coil), 1);
  EXPECT_EQ(coil, 0);  // a fresh table
  StartModbusSlave(0);
  EXPECT_FALSE(ModbusTcpServerRunning());
  Master none("127.0.0.5", port_);
  // With the server stopped nothing listens on the port, so even the handshake fails.
  EXPECT_FALSE(none.connected());
  EXPECT_EQ(Orders(), (std::vector<Order>{{60, 9, "127.0.0.5"}}));
}

TEST_F(ModbusTcpTest, BadPortKeepsTheServerDown) {
  // Cut to five characters this would be the valid port 50200, so the server stays down only if
  // the whole text is judged.
  Ini("modbus_tcp", "port", "5020000");
  StartModbusSlave(1);
  EXPECT_FALSE(ModbusTcpServerRunning());
}

// ---- the RTU server over a pseudo-terminal ----

class ModbusRtuTest : public ModbusSlaveTest {
 protected:
  void SetUp() override {
    ModbusSlaveTest::SetUp();
    Ini("modbus_rtu", "enabled", "1");
    Ini("modbus_rtu", "serialport", "COM7");
    Ini("modbus_rtu", "baudrate", "19200");
    Ini("modbus_rtu", "slave", "17");
  }
  void TearDown() override {
    // Stopped here, ahead of the base teardown, so that no server thread is using the port when
    // the device overrides are cleared.
    StartModbusSlave(0);
    platform::ClearSerialDeviceOverrides();
    ModbusSlaveTest::TearDown();
  }
};

TEST_F(ModbusRtuTest, MasterOnThePtyRunsOrders) {
  testing_support::SerialPty pty;
  Ini("serial_ports", "COM7", pty.Path());
  StartModbusSlave(1);
  ASSERT_TRUE(ModbusRtuServerRunning());
  // The device name only satisfies the constructor: the context is never connected and talks
  // through the pseudo-terminal's master end instead.
  modbus_t* master = modbus_new_rtu("/dev/null", 19200, 'N', 8, 1);
  modbus_set_socket(master, pty.master());
  modbus_set_response_timeout(master, 2, 0);
  // Must match the slave number in the ini, or the server would ignore the requests.
  modbus_set_slave(master, 17);
  EXPECT_EQ(modbus_write_bit(master, 0, 1), 1);
  EXPECT_EQ(modbus_write_register(master, 0, 12), 1);
  // Another slave's request on the bus, then that slave's answer (an echo):
  // the server ignores both.
  const uint8_t other[] = {18, 5, 0, 3, 0xFF, 0};
  // The library appends the checksum, so these are valid frames for slave 18. Acting on one would
  // show below as hot key index 2.
  EXPECT_GT(modbus_send_raw_request(master, other, sizeof other), 0);
  EXPECT_GT(modbus_send_raw_request(master, other, sizeof other), 0);
  // Shows that the server is still in step with the line after the foreign frames: coil 31 gives
  // template 0.
  EXPECT_EQ(modbus_write_bit(master, 31, 1), 1);
  // Detaches the descriptor, which belongs to the pty object, before the context is freed.
  modbus_set_socket(master, -1);
  modbus_free(master);
  // A serial line has no peer address, so the source names are empty.
  EXPECT_EQ(Orders(), (std::vector<Order>{{19, 0, ""}, {60, 11, ""}, {66, 0, ""}}));
  StartModbusSlave(0);
  EXPECT_FALSE(ModbusRtuServerRunning());
}

TEST_F(ModbusRtuTest, PortThatDoesNotOpenShowsTheBox) {
  // Set up before the server starts, so that the message box is recorded and answered by the
  // script.
  testing_support::ScriptedUi ui;
  Ini("serial_ports", "COM7", data_.File("no-such-device"));
  StartModbusSlave(1);
  // The open fails on the server's thread, so the questions are complete only after the join.
  StartModbusRtuServer(0);  // joins the thread that gave up
  const auto questions = ui.Questions();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].text, std::u16string(u_strings[1053]));
  EXPECT_EQ(questions[0].caption, std::u16string(u_strings[32]));
  EXPECT_EQ(questions[0].flags, MB_ICONEXCLAMATION | MB_OK);
  EXPECT_FALSE(ModbusRtuServerRunning());
}

TEST_F(ModbusRtuTest, BadSlaveKeepsTheServerDown) {
  // Its first three digits, 247, would be a valid slave number, so this again needs the text to be
  // read whole.
  Ini("modbus_rtu", "slave", "2470");
  StartModbusSlave(1);
  EXPECT_FALSE(ModbusRtuServerRunning());
}

}  // namespace
