// A server station and a client station, both the real program, on loopback
// with separate application-data roots. The server polls RTUs played by the
// RTU simulator; the client logs in on a test-only port, its login answered by
// a 0600 file that the client deletes. Every wait polls the files with a
// deadline, and every process is killed when a test ends early.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/rtu_record.h"
#include "station/core/link_command.h"
#include "station/network/link_protocol.h"
#include "station/network/remote_requests.h"
#include "tests/e2e/station_process.h"
#include "tests/support/rtu_simulator.h"
#include "tests/support/temp_folder.h"

namespace {

using testing_support::RtuSimulator;
using testing_support::SimLinkSettings;

constexpr int kWaitMs = 90'000;  // generous: sanitizer builds start slowly
constexpr uint32_t kRtus = 3;
constexpr uint16_t kSecurityCode = 0x2B67;
constexpr uint32_t kStation = 901;
constexpr int kTcpChannel = 1;
constexpr char kPassword[] = "Harbour-7";

// Polls pred every 50 ms until it holds or the deadline passes.
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = kWaitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::string ReadText(const std::string& path) {
  std::string text;
  platform::ReadWholeFile(path, text);
  return text;
}

// A started station: killed at the end unless it was seen to exit.
class Station {
 public:
  ~Station() { Kill(); }
  bool Start(const std::string& root, const std::string& output, const std::vector<std::string>& env) {
    output_ = output;
    pid_ = e2e::SpawnStation(root, output, env);
    return pid_ > 0;
  }
  void Kill() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = 0;
    }
  }
  // The exit status once the process ended within timeoutMs, else -1.
  int WaitExit(int timeoutMs = kWaitMs) {
    if (pid_ <= 0) return -1;
    const int process = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (process < 0) return -1;
    pollfd p{process, POLLIN, 0};
    ::poll(&p, 1, timeoutMs);
    ::close(process);
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return -1;
    pid_ = 0;
    return status;
  }
  bool Running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  // SIGTERM: the station shuts down in order and exits 0.
  void StopAndCheck() {
    ASSERT_GT(pid_, 0);
    ASSERT_EQ(kill(pid_, SIGTERM), 0);
    const int status = WaitExit();
    ASSERT_NE(status, -1) << "no exit after SIGTERM\n" << Output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Output();
    CheckClean();
  }
  void CheckClean() const {
    EXPECT_EQ(Output().find("AddressSanitizer"), std::string::npos) << Output();
    EXPECT_EQ(Output().find("runtime error"), std::string::npos) << Output();
  }
  std::string Output() const { return ReadText(output_); }

 private:
  pid_t pid_ = 0;
  std::string output_;
};

class ClientStationE2eTest : public ::testing::Test {
 protected:
  std::string ServerData(const char* name) const {
    return platform::JoinPath(platform::JoinPath(serverRoot_.path(), "Calvorn/Varnett/data"), name);
  }
  std::string ServerLog(const char* name) const {
    return platform::JoinPath(platform::JoinPath(serverRoot_.path(), "Calvorn/Varnett/logs"), name);
  }
  std::string ClientData(const char* name) const {
    return platform::JoinPath(platform::JoinPath(clientRoot_.path(), "Calvorn/VarnettClient/data"), name);
  }

