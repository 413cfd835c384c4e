// A server station and a client station, both the real program, on loopback
// with separate application-data roots. The server polls RTUs played by the
// RTU simulator; the client logs in on a test-only port, its login answered by
// a 0600 file that the client deletes. Every wait polls the files with a
// deadline, and every process is killed when a test ends early.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/compression.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/rtu_record.h"
#include "station/core/system_log_record.h"
#include "station/core/users.h"
#include "station/core/link_command.h"
#include "station/network/link_protocol.h"
#include "station/network/remote_requests.h"
#include "tests/e2e/station_process.h"
#include "tests/support/rtu_simulator.h"
#include "tests/support/temp_folder.h"

namespace {

using e2e::kWaitMs;
using e2e::ReadText;
using e2e::WaitFor;
using testing_support::RtuSimulator;
using testing_support::SimFrame;

constexpr uint32_t kRtus = 3;
constexpr int kTcpChannel = 1;
constexpr char kPassword[] = "Harbour-7";
constexpr char kSecondClient[] = "127.0.0.2";  // a second client station, played by the test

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
    sim_ = std::make_unique<RtuSimulator>(RtuSimulator::Transport::kTcp, e2e::SimLink());
    for (uint32_t n = 1; n <= kRtus; ++n) sim_->AddRtu(n, RtuSimulator::Behavior{});
    e2e::ServerFolderPlan plan;
    plan.rtus = kRtus;
    plan.tcpChannel = kTcpChannel;
    plan.tcpPort = testing_support::FreeLoopbackPort(SOCK_STREAM);
    plan.tcp = sim_.get();
    plan.tune = [](BaseRecord& b) { b.enableServer = 1; };
    sim_->SetStationPort(plan.tcpPort);
    linkPort_ = testing_support::FreeLoopbackPort(SOCK_STREAM);
    e2e::WriteServerFolder(ServerData(""), plan);

    // The plain password is hashed by the server at start.
    const std::string access = ServerData("varnettgate.ini");
    ASSERT_TRUE(platform::WriteIniString("varnettgate", "conversion", "2", access));
    ASSERT_TRUE(platform::WriteIniString("ip1", "ip", accessAddress.c_str(), access));
    ASSERT_TRUE(platform::WriteIniString("ip1", "password1", kPassword, access));
    ASSERT_TRUE(platform::WriteIniString("ip2", "ip", kSecondClient, access));
    ASSERT_TRUE(platform::WriteIniString("ip2", "password1", kPassword, access));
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
  e2e::StationProcess server_;
  e2e::StationProcess client_;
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

// One request as a client station sends it (the credential nibble-swapped)
// and the reply: its code (-1 without a reply) and its payload.
struct LinkReply {
  int code = -1;
  std::string payload;
};
// from: the loopback address the request comes from (its own client slot).
LinkReply Exchange(uint16_t port, int32_t command, const void* payload, uint32_t length, const char* password,
                   const char* from = "127.0.0.1") {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in source{};
  source.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &source.sin_addr);
  ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  LinkReply result;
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
    if (length != 0) wire.append(static_cast<const char*>(payload), length);
    timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    LinkReplyHeader reply{};
    if (::send(fd, wire.data(), wire.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(wire.size()) &&
        ::recv(fd, &reply, sizeof reply, MSG_WAITALL) == static_cast<ssize_t>(sizeof reply) &&
        reply.length <= 20'000'000) {
      result.payload.resize(reply.length);
      if (reply.length == 0 ||
          ::recv(fd, result.payload.data(), reply.length, MSG_WAITALL) == static_cast<ssize_t>(reply.length)) {
        result.code = static_cast<int>(reply.code & 0xFF);
      }
    }
  }
  ::close(fd);
  return result;
}
int SendLinkRequest(uint16_t port, int32_t command, const void* payload, uint32_t length, const char* password) {
  return Exchange(port, command, payload, length, password).code;
}

// "Log In" (48): the account name the server keeps for this address's slot.
int LogIn(uint16_t port, const std::u16string& account) {
  char16_t name[256] = {};
  std::copy(account.begin(), account.end(), name);
  return SendLinkRequest(port, kLinkLogIn, name, sizeof name, kPassword);
}

