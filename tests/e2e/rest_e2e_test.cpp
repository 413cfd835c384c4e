// The REST API of the whole program, headless, with 512 RTUs: outside
// clients (raw sockets, http.client, python3-requests and curl, in
// rest_e2e_client.py) read every resource and its schema and get the exact
// head and every error body; the REST log of loggingMode 2 keeps no
// credential; every reply validates against its schema, also on a fresh
// station of 64 RTUs that has heard none of them. Over TLS (once the station
// has its TLS sessions): curl -k and openssl s_client see the station's
// certificate. Silent connections of one address deny no other.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/rtu_record.h"
#include "station/core/time_helpers.h"
#include "station/link/command_log.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/rtu_simulator.h"
#include "tests/e2e/station_process.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace {

constexpr auto kStartLimit = std::chrono::seconds(90);  // generous: sanitizer builds start slowly
constexpr const char* kUser = "ops";
constexpr const char* kPassword = "s3cret-Pa55";
constexpr uint32_t kRtus = 512;
constexpr uint16_t kSecurityCode = 0x2B67;
constexpr uint32_t kStation = 901;
constexpr int kWaitMs = 90'000;

// One unit type of each of the document's eight families, all named by the schema.
constexpr const char* kFamilyTypes[] = {"KTW 3917",     "YD-4",           "Orvalent-NX",    "DIV-800",
                                        "KTW Repeater", "BASE-901",       "Orvalent-NX400", "Orvalent-NXBRU"};

std::string KeyText() {
  std::string key;
  for (int i = 0; i < 32; ++i) key += (i ? "-" : "") + std::to_string((i * 53 + 7) % 256);
  return key;
}

testing_support::SimLinkSettings Link() {
  testing_support::SimLinkSettings link;
  link.keyText = KeyText();
  link.aes = true;
  link.securityCode = kSecurityCode;
  link.stationNumber = kStation;
  return link;
}


std::string SourceFolder() { return OSSARY_E2E_SOURCE_DIR; }