  // The server's data folder: one TCP channel to the simulated RTUs, polled
  // continuously, the link server on, and an access list that names
  // accessAddress with the test's password.
  void PrepareServer(const std::string& accessAddress) {
    sim_ = std::make_unique<RtuSimulator>(RtuSimulator::Transport::kTcp, [] {
      SimLinkSettings link;
      link.securityCode = kSecurityCode;
      link.stationNumber = kStation;
      return link;
    }());
    for (uint32_t n = 1; n <= kRtus; ++n) sim_->AddRtu(n, RtuSimulator::Behavior{});
    ASSERT_TRUE(platform::CreateFolder(ServerData("")));
    const uint16_t tcpPort = testing_support::FreeLoopbackPort(SOCK_STREAM);
    sim_->SetStationPort(tcpPort);
    linkPort_ = testing_support::FreeLoopbackPort(SOCK_STREAM);

    std::string base;
    ASSERT_TRUE(platform::ReadWholeFile(platform::JoinPath(e2e::ProgramFolder(), "base.dfl"), base));
    ASSERT_EQ(base.size(), sizeof(BaseRecord));
    auto settings = std::make_unique<BaseRecord>();
    std::memcpy(settings.get(), base.data(), sizeof(BaseRecord));
    BaseRecord& b = *settings;
    platform::CopyToField(b.maxRtuNumberText, sizeof b.maxRtuNumberText, std::to_string(kRtus));
    platform::CopyToField(b.ownStationNumberText, sizeof b.ownStationNumberText, std::to_string(kStation));
    platform::CopyToField(b.sendTriesText, sizeof b.sendTriesText, "2");
    platform::CopyToField(b.retryDelayText, sizeof b.retryDelayText, "1");
    b.securityCode = kSecurityCode;
    b.continuousPolling = 1;
    b.enableServer = 1;
    b.channels[kTcpChannel].mode = kChannelTcp;
    b.channels[kTcpChannel].flags = 0;
    b.channels[kTcpChannel].fsk = 0;
    b.channelPort[kTcpChannel] = tcpPort;
    ASSERT_TRUE(platform::WriteFileAtomic(ServerData("base.dat"),
                                          std::string_view(reinterpret_cast<const char*>(&b), sizeof b)));

    std::string rtus;
    ASSERT_TRUE(platform::ReadWholeFile(platform::JoinPath(e2e::ProgramFolder(), "rtu.dfl"), rtus));
    ASSERT_GE(rtus.size(), kRtus * sizeof(RtuRecord));
    rtus.resize(kRtus * sizeof(RtuRecord));
    std::string rtuIni = "\xFF\xFE";  // UTF-16LE with its byte-order mark
    auto addUtf16 = [&](const std::string& line) {
      for (char ch : line + "\r\n") rtuIni += std::string{ch, '\0'};
    };
    for (uint32_t n = 1; n <= kRtus; ++n) {
      auto* rec = reinterpret_cast<RtuRecord*>(rtus.data() + (n - 1) * sizeof(RtuRecord));
      rec->channelStates[kTcpChannel].flags |= 0x04;
      char section[16];
      std::snprintf(section, sizeof section, "[RTU %03u]", n);
      addUtf16(section);
      addUtf16("IPAddress2=" + sim_->Address(n));
    }
    ASSERT_TRUE(platform::WriteFileAtomic(ServerData("rtu.dat"), rtus));
    ASSERT_TRUE(platform::WriteFileAtomic(ServerData("rtu.ini"), rtuIni));

    const std::string ini = ServerData("varnett.ini");
    ASSERT_TRUE(platform::WriteIniString("system", "UTC Time", "false", ini));
    ASSERT_TRUE(platform::WriteIniString("system", "Watchdog", "0", ini));
    ASSERT_TRUE(platform::WriteIniString("ip_channels", "radio_adapter", "ossary-e2e-no-such-adapter", ini));

    // The plain password is hashed by the server at start.
    const std::string access = ServerData("varnettgate.ini");
    ASSERT_TRUE(platform::WriteIniString("varnettgate", "conversion", "2", access));
    ASSERT_TRUE(platform::WriteIniString("ip1", "ip", accessAddress.c_str(), access));
    ASSERT_TRUE(platform::WriteIniString("ip1", "password1", kPassword, access));
  }

  // The client's role file and its login answer (0600, deleted by the login).
  void PrepareClient() {
    ASSERT_TRUE(platform::WriteIniString("station", "role", "client",
                                         platform::JoinPath(clientRoot_.path(), "station_role.ini")));
    loginFile_ = output_.File("login.txt");
    const std::string answer = std::string("127.0.0.1\n") + kPassword + "\n10\n";
    ASSERT_TRUE(platform::WriteFileAtomic(loginFile_, answer));
    ASSERT_EQ(::chmod(loginFile_.c_str(), 0600), 0);
  }

  void StartServer() {
    ASSERT_TRUE(server_.Start(serverRoot_.path(), output_.File("server.log"),
                              {"TZ=UTC", "OSSARY_TEST_LINK_PORT=" + std::to_string(linkPort_)}));
    // The link server listens once the server's start-up is through.
    ASSERT_TRUE(WaitFor([&] { return Listening(); })) << server_.Output();
  }
  void StartClient(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env = {"TZ=UTC", "OSSARY_TEST_LINK_PORT=" + std::to_string(linkPort_),
                                    "OSSARY_TEST_CLIENT_LOGIN=" + loginFile_};
    env.insert(env.end(), extra.begin(), extra.end());
    ASSERT_TRUE(client_.Start(clientRoot_.path(), output_.File("client.log"), env));
  }

  bool Listening() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(linkPort_);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
  }

  std::string Both() const { return "server:\n" + server_.Output() + "\nclient:\n" + client_.Output(); }

  testing_support::TempFolder serverRoot_;
  testing_support::TempFolder clientRoot_;
  testing_support::TempFolder output_;
  std::unique_ptr<RtuSimulator> sim_;
  uint16_t linkPort_ = 0;
  std::string loginFile_;
  Station server_;
  Station client_;
};