// The two ways a client station asks for an activation of RTU 1: "Activate"
// (7), as its voice-message sender does, and "Activate Hotkey" (19) with the
// whole record, as its Manual Activation and hot keys do.
struct ActivationCase {
  const char* name;
  int32_t command;
  std::function<std::string()> payload;
};
const ActivationCase kActivationCases[] = {
    {"Activate", kLinkActivate,
     [] {
       RemoteActivationRequest request{};
       request.destination = 1;
       request.function = 1;
       return std::string(reinterpret_cast<const char*>(&request), sizeof request);
     }},
    {"Activate Hotkey", kLinkSendActivation,
     [] {
       auto record = std::make_unique<ActivationRecord>();
       std::memset(record.get(), 0, sizeof *record);
       const std::u16string name = u"Client test";
       std::copy(name.begin(), name.end(), record->name);
       record->function = 1;
       record->flags = kActivationHasDestinations;
       record->destinations[0] = {kDestinationRtu, 1};
       record->recordSize = kActivationRecordSize;
       return std::string(reinterpret_cast<const char*>(record.get()), sizeof *record);
     }},
};

// An activation frame (not a poll, not an acknowledgement) at RTU 1.
bool ActivationAtRtu1(const SimFrame& f) {
  return f.Valid() && f.destination == 1 && f.rtu == 1 && f.kind() != 12 && f.kind() != 0;
}

TEST_F(ClientStationE2eTest, AClientsActivationReachesTheRtusThroughTheServerOnlyWithAListedPassword) {
  PrepareServer("127.0.0.1");
  StartServer();
  // The server is on the air before any request: its polls reach RTU 1.
  ASSERT_TRUE(sim_->WaitForFrames(1, [](const SimFrame& f) { return f.Valid() && f.kind() == 12; }, kWaitMs))
      << server_.Output();
  for (const ActivationCase& c : kActivationCases) {
    SCOPED_TRACE(c.name);
    const std::string payload = c.payload();
    sim_->ClearFrames();
    EXPECT_EQ(SendLinkRequest(linkPort_, c.command, payload.data(), payload.size(), "wrong"), kLinkRefused);
    const int accepted = SendLinkRequest(linkPort_, c.command, payload.data(), payload.size(), kPassword);
    EXPECT_NE(accepted, -1);  // the acknowledgement came
    EXPECT_NE(accepted, kLinkRefused);
    // The server's UI thread ran it: the activation went out to RTU 1.
    EXPECT_TRUE(sim_->WaitForFrames(1, ActivationAtRtu1, kWaitMs)) << server_.Output();
  }
  EXPECT_NE(ReadText(ServerLog("varnettgate.log")).find("7-Refused: 127.0.0.1 gave a wrong password"),
            std::string::npos)
      << server_.Output();
  EXPECT_TRUE(server_.Running());
  server_.StopAndCheck();
}

// "Send File" (56) as a client station sends it: the name in 50 bytes, then
// the contents, compressed. The reply code, or -1.
int SendFile(uint16_t port, const std::string& name, const std::string& contents) {
  std::string plain(kLinkSendFileNameBytes, '\0');
  std::memcpy(plain.data(), name.data(), name.size());
  plain += contents;
  std::string packed(plain.size() + 4096, '\0');
  const uint32_t size = platform::CompressBuffer(plain.data(), packed.data(), static_cast<uint32_t>(plain.size()),
                                                 static_cast<uint32_t>(packed.size()));
  return SendLinkRequest(port, kLinkSendFile, packed.data(), size, kPassword);
}

