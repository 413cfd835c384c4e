// Tests of libVarnettIP.so through its exports, loaded as the station loads it,
// against the message-server fixture over loopback TCP and UDP.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "libs/ipclient/common/client_test_support.h"
#include "libs/ipclient/common/loaded_client.h"
#include "libs/ipclient/common/wire_format.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "tests/support/message_server_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

using ipclient::ClientWindow;
using ipclient::LoadedClient;
using ipclient_test::Bytes;
using ipclient_test::IsData;
using ipclient_test::IsKeepAlive;
using ipclient_test::Text;
using testing_support::FrameBytes;
using testing_support::MessageServerFixture;

// The static local loads the library on the first call and shares that one module, with its global
// state, among the tests that use this fixture.
const LoadedClient& Library() {
  static const LoadedClient library = LoadedClient::Current();
  return library;
}

// Fixture for tests that drive the library through its exports. window_ holds the client handle
// and collects the events and messages, while the server fixture plays the other end of the
// connection.
class VarnettIpTest : public ipclient_test::ClientTest {
 protected:
  VarnettIpTest() : ClientTest(Library()) {}

  // Init and Connect as the station does, up to event 1.
  void Connect(MessageServerFixture& server, int datagram = 0) {
    lib().init3(&window_.handle, window_.hwnd(), datagram);
    // A failed ASSERT leaves only this helper, not the test that called it, so the later failures
    // of that test may just follow from this one.
    ASSERT_NE(window_.handle, nullptr);
    lib().connect(&window_.handle, "127.0.0.1", server.port());
    ASSERT_TRUE(window_.WaitForEvent(ipclient::kEventConnected));
    // UDP has no connection for the server to accept, so only TCP waits for one. Event 1 alone
    // shows the client's side of the connect, not that the server has taken it.
    if (datagram == 0) {
      ASSERT_TRUE(server.WaitForConnections(1));
    }
  }

  // Reads the current state without consuming it, so it can be polled. The variables start at -1
  // to show that the library really wrote the two zeros.
  int State() {
    int code = -1, v1 = -1, v2 = -1;
    lib().getEvent(&window_.handle, &code, &v1, &v2);
    EXPECT_EQ(v1, 0);
    EXPECT_EQ(v2, 0);
    return code;
  }

  // Joins the text of all matching log files, so a search doesn't depend on which file a line went
  // to.
  std::string LogText() {
    std::string all;
    const std::string folder = platform::JoinPath(station_.path(), "Calvorn/Varnett/logs");
    for (const std::string& name : platform::ListFiles(folder, "plexnote_*.log")) {
      std::string text;
      platform::ReadWholeFile(platform::JoinPath(folder, name), text);
      all += text;
    }
    return all;
  }

};

TEST_F(VarnettIpTest, RegistrationGoesOutAsTheFourFrames) {
  MessageServerFixture server;
  Connect(server);
  const uint8_t id[4] = {0x39, 0x30, 0x00, 0x00};
  EXPECT_EQ(lib().sendRegistration(&window_.handle, "XYZ", id, 4), 0);
  // Keep-alives are filtered out because the client's last-sent tick starts at 0: once the tick
  // count is above 10,000, the thread queues one on its first pass, and it may arrive around the
  // registration.
  ASSERT_TRUE(server.WaitForFrames(4, [](const Bytes& f) { return !IsKeepAlive(f); }));
  const auto reg = ipclient::CurrentRegistration(id);
  const Bytes bytes = server.ReceivedBytes();
  // Whatever the device type says, the registration is the fixed "SE2" one.
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), reg.begin(), reg.end()), bytes.end());
}