TEST_F(ClientStationE2eTest, AClientOnTheListLogsInAndDownloadsTheServersFiles) {
  PrepareServer("127.0.0.1");
  PrepareClient();
  StartServer();
  StartClient();
  // The login takes master.key right after the settings, then the files.
  ASSERT_TRUE(WaitFor([&] {
    return platform::FileExists(ClientData("master.key")) && platform::FileExists(ClientData("rtu.ini")) &&
           platform::FileExists(ClientData("varnett.ini"));
  })) << Both();
  struct stat st {};
  ASSERT_EQ(::stat(ClientData("master.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadText(ClientData("master.key")), ReadText(ServerData("master.key")));
  EXPECT_EQ(ReadText(ClientData("rtu.ini")), ReadText(ServerData("rtu.ini")));
  // The login answer is gone, and the password is nowhere in the client's output.
  EXPECT_FALSE(platform::FileExists(loginFile_));
  EXPECT_EQ(client_.Output().find(kPassword), std::string::npos);
  // The server stores the password hashed, not as typed.
  EXPECT_EQ(ReadText(ServerData("varnettgate.ini")).find(kPassword), std::string::npos);
  EXPECT_TRUE(client_.Running()) << Both();
  client_.StopAndCheck();
  server_.StopAndCheck();
}

TEST_F(ClientStationE2eTest, ALoggedInClientDrawsItsMainWindowFromTheMirrors) {
  PrepareServer("127.0.0.1");
  PrepareClient();
  StartServer();
  const std::string picture = output_.File("client_station.png");
  StartClient({"OSSARY_SCREENSHOT=" + picture});
  // The client saves its window once it settles after the login, then stops.
  const int status = client_.WaitExit();
  ASSERT_NE(status, -1) << Both();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Both();
  client_.CheckClean();
  const std::string png = ReadText(picture);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_TRUE(platform::FileExists(ClientData("master.key")));
  if (const char* keep = std::getenv("OSSARY_KEEP_SCREENSHOT"); keep != nullptr && *keep != '\0') {
    EXPECT_TRUE(platform::WriteFileAtomic(keep, png));
  }
  server_.StopAndCheck();
}

// One request as a client station sends it (the credential nibble-swapped),
// and the reply head's code, or -1 without a reply.
int SendLinkRequest(uint16_t port, int32_t command, const void* payload, uint32_t length, const char* password) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int code = -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    LinkRequestHeader head{};
    head.magic = kLinkMagic;
    head.command = command;
    head.length = length;
    for (int i = 0; i < 19 && password[i] != '\0'; ++i) {
      const uint8_t c = static_cast<uint8_t>(password[i]);
      head.credential[i] = static_cast<uint8_t>((c << 4) | (c >> 4));
    }
    std::string wire(reinterpret_cast<const char*>(&head), sizeof head);
    wire.append(static_cast<const char*>(payload), length);
    timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    LinkReplyHeader reply{};
    if (::send(fd, wire.data(), wire.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(wire.size()) &&
        ::recv(fd, &reply, sizeof reply, MSG_WAITALL) == static_cast<ssize_t>(sizeof reply)) {
      code = static_cast<int>(reply.code & 0xFF);
    }
  }
  ::close(fd);
  return code;
}

TEST_F(ClientStationE2eTest, TheServerTakesAClientsActivationOnlyWithAListedPassword) {
  PrepareServer("127.0.0.1");
  StartServer();
  // "Activate" (7) for RTU 1, as the client's Manual Activation sends it.
  RemoteActivationRequest request{};
  request.destination = 1;
  request.function = 1;
  EXPECT_EQ(SendLinkRequest(linkPort_, kLinkActivate, &request, sizeof request, "wrong"), kLinkRefused);
  const int accepted = SendLinkRequest(linkPort_, kLinkActivate, &request, sizeof request, kPassword);
  EXPECT_NE(accepted, -1);  // the acknowledgement came
  EXPECT_NE(accepted, kLinkRefused);
  EXPECT_NE(ReadText(ServerLog("varnettgate.log")).find("7-Refused: 127.0.0.1 is not on the access list"),
            std::string::npos)
      << server_.Output();
  EXPECT_TRUE(server_.Running());
  server_.StopAndCheck();
}

TEST_F(ClientStationE2eTest, AClientNotOnTheListIsRefusedWith41AndExits) {
  PrepareServer("10.9.9.9");
  PrepareClient();
  StartServer();
  StartClient();
  // The refused "Get Base" ends the login: the client quits by itself.
  const int status = client_.WaitExit();
  ASSERT_NE(status, -1) << "the refused client kept running\n" << Both();
  EXPECT_TRUE(WIFEXITED(status)) << Both();
  client_.CheckClean();
  EXPECT_FALSE(platform::FileExists(ClientData("master.key")));
  EXPECT_NE(ReadText(ServerLog("varnettgate.log")).find("Refused: 127.0.0.1 is not on the access list"),
            std::string::npos)
      << Both();
  EXPECT_TRUE(server_.Running());
  server_.StopAndCheck();
}

TEST_F(ClientStationE2eTest, ALoginFileOthersCanReadIsRefusedAndDeleted) {
  PrepareServer("127.0.0.1");
  PrepareClient();
  ASSERT_EQ(::chmod(loginFile_.c_str(), 0644), 0);
  StartServer();
  StartClient();
  // No login answer and no dialog in a headless run: the client quits.
  ASSERT_NE(client_.WaitExit(), -1) << Both();
  client_.CheckClean();
  EXPECT_FALSE(platform::FileExists(loginFile_));
  EXPECT_FALSE(platform::FileExists(ClientData("master.key")));
  server_.StopAndCheck();
}

}  // namespace