TEST_F(ClientStationE2eTest, AChangeOnOneStationReachesTheOtherBothWays) {
  PrepareServer("127.0.0.1");
  PrepareClient();
  StartServer();
  StartClient();
  ASSERT_TRUE(WaitFor([&] { return platform::FileExists(ClientData("rtu.ini")); })) << Both();
  ASSERT_EQ(ReadText(ClientData("rtu.ini")), ReadText(ServerData("rtu.ini")));

  // A client station saves an RTU's configuration: the server's file takes it.
  std::string changed = ReadText(ServerData("rtu.ini"));
  for (char ch : std::string("Name=Harbour Road\r\n")) changed += std::string{ch, '\0'};
  ASSERT_EQ(SendFile(linkPort_, "rtu.ini", changed), 57);
  EXPECT_EQ(ReadText(ServerData("rtu.ini")), changed);
  // The change bit of every client slot brings it to the logged-in client at
  // its next refresh.
  EXPECT_TRUE(WaitFor([&] { return ReadText(ClientData("rtu.ini")) == changed; })) << Both();

  // A second client station's mirrors follow the server: a simulated RTU's
  // reply comes as "Get Updated RTU"; "Get Updated Alarm" right after "Get
  // Alarm" resends the log from 0, then brings only the records written since
  // (the continuous polls log theirs) behind the position already sent.
  const LinkReply whole = Exchange(linkPort_, kLinkGetAlarm, nullptr, 0, kPassword, kSecondClient);
  ASSERT_EQ(whole.code, 33);
  bool stamped = false;
  EXPECT_TRUE(WaitFor([&] {
    const LinkReply r = Exchange(linkPort_, kLinkGetUpdatedRtu, nullptr, 0, kPassword, kSecondClient);
    if (r.code != 25 || r.payload.empty()) return false;
    std::string record(kLinkRtuWithIndexBytes, '\0');
    const uint32_t size = platform::DecompressBuffer(r.payload.data(), record.data(),
                                                     static_cast<uint32_t>(r.payload.size()), kLinkRtuWithIndexBytes);
    if (size != kLinkRtuWithIndexBytes) return false;
    uint32_t index = 0;
    RtuRecord rec{};
    std::memcpy(&index, record.data(), 4);
    std::memcpy(&rec, record.data() + 4, sizeof rec);
    stamped = index < kRtus && rec.channelStates[kTcpChannel].changed.wYear != 0;
    return stamped;
  })) << Both();
  EXPECT_TRUE(stamped);
  std::vector<uint32_t> positions;
  EXPECT_TRUE(WaitFor([&] {
    const LinkReply r = Exchange(linkPort_, kLinkGetUpdatedAlarm, nullptr, 0, kPassword, kSecondClient);
    if (r.code != 34 || r.payload.empty()) return false;
    std::string plain(400'000, '\0');
    const uint32_t size = platform::DecompressBuffer(r.payload.data(), plain.data(),
                                                     static_cast<uint32_t>(r.payload.size()), plain.size());
    if (size < 4 + kSystemLogRecordSize || (size - 4) % kSystemLogRecordSize != 0) return false;
    uint32_t position = 0;
    std::memcpy(&position, plain.data(), 4);
    positions.push_back(position);
    return position > 0;
  })) << Both();
  ASSERT_FALSE(positions.empty());
  EXPECT_EQ(positions.front(), 0u);
  EXPECT_GT(positions.back(), whole.payload.empty() ? 0u : 1u);
  EXPECT_TRUE(client_.Running()) << Both();
  client_.StopAndCheck();
  server_.StopAndCheck();
}

// u2008 with the accounts given (name, Manual Activation right), each record
// scrambled with the file format's default key.
void WriteUsers(const std::string& path, const std::vector<std::pair<std::u16string, bool>>& accounts) {
  constexpr uint8_t kKey[4] = {75, 167, 29, 226};
  std::string file;
  for (const auto& [name, activation] : accounts) {
    UserRecord user{};
    std::copy(name.begin(), name.end(), user.name);
    user.rights[kUserManualActivation] = activation ? 1 : 0;
    std::string bytes(reinterpret_cast<const char*>(&user), sizeof user);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] ^ kKey[i % 4]);
    file += bytes;
  }
  ASSERT_TRUE(platform::WriteFileAtomic(path, file));
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
}

TEST_F(ClientStationE2eTest, AnActivationOfAClientWithoutTheRightIsRefusedAndNothingRuns) {
  PrepareServer("127.0.0.1");
  WriteUsers(ServerData("u2008"), {{u"Viewer", false}, {u"Operator", true}});
  StartServer();
  const std::string activation = kActivationCases[1].payload();
  auto activate = [&] {
    return SendLinkRequest(linkPort_, kLinkSendActivation, activation.data(), activation.size(), kPassword);
  };
  // No "Log In" yet, then an account without an activation right: refused.
  EXPECT_EQ(activate(), kLinkRefused);
  ASSERT_EQ(LogIn(linkPort_, u"Viewer"), 49);
  EXPECT_EQ(activate(), kLinkRefused);
  // A poll needs the access list only; once the UI thread ran it, everything
  // posted before it has run too: no activation went out.
  RemotePollRequest poll{};
  poll.destination = 2;
  ASSERT_NE(SendLinkRequest(linkPort_, kLinkPoll, &poll, sizeof poll, kPassword), kLinkRefused);
  sim_->ClearFrames();
  ASSERT_TRUE(sim_->WaitForFrames(1, [](const SimFrame& f) { return f.Valid() && f.kind() == 12 && f.rtu == 2; },
                                  kWaitMs))
      << server_.Output();
  EXPECT_EQ(sim_->CountFrames(ActivationAtRtu1), 0u);
  const std::string gate = ReadText(ServerLog("varnettgate.log"));
  EXPECT_NE(gate.find("19-Refused: 127.0.0.1 needs an activation right"), std::string::npos) << gate;
  // The account with the right: the same request runs.
  ASSERT_EQ(LogIn(linkPort_, u"Operator"), 49);
  EXPECT_EQ(activate(), 39);
  EXPECT_TRUE(sim_->WaitForFrames(1, ActivationAtRtu1, kWaitMs)) << server_.Output();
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