TEST_F(VarnettIpTest, DataBothWaysOneMessagePerFrame) {
  MessageServerFixture server;
  Connect(server);
  Send(Text("to the server"));
  ASSERT_TRUE(server.WaitForFrames(1, IsData));
  EXPECT_EQ(server.Frames().back(), Text("to the server"));

  // Two frames in one write, a one-byte payload among them, a stray byte between.
  Bytes burst = FrameBytes(Text("first"));
  // The byte belongs to no frame, so the reader has to skip it to find the next header.
  burst.push_back(0x55);
  const Bytes second = FrameBytes({0x01});
  burst.insert(burst.end(), second.begin(), second.end());
  ASSERT_TRUE(server.SendRaw(burst));
  ASSERT_TRUE(window_.WaitForMessages(2));
  EXPECT_EQ(window_.messages[0], Text("first"));
  // A single byte is not enough to make a control frame on the receiving side: only the keep-alive
  // answer code is held back, and 0x01 is delivered as a message.
  EXPECT_EQ(window_.messages[1], Bytes{0x01});
  EXPECT_EQ(window_.events.back().code, ipclient::kEventMessage);
  EXPECT_EQ(State(), ipclient::kEventMessage);  // the state stays
}

TEST_F(VarnettIpTest, HeadersWithoutPayloadOrTooLongAreSkipped) {
  MessageServerFixture server;
  Connect(server);
  // A header with length 0 comes first. It must neither produce an empty message nor disturb the
  // search for the next header.
  Bytes bytes = FrameBytes({});
  const Bytes tooLong = {0x7E, 0x41, 0x4C, 0x4C, 0x00, 0x7E};  // 5,000,001
  bytes.insert(bytes.end(), tooLong.begin(), tooLong.end());
  const Bytes ok = FrameBytes(Text("after"));
  bytes.insert(bytes.end(), ok.begin(), ok.end());
  // The header split over two writes as well.
  ASSERT_TRUE(server.SendRaw(Bytes(bytes.begin(), bytes.end() - 8)));
  // The last frame has 6 + 5 = 11 bytes, so holding back 8 cuts it after its third byte, in the
  // middle of the length field. The reader has to keep the partial header between two reads.
  ASSERT_TRUE(server.SendRaw(Bytes(bytes.end() - 8, bytes.end())));
  ASSERT_TRUE(window_.WaitForMessages(1));
  // Comparing the whole list also shows that neither skipped header left a message of its own.
  EXPECT_EQ(window_.messages, std::vector<Bytes>{Text("after")});
}

TEST_F(VarnettIpTest, KeepAliveAnswerIsNotAMessage) {
  MessageServerFixture server;
  Connect(server);
  // OnFrame takes this one-byte payload as the answer and returns before the queue and the event.
  // The message sent behind it serves as a marker: TCP keeps the order, so once "data" is in, the
  // answer has been handled.
  ASSERT_TRUE(server.SendFrame({0x02}));
  ASSERT_TRUE(server.SendFrame(Text("data")));
  ASSERT_TRUE(window_.WaitForMessages(1));
  EXPECT_EQ(window_.messages, std::vector<Bytes>{Text("data")});
}

