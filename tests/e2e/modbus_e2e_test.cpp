// The Modbus TCP slave of the whole program, headless, driven by an outside
// master (python3-pymodbus, in modbus_e2e_client.py) from a loopback address
// of the test's own, the only address on the slave's allow list: coil 0
// written ON cancels all at the UDP RTU simulator, coil 1 ON runs hot key 1
// at RTU 1, and the input registers then give that activation's counts (RTU
// 1 pending, then passed once it has reported). A master from another
// address is turned away unanswered.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "station/activation/function_codes.h"
#include "tests/e2e/station_process.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/message_server_fixture.h"
#include "tests/support/rtu_simulator.h"
#include "tests/support/temp_folder.h"

namespace {

using testing_support::RtuSimulator;
using testing_support::SimFrame;

constexpr uint32_t kGroupAddress = 300;  // the all-call address of the simulator's units

// What the outside master printed, and its exit status.
struct MasterRun {
  std::string out;
  int status = -1;
};

MasterRun RunMaster(const std::string& source, const std::string& address, uint16_t port,
                    const std::string& commands) {
  MasterRun run;
  const std::string line = std::string("/usr/bin/python3 ") + OSSARY_E2E_SOURCE_DIR + "/modbus_e2e_client.py " +
                           source + " " + address + " " + std::to_string(port) + " " + commands + " 2>&1";
  FILE* p = ::popen(line.c_str(), "r");
  if (p == nullptr) return run;
  char piece[4096];
  for (size_t n; (n = std::fread(piece, 1, sizeof piece, p)) > 0;) run.out.append(piece, n);
  const int rc = ::pclose(p);
  run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return run;
}

// Whether a TCP connection from source to address:port is accepted now.
bool Accepts(const std::string& source, const std::string& address, uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
  const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0 &&
                  ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
  ::close(fd);
  return ok;
}

class ModbusE2eTest : public ::testing::Test {
 protected:
  ModbusE2eTest() : sim_(RtuSimulator::Transport::kUdp, e2e::SimLink()) {}

  std::string Data(const char* name) const {
    return platform::JoinPath(platform::JoinPath(root_.path(), "Calvorn/Varnett/data"), name);
  }

  // Three RTUs on UDP channel 0 at the simulator, no automatic polls; hot
  // key 1 activates RTU 1; the Modbus TCP slave on a free port, its allow
  // list the test's own address.
  void Prepare() {
    ASSERT_NO_FATAL_FAILURE(e2e::WriteHotKeyServerFolder(Data(""), sim_));
    port_ = testing_support::FreeLoopbackPort(SOCK_STREAM);
    const std::string ini = Data("varnett.ini");
    for (const auto& [key, value] : {std::pair{"enabled", std::string("1")}, std::pair{"port", std::to_string(port_)},
                                     std::pair{"ip1", address_}, std::pair{"loggingMode", std::string("2")}})
      ASSERT_TRUE(platform::WriteIniString("modbus_tcp", key, value.c_str(), ini.c_str()));
  }

  MasterRun Master(const std::string& commands) { return RunMaster(address_, address_, port_, commands); }

  const std::string address_ = testing_support::ProcessLoopbackAddress();
  uint16_t port_ = 0;
  RtuSimulator sim_;
  testing_support::TempFolder root_;
  testing_support::TempFolder output_;
  e2e::StationProcess station_;
};

TEST_F(ModbusE2eTest, CoilsCancelAndRunAHotKeyAndTheInputRegistersCountItsRtus) {
  ASSERT_NO_FATAL_FAILURE(Prepare());
  ASSERT_TRUE(station_.Start(root_.path(), output_.File("station.log"), {"TZ=UTC"}));
  ASSERT_TRUE(e2e::WaitFor([&] { return Accepts(address_, address_, port_) || !station_.Running(); }) &&
              station_.Running())
      << station_.Output();

  // Another loopback address is not on the list: its connection is closed unanswered.
  const MasterRun refused = RunMaster("127.0.0.1", address_, port_, "coil 1 on");
  EXPECT_EQ(refused.status, 1) << refused.out;
  EXPECT_EQ(refused.out.find("coil 1 ok"), std::string::npos) << refused.out;

  // Coil 0 ON: a cancel to the all-call address reaches every unit.
  const MasterRun cancel = Master("coil 0 on");
  ASSERT_EQ(cancel.status, 0) << cancel.out;
  const auto cancelAt = [](uint32_t rtu) {
    return [rtu](const SimFrame& f) {
      return f.Valid() && f.rtu == rtu && f.destination == kGroupAddress && f.kind() == 16 && f.info.size() > 1 &&
             f.info[1] == kSentCancel;
    };
  };
  for (uint32_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(sim_.WaitForFrames(1, cancelAt(n), e2e::kWaitMs)) << station_.Output();
  }

  // Coil 1 ON: hot key 1, function 1 (0 on the wire) to RTU 1.
  const MasterRun hotKey = Master("coil 1 on");
  ASSERT_EQ(hotKey.status, 0) << hotKey.out;
  const auto activation = [](const SimFrame& f) {
    return f.Valid() && f.destination == 1 && f.kind() == 16 && f.info.size() > 1 && f.info[1] == 0;
  };
  ASSERT_TRUE(sim_.WaitForFrames(1, activation, e2e::kWaitMs)) << station_.Output();

  // The input registers: pending, passed, failed and total of the last
  // activation, RTU 1 alone. Until the unit reports its status it is
  // pending; its report of a sound unit makes it pass.
  const MasterRun pending = Master("inputs");
  EXPECT_EQ(pending.out, "inputs 1 0 0 1\n");
  ASSERT_TRUE(sim_.SendReport(1));
  MasterRun counts;
  EXPECT_TRUE(e2e::WaitFor([&] {
    counts = Master("inputs");
    return counts.out == "inputs 0 1 0 1\n" || !station_.Running();
  })) << counts.out;
  EXPECT_EQ(counts.out, "inputs 0 1 0 1\n");
  station_.StopAndCheck();
}

}  // namespace