// Output of a shell command line (its words are the test's own).
std::string RunCommand(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return out;
  char piece[4096];
  size_t n;
  while ((n = std::fread(piece, 1, sizeof piece, p)) > 0) out.append(piece, n);
  const int rc = ::pclose(p);
  if (status != nullptr) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// A TCP connection from the loopback address source to 127.0.0.1:port, or -1.
int ConnectFrom(const char* source, uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &from.sin_addr);
  const sockaddr_in to = testing_support::LoopbackAddress(port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Connections from 127.0.0.1 that send nothing, each made again once the
// station has closed it (a round of such reconnections every 25 ms at the
// most), until Stop or two minutes have passed.
class SilentCrowd {
 public:
  SilentCrowd(uint16_t port, int size) : port_(port), fds_(static_cast<size_t>(size), -1) {
    thread_ = std::thread([this] { Run(); });
  }
  ~SilentCrowd() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Connections the station has closed so far.
  int Closed() const { return closed_; }

 private:
  void Run() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!stop_ && std::chrono::steady_clock::now() < end) {
      bool reconnected = false;
      for (int& fd : fds_) {
        if (fd < 0) {
          fd = ConnectFrom("127.0.0.1", port_);
          reconnected = true;
        }
      }
      std::vector<pollfd> polled;
      for (int fd : fds_) polled.push_back(pollfd{fd, POLLIN, 0});
      ::poll(polled.data(), polled.size(), 50);
      for (size_t i = 0; i < polled.size(); ++i) {
        if (polled[i].fd < 0 || polled[i].revents == 0) continue;
        char byte;
        if (::recv(fds_[i], &byte, 1, MSG_DONTWAIT) <= 0) {  // the station closed it
          testing_support::CloseSocket(fds_[i]);
          ++closed_;
        }
      }
      if (reconnected) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    for (int& fd : fds_) testing_support::CloseSocket(fd);
  }

  uint16_t port_;
  std::vector<int> fds_;
  std::atomic<bool> stop_{false};
  std::atomic<int> closed_{0};
  std::thread thread_;
};

// The status line of a request sent from the loopback address source, and
// how long connection, request and reply took (nothing after 10 s).
std::pair<std::string, std::chrono::milliseconds> TimedExchange(const char* source, uint16_t port,
                                                                const std::string& request) {
  const auto start = std::chrono::steady_clock::now();
  int fd = ConnectFrom(source, port);
  std::string reply;
  if (fd >= 0 && testing_support::SendAll(fd, request.data(), request.size())) {
    const auto end = start + std::chrono::seconds(10);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{fd, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char piece[4096];
      const ssize_t n = ::recv(fd, piece, sizeof piece, 0);
      if (n <= 0) break;
      reply.append(piece, static_cast<size_t>(n));
    }
  }
  testing_support::CloseSocket(fd);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return {reply.substr(0, reply.find("\r\n")), took};
}

class RestE2eTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (station_ > 0) {
      kill(station_, SIGKILL);
      waitpid(station_, nullptr, 0);
    }
  }
  std::string Station(const char* sub) const { return platform::JoinPath(root_.path(), std::string("Calvorn/Varnett/") + sub); }
  std::string Data(const char* name) const { return platform::JoinPath(Station("data"), name); }
  std::string Ini() const { return Data("varnett.ini"); }

  // A server station of rtus_ RTUs whose REST server listens on a free port:
  // the RTUs of the eight unit families in turn, two way, with valid times
  // (or, unless heard_, as a fresh station holds them: nothing reported, no
  // activation stored), and the files every resource reads. With a
  // simulator, RTU 1 is reached over UDP channel 0 at sim.
  void Prepare(bool tls, testing_support::RtuSimulator* sim = nullptr) {
    ASSERT_TRUE(platform::CreateFolder(Station("data")));
    std::string base;
    ASSERT_TRUE(platform::ReadWholeFile(platform::JoinPath(e2e::ProgramFolder(), "base.dfl"), base));
    ASSERT_EQ(base.size(), sizeof(BaseRecord));
    auto settings = std::make_unique<BaseRecord>();
    std::memcpy(settings.get(), base.data(), sizeof(BaseRecord));
    platform::CopyToField(settings->maxRtuNumberText, sizeof settings->maxRtuNumberText, std::to_string(rtus_));
    platform::CopyToField(settings->ownStationNumberText, sizeof settings->ownStationNumberText, "901");
    if (sim != nullptr) {
      const uint16_t udpPort = testing_support::FreeLoopbackPort(SOCK_DGRAM);
      sim->SetStationPort(udpPort);
      settings->securityCode = kSecurityCode;
      settings->continuousPolling = 0;
      settings->channels[0].mode = kChannelUdp;
      settings->channels[0].flags = 0;
      settings->channels[0].fsk = 0;
      settings->channelPort[0] = udpPort;
    }
    WriteStationData(sim);
    ASSERT_TRUE(platform::WriteFileAtomic(
        Data("base.dat"), std::string_view(reinterpret_cast<const char*>(settings.get()), sizeof(BaseRecord))));
    port_ = testing_support::FreeLoopbackPort(SOCK_STREAM);
    const std::string ini = Ini();
    ASSERT_TRUE(platform::WriteIniString("system", "Watchdog", "0", ini.c_str()));
    ASSERT_TRUE(platform::WriteIniString("rest", "server", "enabled", ini.c_str()));
    ASSERT_TRUE(platform::WriteIniString("rest", "port", std::to_string(port_).c_str(), ini.c_str()));
    ASSERT_TRUE(platform::WriteIniString("rest", "username", kUser, ini.c_str()));
    ASSERT_TRUE(platform::WriteIniString("rest", "password", kPassword, ini.c_str()));
    ASSERT_TRUE(platform::WriteIniString("rest", "loggingMode", "2", ini.c_str()));
    ASSERT_TRUE(platform::WriteIniString("rest", "ssl", tls ? "enabled" : "disabled", ini.c_str()));
    if (sim != nullptr) {
      ASSERT_TRUE(platform::WriteIniString("encryption", "mode", "aes", ini));
      ASSERT_TRUE(platform::WriteIniString("encryption", "key", KeyText().c_str(), ini));
      ASSERT_TRUE(platform::WriteIniString("system", "UTC Time", "false", ini));
      ASSERT_TRUE(platform::WriteIniString("ip_channels", "radio_adapter", "ossary-e2e-no-such-adapter", ini));
    }
  }

  // rtu.dat from the program's default records: the eight families in turn,
  // every time valid unless the RTUs were never heard, RTU 1 at the
  // simulator's address; the last activation of heard RTUs; a voice list;
  // hot keys, templates and system alarms (none).
  void WriteStationData(testing_support::RtuSimulator* sim) {
    std::string rtus;
    ASSERT_TRUE(platform::ReadWholeFile(platform::JoinPath(e2e::ProgramFolder(), "rtu.dfl"), rtus));
    ASSERT_GE(rtus.size(), sizeof(RtuRecord));
    const std::string first = rtus.substr(0, sizeof(RtuRecord));
    rtus.clear();
    const SYSTEMTIME when{2026, 3, 2, 17, 8, 30, 15, 250};
    for (uint32_t n = 1; n <= rtus_; ++n) {
      std::string bytes = first;
      auto* rec = reinterpret_cast<RtuRecord*>(bytes.data());
      std::snprintf(rec->numberText, sizeof rec->numberText, "%03u", n);
      const char* type = kFamilyTypes[(n - 1) % 8];
      platform::CopyToField(rec->unitType, sizeof rec->unitType, type);
      platform::CopyToField(rec->unitTypeCopy, sizeof rec->unitTypeCopy, type);
      if (!heard_) {
        rtus += bytes;
        continue;
      }
      rec->lastCommunication = when;
      for (SYSTEMTIME& t : rec->changeTimes) t = when;
      for (SYSTEMTIME& t : rec->furtherChangeTimes) t = when;
      for (RtuStateBlock* b : {&rec->state27308, &rec->state27800}) b->changed = when;
      for (RtuStateBlock& b : rec->states) b.changed = when;
      for (RtuStateBlock& b : rec->furtherStates) b.changed = when;
      for (RtuTimeStamp* stamp : {&rec->lastReportStamp, &rec->unitClock}) *stamp = RtuTimeStamp{8, 17, 17, 3};
      rec->statusStampYear = rec->rtuClockYear = 26;
      if (n == 1 && sim != nullptr) {
        platform::CopyToField(rec->channel1IpAddress, sizeof rec->channel1IpAddress, sim->Address(1));
      }
      rtus += bytes;
    }
    ASSERT_TRUE(platform::WriteFileAtomic(Data("rtu.dat"), rtus));
    if (heard_) {
      // The last activation: function 1 at every RTU, stored at a valid time.
      std::string last(kLastActivationFileSize, '\0');
      std::memcpy(last.data() + kLastActivationStoreTime, &when, sizeof when);
      for (uint32_t n = 0; n < rtus_; ++n) {
        std::memcpy(last.data() + kLastActivationRtuTimes + 16 * n, &when, sizeof when);
      }
      ASSERT_TRUE(platform::WriteFileAtomic(Data("lastactivation.dat"), last));
    }
    ASSERT_TRUE(platform::WriteFileAtomic(Data("voice.txt"), "001 Tornado warning\r\n002 All clear\r\n"));
    for (const char* name : {"hotkey.dat", "templates.dat", "SystemAlarm.dat", "SystemAlarmStatus.dat"}) {
      ASSERT_TRUE(platform::WriteFileAtomic(Data(name), ""));
    }
    ASSERT_TRUE(platform::WriteFileAtomic(Data("alertassist.ini"), std::string("\xFF\xFE", 2)));
  }

  void Start() {
    station_ = e2e::SpawnStation(root_.path(), output_.File("station.log"));
    ASSERT_GT(station_, 0);
    // Listening once a connection is accepted (the station closes it after its time-out or at once).
    const auto end = std::chrono::steady_clock::now() + kStartLimit;
    for (;;) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      const sockaddr_in to = testing_support::LoopbackAddress(port_);
      const bool up = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
      ::close(fd);
      if (up) break;
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "the REST server did not start\n" << Output();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  void StopAndCheck() {
    ASSERT_EQ(kill(station_, SIGTERM), 0);
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + kStartLimit;
    while (waitpid(station_, &status, WNOHANG) != station_) {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "no exit after SIGTERM\n" << Output();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    station_ = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Output();
    EXPECT_EQ(Output().find("AddressSanitizer"), std::string::npos) << Output();
    EXPECT_EQ(Output().find("runtime error"), std::string::npos) << Output();
  }

  std::string Output() const {
    std::string text;
    platform::ReadWholeFile(output_.File("station.log"), text);
    return text;
  }
  std::string RestLog() const {
    std::string all;
    for (const std::string& name : platform::ListFiles(Station("logs"), "restAPI_*.log")) {
      std::string text;
      platform::ReadWholeFile(platform::JoinPath(Station("logs"), name), text);
      all += text;
    }
    return all;
  }
  std::string Url(const char* resource, bool tls = false) const {
    return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/api/varnett/" + resource;
  }

  // The schema check of rest_e2e_schemas.py against the running station; its
  // exit status, and its output.
  int CheckSchemas(std::string* out) {
    int status = -1;
    *out = RunCommand("/usr/bin/python3 " + platform::JoinPath(SourceFolder(), "rest_e2e_schemas.py") + " " +
                          std::to_string(port_) + " " + kUser + " " + kPassword + " " + output_.path(),
                      &status);
    return status;
  }

  testing_support::TempFolder root_;
  testing_support::TempFolder output_;
  pid_t station_ = 0;
  uint16_t port_ = 0;
  uint32_t rtus_ = kRtus;
  bool heard_ = true;
};

TEST_F(RestE2eTest, OutsideClientsGetExactRepliesAndTheLogKeepsNoCredential) {
  Prepare(false);
  Start();
  int status = -1;
  const std::string out = RunCommand("/usr/bin/python3 " + platform::JoinPath(SourceFolder(), "rest_e2e_client.py") + " " +
                                  std::to_string(port_) + " " + kUser + " " + kPassword,
                              &status);
  EXPECT_EQ(status, 0) << out;

  // The password was protected at start-up: varnett.ini no longer holds it.
  std::string ini;
  ASSERT_TRUE(platform::ReadWholeFile(Ini(), ini));
  EXPECT_EQ(ini.find(kPassword), std::string::npos);

  // Without configured credentials every request is refused (read at each request).
  ASSERT_TRUE(platform::WriteIniString("rest", "username", "", Ini().c_str()));
  ASSERT_TRUE(platform::WriteIniString("rest", "password", "", Ini().c_str()));
  EXPECT_EQ(RunCommand("curl -s -o /dev/null -w '%{http_code}' -u ops:s3cret-Pa55 " + Url("ping")), "401");

  StopAndCheck();
  const std::string log = RestLog();
  EXPECT_NE(log.find("Server Started"), std::string::npos) << log.substr(0, 2000);
  EXPECT_NE(log.find("GET /api/varnett/rtu HTTP/1.1"), std::string::npos);
  EXPECT_EQ(log.find(kPassword), std::string::npos);
  EXPECT_EQ(log.find("b3BzOnMzY3JldC1QYTU1"), std::string::npos);  // base64 of ops:s3cret-Pa55
  EXPECT_EQ(log.find("Basic "), std::string::npos);
  for (const char* header : {"Authorization: B", "authorization: B"}) EXPECT_EQ(log.find(header), std::string::npos);
}

TEST_F(RestE2eTest, EveryReplyValidatesAgainstTheSchemaTheStationServes) {
  using testing_support::RtuSimulator;
  using testing_support::SimFrame;
  RtuSimulator sim(RtuSimulator::Transport::kUdp, Link());
  sim.AddRtu(1);
  Prepare(false, &sim);
  Start();
  std::string out;
  EXPECT_EQ(CheckSchemas(&out), 0) << out;
  // The script's one real activation (function 1, 0 on the wire) reaches RTU 1;
  // its activate?schema=true before it (function 2) sent nothing.
  const auto activation = [](uint8_t wire) {
    return [wire](const SimFrame& f) { return f.Valid() && f.destination == 1 && f.kind() == 16 && f.info[1] == wire; };
  };
  EXPECT_TRUE(sim.WaitForFrames(1, activation(0), kWaitMs)) << Output();
  EXPECT_EQ(sim.CountFrames(activation(1)), 0u);
  StopAndCheck();
}

TEST_F(RestE2eTest, AFreshStationOfRtusNeverHeardServesValidRepliesToo) {
  // Their times are empty (rtutime, the activity and condition times, the
  // points' times, the last activation's time), and the Orvalent inputs read
  // "Inactive".
  rtus_ = 64;
  heard_ = false;
  Prepare(false);
  Start();
  std::string out;
  EXPECT_EQ(CheckSchemas(&out), 0) << out;
  std::string rtu;
  ASSERT_TRUE(platform::ReadWholeFile(output_.File("rtu.json"), rtu));
  EXPECT_NE(rtu.find("\"rtutime\":\"\""), std::string::npos) << rtu.substr(0, 4000);
  EXPECT_NE(rtu.find("\"status\":\"Inactive\""), std::string::npos);
  StopAndCheck();
}

TEST_F(RestE2eTest, TlsClientsSeeTheStationCertificate) {
  Prepare(true);
  Start();
  const std::string reply = RunCommand("curl -s -k -i -u ops:s3cret-Pa55 '" + Url("ping?schema=true", true) + "'");
  EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
  const std::string first = RunCommand("echo | openssl s_client -connect 127.0.0.1:" + std::to_string(port_) +
                                " -servername localhost 2>/dev/null | openssl x509 -noout -subject -fingerprint");
  EXPECT_NE(first.find("CN = Varnett"), std::string::npos) << first;
  const std::string second = RunCommand("echo | openssl s_client -connect 127.0.0.1:" + std::to_string(port_) +
                                 " 2>/dev/null | openssl x509 -noout -subject -fingerprint");
  EXPECT_EQ(first, second);  // one certificate across connections
  StopAndCheck();
  Start();
  const std::string third = RunCommand("echo | openssl s_client -connect 127.0.0.1:" + std::to_string(port_) +
                                       " 2>/dev/null | openssl x509 -noout -subject -fingerprint");
  EXPECT_EQ(first, third);  // and across restarts
  StopAndCheck();
}

// Sixty silent connections of 127.0.0.1, each made again as soon as the
// station closes it, deny no other address: a client of 127.0.0.2 is
// answered within a second, ten times over, and the REST log (errors only)
// grows by a few entries at most.
TEST_F(RestE2eTest, SilentConnectionsOfOneAddressDenyNoOther) {
  Prepare(false);
  ASSERT_TRUE(platform::WriteIniString("rest", "loggingMode", "1", Ini().c_str()));
  Start();
  const std::string ping = std::string("GET /api/varnett/ping HTTP/1.1\r\nAuthorization: Basic ") +
                           "b3BzOnMzY3JldC1QYTU1\r\n\r\n";  // ops:s3cret-Pa55
  ASSERT_EQ(TimedExchange("127.0.0.2", port_, ping).first, "HTTP/1.1 200 OK");
  const size_t logBefore = RestLog().size();
  {
    SilentCrowd crowd(port_, 60);
    // Turned away connections show the crowd at its limit.
    ASSERT_TRUE(e2e::WaitFor([&] { return crowd.Closed() >= 60; }, 30'000)) << crowd.Closed();
    for (int i = 0; i < 10; ++i) {
      const auto [status, took] = TimedExchange("127.0.0.2", port_, ping);
      EXPECT_EQ(status, "HTTP/1.1 200 OK") << "request " << i;
      EXPECT_LT(took.count(), 1000) << "request " << i;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_GT(crowd.Closed(), 60);  // still knocking
  }
  const std::string log = RestLog();
  EXPECT_LT(log.size() - logBefore, 4096u) << log.substr(logBefore, 2000);
  StopAndCheck();
}

}  // namespace