TEST_F(VarnettIpTest, SmallBufferCutsTheMessageAndLargeOneGetsItWhole) {
  MessageServerFixture server;
  // The window must leave the messages in the library's queue, because this test takes them itself
  // with its own buffer sizes.
  window_.readMessages = false;
  Connect(server);
  ASSERT_TRUE(server.SendFrame(Text("0123456789")));
  ASSERT_TRUE(server.SendFrame(Text("abcdef")));
  // Two message events mean both messages are queued, so the sizes below don't depend on timing.
  ASSERT_TRUE(window_.WaitForEvent(ipclient::kEventMessage, 2));
  char buffer[16] = {};
  EXPECT_EQ(lib().getDataSize(&window_.handle), 10);
  EXPECT_EQ(lib().getData(&window_.handle, buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  EXPECT_EQ(lib().getDataSize(&window_.handle), 6);  // the cut message is gone
  EXPECT_EQ(lib().getData(&window_.handle, buffer, 6), 6);
  EXPECT_EQ(std::string(buffer, 6), "abcdef");
  // With the queue empty, 0 is returned however large the buffer is.
  EXPECT_EQ(lib().getData(&window_.handle, buffer, 16), 0);
  EXPECT_EQ(lib().getDataSize(&window_.handle), 0);
}

TEST_F(VarnettIpTest, MoreThanAHundredWaitingMessagesAreDroppedForTheNext) {
  MessageServerFixture server;
  window_.readMessages = false;
  Connect(server);
  Bytes burst;
  // Messages m0 to m100 make 101, which the queue still holds because the limit is tested as "more
  // than 100" before each push. m101 finds 101 waiting, clears them and is the only one left.
  for (int i = 0; i < 102; ++i) {
    const Bytes f = FrameBytes(Text("m" + std::to_string(i)));
    burst.insert(burst.end(), f.begin(), f.end());
  }
  ASSERT_TRUE(server.SendRaw(burst));
  ASSERT_TRUE(window_.WaitForEvent(ipclient::kEventMessage, 102));
  char buffer[8] = {};
  const int n = lib().getData(&window_.handle, buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), "m101");
  EXPECT_EQ(lib().getDataSize(&window_.handle), 0);
  EXPECT_NE(LogText().find("ERR 127.0.0.1] rec_queue overflow\r\n"), std::string::npos);
}

TEST_F(VarnettIpTest, KeepAliveEveryTenSecondsAndTimeOutAfterFiftyWithoutAnswer) {
  // The fake clock has to be in place before Connect, since the client takes the start of its 50 s
  // answer period from the tick count when FRClient_Init creates it.
  testing_support::FakeClock& clock = UseFakeClock();
  MessageServerFixture server;
  Connect(server);
  // The limits are compared with "greater than", hence the one extra millisecond: exactly 10,000
  // would not yet send a keep-alive.
  clock.AdvanceMillis(10'001);
  ASSERT_TRUE(server.WaitForFrames(1, IsKeepAlive));
  clock.AdvanceMillis(40'000);
  // 50,001 ms after the start without an answer.
  ASSERT_TRUE(window_.WaitForEvent(ipclient::kEventKeepAliveTimeout));
  EXPECT_EQ(State(), ipclient::kEventKeepAliveTimeout);
  // The connection stays up: data still arrives, and the time-out comes again.
  ASSERT_TRUE(server.SendFrame(Text("still here")));
  ASSERT_TRUE(window_.WaitForMessages(1));
  // The first time-out restarted the period, so a further 50,001 ms brings the second. The message
  // received in between doesn't count as an answer.
  clock.AdvanceMillis(50'001);
  ASSERT_TRUE(window_.WaitForEvent(ipclient::kEventKeepAliveTimeout, 2));
}

TEST_F(VarnettIpTest, AnsweredKeepAlivesKeepTheTimeOutAway) {
  testing_support::FakeClock& clock = UseFakeClock();
  MessageServerFixture::Options options;
  options.answerKeepAlives = true;
  MessageServerFixture server(options);
  Connect(server);
  // Six rounds of 10,001 ms make 60,006 ms, past the 50,000 limit, so the time-out would have come
  // if the answers did not restart the period. Advancing in one step would leave the client no
  // chance to be answered.
  for (size_t n = 1; n <= 6; ++n) {
    clock.AdvanceMillis(10'001);
    ASSERT_TRUE(server.WaitForFrames(n, IsKeepAlive));
    // The answer and a message behind it: once the message is in, the answer was seen.
    ASSERT_TRUE(server.SendFrame(Text("tick")));
    ASSERT_TRUE(window_.WaitForMessages(n));
  }
  EXPECT_EQ(window_.Count(ipclient::kEventKeepAliveTimeout), 0u);
}

TEST_F(VarnettIpTest, ServerClosingEndsTheClientButKeepsItsMessages) {
  MessageServerFixture server;
  window_.readMessages = false;
  Connect(server);
  ASSERT_TRUE(server.SendFrame(Text("last words")));
  server.DropConnection();
  // The client thread reads the pending bytes before it sees the end of the stream, so at this
  // event the message is already queued. The queue belongs to the client object and outlasts the
  // thread.
  ASSERT_TRUE(window_.WaitForEvent(ipclient::kEventClosed));
  char buffer[32] = {};
  EXPECT_EQ(lib().getData(&window_.handle, buffer, sizeof buffer), 10);
  EXPECT_EQ(std::string(buffer, 10), "last words");
  EXPECT_NE(LogText().find("INF 127.0.0.1] Host disconnected"), std::string::npos);
}

TEST_F(VarnettIpTest, ResetConnectionNeverKillsTheProcess) {
  MessageServerFixture server;
  Connect(server);
  server.DropConnection(true);
  const Bytes big(200'000, 0xA5);
  Send(big);  // the flush meets the reset socket: no SIGPIPE
  // The closed event is the one to wait for, because Run sets it last whether the reset shows up
  // as an end of stream or as a thrown failure.
  ASSERT_TRUE(window_.WaitForEvent(ipclient::kEventClosed));
  // The thread has ended by now, so this covers a send on a client that nobody serves any more,
  // followed by Destroy.
  Send(big);
  lib().destroy(&window_.handle);
  EXPECT_EQ(window_.handle, nullptr);
}

TEST_F(VarnettIpTest, ConnectedOnlyOnceTheConnectionIsEstablished) {
  // A connection that never completes: no "connected", then the end on Close.
  testing_support::StalledListener stalled;
  lib().init3(&window_.handle, window_.hwnd(), 0);
  lib().connect(&window_.handle, "127.0.0.1", stalled.port());
  // FRClient_Connect has returned, but the state is still untouched: the connect is only pending,
  // and the thread reports event 1 once the socket becomes ready.
  EXPECT_EQ(State(), ipclient::kEventNone);
  lib().close(&window_.handle);
  ASSERT_TRUE(window_.WaitForEvent(ipclient::kEventClosed));
  EXPECT_EQ(window_.Count(ipclient::kEventConnected), 0u);

  // A port nobody listens on: the failure, never "connected".
  ClientWindow other(lib());
  uint16_t port = 0;
  // Binding and closing again yields a port number that was free a moment ago, so the connect
  // should be refused.
  int fd = testing_support::BindLoopback(SOCK_STREAM, 0, 1, 0, &port);
  testing_support::CloseSocket(fd);
  lib().init3(&other.handle, other.hwnd(), 0);
  lib().connect(&other.handle, "127.0.0.1", port);
  // Either code is accepted. The thread sets the error and then the closed state right after it,
  // and as the state holds only the latest code, the window may read just the second.
  ASSERT_TRUE(other.PumpUntil(
      [&] { return other.Count(ipclient::kEventError) + other.Count(ipclient::kEventClosed) > 0; }));
  EXPECT_EQ(other.Count(ipclient::kEventConnected), 0u);
}

TEST_F(VarnettIpTest, CloseEndsTheThreadAndDestroyClearsTheHandle) {
  MessageServerFixture server;
  Connect(server);
  lib().close(&window_.handle);
  // Close ends the thread but keeps the client object and the handle; the Destroy below is what
  // frees them.
  ASSERT_TRUE(window_.WaitForEvent(ipclient::kEventClosed));
  ASSERT_TRUE(server.WaitForDisconnect());
  lib().destroy(&window_.handle);
  EXPECT_EQ(window_.handle, nullptr);
  lib().destroy(&window_.handle);  // a second Destroy finds NULL
  EXPECT_EQ(window_.handle, nullptr);
}

TEST_F(VarnettIpTest, DestroyWhileTrafficFlowsJoinsTheThread) {
  MessageServerFixture server;
  Connect(server);
  const Bytes payload(1024, 0x33);
  // This puts 200 frames of 1,030 bytes under way in each direction. The test passes by returning
  // from Destroy: the join must end although sends are still queued and data is still arriving.
  for (int i = 0; i < 200; ++i) {
    Send(payload);
    server.SendFrame(payload);
  }
  lib().destroy(&window_.handle);
  EXPECT_EQ(window_.handle, nullptr);
}

TEST_F(VarnettIpTest, SecondConnectFails) {
  MessageServerFixture server;
  Connect(server);
  lib().connect(&window_.handle, "127.0.0.1", server.port());
  // The second connect closes the socket and joins the old thread first, so that thread's closed
  // state is set before the failure's error state. The error is therefore the code that remains,
  // and polling the state finds it.
  ASSERT_TRUE(window_.PumpUntil([&] { return State() == ipclient::kEventError; }));
}

// The handle variable exists but holds null. Each export has to notice that before it uses its
// other arguments, which is why the uninitialized buffer can be passed along.
TEST_F(VarnettIpTest, EmptyHandleDoesNothingAndReportsAnError) {
  void* none = nullptr;
  int code = -1, v1 = -1, v2 = -1;
  lib().getEvent(&none, &code, &v1, &v2);
  EXPECT_EQ(code, ipclient::kEventError);
  EXPECT_EQ(v1, 0);
  EXPECT_EQ(v2, 0);
  char buffer[4];
  EXPECT_EQ(lib().getDataSize(&none), 0);
  EXPECT_EQ(lib().getData(&none, buffer, 4), 0);
  EXPECT_EQ(lib().sendRegistration(&none, "SE2", buffer, 4), 0);
  lib().sendData(&none, buffer, 4);
  lib().setConnTimeout(&none, 10);
  lib().setKeepAliveTimeout(&none, 15);
  lib().setKeepAliveFreq(&none, 15);
  lib().setTypeOfService(&none, 0);
  lib().close(&none);
  lib().destroy(&none);
  EXPECT_EQ(none, nullptr);
}

TEST_F(VarnettIpTest, SettersAfterConnectAsTheStationCallsThem) {
  MessageServerFixture server;
  Connect(server);
  // The cast to eight bits turns 0x1B8 into 0xB8 before the socket option is set.
  lib().setTypeOfService(&window_.handle, 0x1B8);  // only the low 8 bits count
  // The value is in milliseconds: 10 becomes 0 s and 10,000 µs for both the receive and the send
  // time-out.
  lib().setConnTimeout(&window_.handle, 10);
  lib().setKeepAliveTimeout(&window_.handle, 15);
  lib().setKeepAliveFreq(&window_.handle, 15);
  Send(Text("after the setters"));
  ASSERT_TRUE(server.WaitForFrames(1, IsData));
  // The setters return 0 even when the socket refuses an option, so an ERR line in the log is the
  // only sign of a failure.
  EXPECT_EQ(LogText().find("ERR"), std::string::npos);
}

TEST_F(VarnettIpTest, DatagramModeUsesTheServerPortPlusOne) {
  MessageServerFixture::Options options;
  options.transport = MessageServerFixture::Transport::kUdp;
  MessageServerFixture server(options);
  Connect(server, 1);
  const uint8_t id[4] = {1, 0, 0, 0};
  lib().sendRegistration(&window_.handle, "SE2", id, 4);
  ASSERT_TRUE(server.WaitForFrames(4));
  // The client's own port is the one tested here: in datagram mode it sends from the server's port
  // number plus one.
  EXPECT_EQ(ntohs(server.ClientAddress().sin_port), server.port() + 1);

  // Large data goes out in several datagrams, never stalls.
  Bytes big(100'000);
  // Since 31 is odd, the byte values repeat only every 256 positions, so a lost piece or most
  // changes of order would show. 100,000 bytes are also more than the 65,507 that one IPv4
  // datagram can carry.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 31);
  Send(big);
  ASSERT_TRUE(server.WaitForFrames(1, [&](const Bytes& f) { return f == big; }));

  ASSERT_TRUE(server.SendFrame(Text("over udp")));
  ASSERT_TRUE(window_.WaitForMessages(1));
  EXPECT_EQ(window_.messages[0], Text("over udp"));
}

TEST_F(VarnettIpTest, TrafficLogRecordsTheSession) {
  MessageServerFixture server;
  Connect(server);
  const uint8_t id[4] = {7, 0, 0, 0};
  lib().sendRegistration(&window_.handle, "SE2", id, 4);
  ASSERT_TRUE(server.WaitForFrames(4));
  ASSERT_TRUE(server.SendFrame({0xAB, 0xCD}));
  ASSERT_TRUE(window_.WaitForMessages(1));
  // Destroy joins the thread, so its "ending" line is written before the log is read.
  lib().destroy(&window_.handle);
  const std::string log = LogText();
  const std::string port = std::to_string(server.port());
  // The first two lines have no address because the host is stored only after "FRClient_Connect
  // starting" is logged. The long dump is the first 25 bytes of the registration: 7 for the first
  // frame, 8 for the second, 6 for the data frame's header and 4 for the pair count.
  const std::vector<std::string> expected = {
      "INF ] FRClient_Init starting",
      "INF ] FRClient_Connect starting",
      "INF 127.0.0.1] Connected 127.0.0.1:" + port,
      "INF 127.0.0.1] FRClient_Connect ending",
      "INF 127.0.0.1] tcpClientThread starting",
      "INF 127.0.0.1] FRClient_SendRegistration starting",
      "TXD 127.0.0.1] ",
      "7e010000007e037e020000007e04007e2d0000007e03000000",  // the registration, dumped
      "RXD 127.0.0.1] 7e020000007eabcd",
      "INF 127.0.0.1] Plexnote frame received",
      "INF 127.0.0.1] FRClient_GetEvent starting",
      "INF 127.0.0.1] FRClient_GetData starting",
      "INF 127.0.0.1] FRClient_Destory starting",
      "INF 127.0.0.1] tcpClientThread ending",
  };
  // Each line is searched for on its own, not in sequence, because the caller and the client
  // thread write to the log at the same time.
  for (const std::string& line : expected) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

// A fresh copy of the library: nothing is logged before the first FRClient_Init.
TEST_F(VarnettIpTest, NothingIsLoggedBeforeTheFirstInit) {
  testing_support::TempFolder copyFolder;
  const std::string copy = copyFolder.File("libVarnettIPcopy.so");
  // Opening the same file again would only return the module already loaded, whose log other tests
  // may have started. A copy under another name gets its own globals.
  std::filesystem::copy_file(platform::JoinPath(platform::ProgramFolder(), "libVarnettIP.so"), copy);
  void* module = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto getEvent = reinterpret_cast<ipclient::FRClientGetEventFn>(dlsym(module, "FRClient_GetEvent"));
  auto init = reinterpret_cast<ipclient::FRClientInit3Fn>(dlsym(module, "FRClient_Init"));
  auto destroy = reinterpret_cast<ipclient::FRClientHandleFn>(dlsym(module, "FRClient_Destroy"));
  void* none = nullptr;
  int code = 0, v1 = 0, v2 = 0;
  // With a null handle this call has a failure line to log, but the log is started only by
  // FRClient_Init, so not even the folder may appear.
  getEvent(&none, &code, &v1, &v2);
  EXPECT_FALSE(platform::FolderExists(platform::JoinPath(station_.path(), "Calvorn")));
  void* client = nullptr;
  // Without a connect there is no client thread, so Destroy has nothing to join and the null
  // window gets no events.
  init(&client, nullptr, 0);
  destroy(&client);
  EXPECT_NE(LogText().find("FRClient_Init starting"), std::string::npos);
  // The early line must be dropped for good, not held back and written once the log starts.
  EXPECT_EQ(LogText().find("FRClient_GetEvent fails null socket"), std::string::npos);
  dlclose(module);
}

}  // namespace
