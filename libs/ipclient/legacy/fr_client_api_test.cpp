// Tests of libFRClientAPI.so through its exports, loaded as the station loads
// it, against the message-server and SOCKS4 fixtures over loopback. Each test
// runs in a folder of its own, where the library looks for proxy.ini.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "libs/ipclient/common/client_test_support.h"
#include "libs/ipclient/common/loaded_client.h"
#include "libs/ipclient/common/scrambling.h"
#include "libs/ipclient/common/wire_format.h"
#include "libs/ipclient/legacy/client_settings.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "tests/support/message_server_fixture.h"
#include "tests/support/socks4_proxy_fixture.h"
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
using testing_support::Socks4ProxyFixture;

// The library is loaded at the first call, when the first fixture is built, and the later tests
// share that one object.
const LoadedClient& Library() {
  static const LoadedClient library = LoadedClient::Legacy();
  return library;
}

// Copies exactly key.size() characters and checks no length, so the text must be at least that
// long. The terminating zero is not copied.
ipclient::ScrambleKey Key(const char* text) {
  ipclient::ScrambleKey key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(text[i]);
  return key;
}

const ipclient::ScrambleKey kDefaultKey = Key(fr_client::kDefaultScrambleKey);

// Works on its own copy of the frame, so the caller can still compare the raw bytes. The copy is
// cut to the length the unscrambling returns: 21 bytes of scrambled "hello" come back as 5.
Bytes Unscrambled(Bytes data, const ipclient::ScrambleKey& key = kDefaultKey) {
  const size_t n = ipclient::UnscrambleInPlace(key, data.data(), data.size());
  data.resize(n);
  return data;
}

// Scrambles as the server side would, with the default key. The result is 16 bytes longer than the
// plain text. The prefix is a fixed pattern (5, 42, 79, and so on, modulo 256), so each run sends
// the same bytes.
Bytes Scrambled(const Bytes& plain) {
  Bytes out(plain.size() + 16);
  ipclient::ScramblePrefix prefix{};
  for (size_t i = 0; i < prefix.size(); ++i) prefix[i] = static_cast<uint8_t>(i * 37 + 5);
  ipclient::Scramble(kDefaultKey, prefix, plain.data(), plain.size(), out.data());
  return out;
}

// Each test drives one client through window_, which takes its events and, unless told otherwise,
// reads its messages. Settings files and window_ flags are set before Init, ConnectTo or Connect,
// so that they hold from the client's first step.
class FrClientApiTest : public ipclient_test::ClientTest {
 protected:
  FrClientApiTest() : ClientTest(Library()) {}

  // The working folder belongs to the whole process, so two tests of this fixture cannot run side
  // by side in one process.
  void SetUp() override {
    ClientTest::SetUp();
    ASSERT_EQ(::chdir(station_.path().c_str()), 0);
  }
  // A test that has destroyed its client leaves a NULL handle, so nothing is destroyed twice.
  // Going back to "/" keeps the process from standing in the test's folder after the test.
  void TearDown() override {
    if (window_.handle != nullptr) lib().destroy(&window_.handle);
    ASSERT_EQ(::chdir("/"), 0);
  }

  // A failing ASSERT leaves only this helper. Connect and the test that called it carry on.
  void Init() {
    lib().init2(&window_.handle, window_.hwnd());
    ASSERT_NE(window_.handle, nullptr);
  }
  // Does not wait for any outcome, so it also suits tests in which the connection fails or hangs.
  void Connect(uint16_t port) {
    Init();
    lib().connect(&window_.handle, "127.0.0.1", port);
  }
  // Init and Connect as the station does, up to event 1.
  void ConnectTo(MessageServerFixture& server) {
    Connect(server.port());
    ASSERT_TRUE(window_.WaitForEvent(ipclient::kEventConnected));
    // Event 1 is only the client's view. The server must have its side of the connection too
    // before a test can send frames through it.
    ASSERT_TRUE(server.WaitForConnections(1));
  }
  void WriteProxyIni(const std::string& text) {
    ASSERT_TRUE(platform::WriteFileAtomic(station_.File("proxy.ini"), text));
  }
};

TEST_F(FrClientApiTest, ConnectSendsTheKeepAliveConfigurationAndReportsConnected) {
  MessageServerFixture server;
  ConnectTo(server);
  // The wait must come first: Frames()[0] does not exist until the frame has arrived.
  ASSERT_TRUE(server.WaitForFrames(1));
  EXPECT_EQ(server.Frames()[0], Bytes{50});  // no interval set yet
  EXPECT_EQ(window_.events[0].code, ipclient::kEventConnected);
  EXPECT_EQ(window_.events[0].value1, 0);
}

TEST_F(FrClientApiTest, RegistrationAndDataAreScrambledUntilTheServerSwitchesItOff) {
  MessageServerFixture server;
  ConnectTo(server);
  // The number 12345 as four little-endian bytes (0x3039).
  const uint8_t id[4] = {0x39, 0x30, 0, 0};
  EXPECT_EQ(lib().sendRegistration(&window_.handle, "SE2", id, 4), 1);
  EXPECT_EQ(lib().sendRegistration(&window_.handle, "SE2", nullptr, 4), 0);  // no identity bytes to read
  Send(Text("hello"));
  ASSERT_TRUE(server.WaitForFrames(2, IsData));
  std::vector<Bytes> data;
  for (const Bytes& f : server.Frames()) {
    if (IsData(f)) data.push_back(f);
  }
  // A registration message has 45 bytes, and scrambling adds 16. That "hello" follows directly at
  // index 1 also shows that the refused registration sent nothing.
  ASSERT_EQ(data[0].size(), 45u + 16u);
  EXPECT_EQ(Unscrambled(data[0]), ipclient::RegistrationMessage("SE2", id, 4));
  ASSERT_EQ(data[1].size(), 5u + 16u);
  EXPECT_EQ(Unscrambled(data[1]), Text("hello"));

  // From the server: scrambled until it sends 03, plain after it.
  ASSERT_TRUE(server.SendFrame(Scrambled(Text("secret"))));
  ASSERT_TRUE(window_.WaitForMessages(1));
  EXPECT_EQ(window_.messages[0], Text("secret"));
  EXPECT_EQ(Find(ipclient::kEventMessage)->value1, 6 + 16);  // the stored length
  ASSERT_TRUE(server.SendFrame({ipclient::kControlScramblingOff}));
  ASSERT_TRUE(server.SendFrame(Text("plain")));
  // Seeing "plain" proves that the client has already handled the 03 sent before it. Without this
  // wait the next Send could still go out scrambled.
  ASSERT_TRUE(window_.WaitForMessages(2));
  EXPECT_EQ(window_.messages[1], Text("plain"));
  Send(Text("plain too"));
  ASSERT_TRUE(server.WaitForFrames(1, [](const Bytes& f) { return f == Text("plain too"); }));
}

// Unscrambling happens when a message is read, not when it arrives. With readMessages off, "early"
// stays stored until the 03 has been handled, and getData then hands out its 21 raw bytes, prefix
// included.
TEST_F(FrClientApiTest, MessageStoredWhileScramblingWasOnIsReadRawAfterItWentOff) {
  MessageServerFixture server;
  window_.readMessages = false;
  ConnectTo(server);
  const Bytes scrambled = Scrambled(Text("early"));
  ASSERT_TRUE(server.SendFrame(scrambled));
  ASSERT_TRUE(server.SendFrame({ipclient::kControlScramblingOff}));
  ASSERT_TRUE(server.SendFrame(Text("xy")));  // a message after the 03: it has been seen
  ASSERT_TRUE(window_.WaitForEvent(ipclient::kEventMessage, 2));
  Bytes buffer(64);
  EXPECT_EQ(lib().getDataSize(&window_.handle), static_cast<int>(scrambled.size()));
  EXPECT_EQ(lib().getData(&window_.handle, buffer.data(), 10), -1);  // too small: kept
  const int n = lib().getData(&window_.handle, buffer.data(), static_cast<int>(buffer.size()));
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + n), scrambled);
}

// The 5 bytes of "short" cannot hold the 16-byte prefix. getDataSize still reports the stored 5,
// but getData returns 0 and removes the message, so the second getData reaches "next".
TEST_F(FrClientApiTest, MessageShorterThanThePrefixIsDroppedWhileScramblingIsOn) {
  MessageServerFixture server;
  window_.readMessages = false;
  ConnectTo(server);
  ASSERT_TRUE(server.SendFrame(Text("short")));
  ASSERT_TRUE(server.SendFrame(Scrambled(Text("next"))));
  ASSERT_TRUE(window_.WaitForEvent(ipclient::kEventMessage, 2));
  Bytes buffer(64);
  EXPECT_EQ(lib().getDataSize(&window_.handle), 5);
  EXPECT_EQ(lib().getData(&window_.handle, buffer.data(), static_cast<int>(buffer.size())), 0);
  const int n = lib().getData(&window_.handle, buffer.data(), static_cast<int>(buffer.size()));
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + n), Text("next"));
}

TEST_F(FrClientApiTest, KeyComesFromTheSettingWhenOneIsGiven) {
  // Written before the client is created, so that the key is there whenever the library looks for
  // it.
  ASSERT_TRUE(platform::WriteFileAtomic(station_.File("FRClientAPI.ini"), "[scrambling]\nkey=0123456789abcdef\n"));
  MessageServerFixture server;
  ConnectTo(server);
  Send(Text("keyed"));
  ASSERT_TRUE(server.WaitForFrames(1, IsData));
  Bytes frame;
  for (const Bytes& f : server.Frames()) {
    if (IsData(f)) frame = f;
  }
  // Unscrambling with the key from the file gives the text back, so the setting has replaced the
  // default key used elsewhere in these tests.
  EXPECT_EQ(Unscrambled(frame, Key("0123456789abcdef")), Text("keyed"));
}

TEST_F(FrClientApiTest, SettersQueueTheirControlFrames) {
  MessageServerFixture server;
  ConnectTo(server);
  // Only the low byte travels: 0x1B8 is expected as 0xB8 behind the 0x04.
  lib().setTypeOfService(&window_.handle, 0x1B8);
  lib().setConnTimeout(&window_.handle, 10);
  lib().setKeepAliveTimeout(&window_.handle, 15);
  lib().setKeepAliveFreq(&window_.handle, 15);
  // Keep-alives go out by time and could fall anywhere between the expected frames, so they are
  // left out of the comparison.
  const auto control = [](const Bytes& f) { return !IsKeepAlive(f); };
  ASSERT_TRUE(server.WaitForFrames(4, control));
  std::vector<Bytes> frames;
  for (const Bytes& f : server.Frames()) {
    if (control(f)) frames.push_back(f);
  }
  // The first {50} is the frame sent on connecting. The four setters add only three more, so one
  // of them sends nothing. The frame changes to {56} once the interval of 15 is set.
  EXPECT_EQ(frames, (std::vector<Bytes>{{50}, {0x04, 0xB8}, {50}, {56}}));
}

// Values set before connect are held until the connection stands. A single {56} then goes out,
// instead of the {50} that a client without an interval sends.
TEST_F(FrClientApiTest, SettersBeforeTheConnectionAreSentOnceWithTheirValues) {
  MessageServerFixture server;
  Init();
  lib().setKeepAliveTimeout(&window_.handle, 15);
  lib().setKeepAliveFreq(&window_.handle, 15);
  lib().connect(&window_.handle, "127.0.0.1", server.port());
  ASSERT_TRUE(window_.WaitForEvent(ipclient::kEventConnected));
  // The marker is sent last. Once it has arrived, the configuration frames sent ahead of it have
  // arrived too and can be counted.
  Send(Text("marker"));
  ASSERT_TRUE(server.WaitForFrames(1, IsData));
  EXPECT_EQ(server.Frames()[0], Bytes{56});
  EXPECT_EQ(server.CountFrames([](const Bytes& f) { return f.size() == 1 && !IsKeepAlive(f); }), 1u);
}

TEST_F(FrClientApiTest, EventsComeOutOldestFirstThenNothing) {
  MessageServerFixture server;
  // The window leaves the events in the client's queue, so that the test can take them out itself
  // with getEvent. Connect is used because ConnectTo waits for the window to see event 1.
  window_.answerEvents = false;
  Connect(server.port());
  ASSERT_TRUE(server.WaitForConnections(1));
  ASSERT_TRUE(server.SendFrame(Scrambled(Text("a"))));
  ASSERT_TRUE(server.SendFrame(Scrambled(Text("bc"))));
  ASSERT_TRUE(window_.PumpUntil([&] { return window_.timers >= 3; }));
  int code = -1, v1 = -1, v2 = -1;
  // Event code and first value: connected with 0, then two messages with their stored lengths, 1 +
  // 16 = 17 and 2 + 16 = 18.
  const int expected[3][2] = {{1, 0}, {3, 17}, {3, 18}};
  for (const auto& e : expected) {
    lib().getEvent(&window_.handle, &code, &v1, &v2);
    EXPECT_EQ(code, e[0]);
    EXPECT_EQ(v1, e[1]);
    EXPECT_EQ(v2, 0);
  }
  // The marker value 77 shows that an empty queue sets only the code, to 0, and does not write the
  // two values.
  v1 = v2 = 77;
  lib().getEvent(&window_.handle, &code, &v1, &v2);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(v1, 77);  // left unchanged
  EXPECT_EQ(v2, 77);
}

TEST_F(FrClientApiTest, GarbageBeforeAFrameIsSkippedAndOverLongHeadersToo) {
  MessageServerFixture server;
  ConnectTo(server);
  Bytes read = {1, 2, 3};
  // A header is 0x7E, a four-byte little-endian length and 0x7E again. Here the length is
  // 0x02FAF081.
  const Bytes overLong = {0x7E, 0x81, 0xF0, 0xFA, 0x02, 0x7E};  // 50,000,001
  read.insert(read.end(), overLong.begin(), overLong.end());
  const Bytes frame = FrameBytes(Scrambled(Text("through")));
  read.insert(read.end(), frame.begin(), frame.end());
  // Garbage, refused header and good frame go out in one write. The client has to search on to the
  // good frame without reporting a framing error, unlike a read in which no header is found at
  // all.
  ASSERT_TRUE(server.SendRaw(read));
  ASSERT_TRUE(window_.WaitForMessages(1));
  EXPECT_EQ(window_.messages[0], Text("through"));
  EXPECT_EQ(Find(ipclient::kEventFramingError), nullptr);
}

TEST_F(FrClientApiTest, ReadWithoutAnyHeaderIsAFramingErrorAndEndsTheConnection) {
  MessageServerFixture server;
  ConnectTo(server);
  ASSERT_TRUE(server.SendRaw({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  // Waits for the error event and then looks for the framing error, which must have been reported
  // by that time.
  ASSERT_TRUE(window_.WaitForEvent(ipclient::kEventError));
  ASSERT_NE(Find(ipclient::kEventFramingError), nullptr);
  EXPECT_EQ(Find(ipclient::kEventFramingError)->value1, 1);
  EXPECT_TRUE(server.WaitForDisconnect());
}

// The first three bytes of the second frame, half of its six-byte header, travel behind a whole
// frame. Sent alone they could count as a read without a header, which ends the connection.
TEST_F(FrClientApiTest, HeaderSplitAcrossReadsMakesOneFrame) {
  MessageServerFixture server;
  ConnectTo(server);
  const Bytes frame = FrameBytes(Scrambled(Text("split")));
  Bytes first = FrameBytes(Scrambled(Text("whole")));
  first.insert(first.end(), frame.begin(), frame.begin() + 3);
  ASSERT_TRUE(server.SendRaw(first));
  // The first message must be in before the rest is sent. Otherwise both parts could arrive in one
  // read and nothing would be split.
  ASSERT_TRUE(window_.WaitForMessages(1));
  ASSERT_TRUE(server.SendRaw(Bytes(frame.begin() + 3, frame.end())));
  ASSERT_TRUE(window_.WaitForMessages(2));
  EXPECT_EQ(window_.messages[1], Text("split"));
}

// The stored message outlives the connection: getData still returns it, unscrambled, after the
// error event has reported the end.
TEST_F(FrClientApiTest, ServerClosingEndsNormallyAndKeepsMessagesReadable) {
  MessageServerFixture server;
  window_.readMessages = false;
  ConnectTo(server);
  // Everything the client sent has been read, so the close is an orderly one.
  ASSERT_TRUE(server.WaitForFrames(1));
  ASSERT_TRUE(server.SendFrame(Scrambled(Text("last words"))));
  server.DropConnection();
  ASSERT_TRUE(window_.WaitForEvent(ipclient::kEventError));
  EXPECT_EQ(Find(ipclient::kEventError)->value1, ipclient::kErrorEndedNormally);
  Bytes buffer(64);
  const int n = lib().getData(&window_.handle, buffer.data(), static_cast<int>(buffer.size()));
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + n), Text("last words"));
}

// The reset must show up as an error event. Sending and closing afterwards must both return, since
// a SIGPIPE left at its default action would end the whole test process.
TEST_F(FrClientApiTest, ResetConnectionIsAnErrorNotAKilledProcess) {
  MessageServerFixture server;
  ConnectTo(server);
  server.DropConnection(true);
  ASSERT_TRUE(window_.WaitForEvent(ipclient::kEventError));
  Send(Bytes(100'000, 0x42));  // no socket any more: dropped, no SIGPIPE
  lib().close(&window_.handle);
}

TEST_F(FrClientApiTest, RefusedConnectionReportsTheSocketError) {
  uint16_t port = 0;
  // Binding and closing at once yields a port number on which nothing listens, so the connect is
  // refused instead of hanging.
  int fd = testing_support::BindLoopback(SOCK_STREAM, 0, 1, 0, &port);
  testing_support::CloseSocket(fd);
  Connect(port);
  ASSERT_TRUE(window_.WaitForEvent(ipclient::kEventError));
  EXPECT_EQ(Find(ipclient::kEventError)->value1, ECONNREFUSED);
  EXPECT_EQ(Find(ipclient::kEventConnected), nullptr);
}

// Two error events are expected: the time-out first, then the failure of the connect call that the
// time-out ended.
TEST_F(FrClientApiTest, ConnectTimeOutClosesTheAttempt) {
  testing_support::FakeClock& clock = UseFakeClock();
  testing_support::StalledListener stalled;
  Init();
  lib().setConnTimeout(&window_.handle, 10);
  lib().connect(&window_.handle, "127.0.0.1", stalled.port());
  // The keep-alive thread looks once a second: one step of the clock per look.
  const auto failed = [&] { return window_.Count(ipclient::kEventError) >= 2; };
  for (int step = 0; step < 10 && !failed(); ++step) {
    // One millisecond past the limit of 10 seconds. The 1500 ms of real waiting that follow leave
    // room for one look of the keep-alive thread.
    clock.AdvanceMillis(10'001);
    window_.PumpUntil(failed, 1500);
  }
  ASSERT_TRUE(failed());
  EXPECT_EQ(window_.events[0].value1, ipclient::kErrorConnectTimeout);
  EXPECT_NE(window_.events[1].value1, 0);  // the connect's own failure
  EXPECT_EQ(Find(ipclient::kEventConnected), nullptr);
}

// Each step of 16 seconds passes both the interval and the limit of 15. After three steps 48
// seconds have gone by without data, and still no time-out is reported, because each keep-alive
// sent restarts the count.
TEST_F(FrClientApiTest, SuccessfulKeepAlivesCountAsTraffic) {
  testing_support::FakeClock& clock = UseFakeClock();
  MessageServerFixture server;
  ConnectTo(server);
  lib().setKeepAliveTimeout(&window_.handle, 15);
  lib().setKeepAliveFreq(&window_.handle, 15);
  for (size_t n = 1; n <= 3; ++n) {
    clock.AdvanceMillis(16'000);
    // The keep-alive of this step must have arrived before the clock moves on, or two steps could
    // add up to a real time-out.
    ASSERT_TRUE(server.WaitForFrames(n, IsKeepAlive));
  }
  EXPECT_EQ(Find(ipclient::kEventKeepAliveTimeout), nullptr);
}

// The counterpart of the test before: a keep-alive stuck behind unsent data does not count as
// traffic.
TEST_F(FrClientApiTest, KeepAliveThatCannotGoOutTimesOut) {
  testing_support::FakeClock& clock = UseFakeClock();
  MessageServerFixture::Options options;
  options.receiveBuffer = 4096;
  MessageServerFixture server(options);
  ConnectTo(server);
  server.SetReading(false);
  lib().setKeepAliveTimeout(&window_.handle, 15);
  lib().setKeepAliveFreq(&window_.handle, 15);
  // More than the system's buffers hold: the keep-alive waits behind it.
  const Bytes block(1024, 0x5A);
  // 4096 blocks of 1024 bytes make 4 MiB, against a receive buffer asked to be 4096 bytes on a
  // server that has stopped reading.
  for (int i = 0; i < 4096; ++i) Send(block);
  // The keep-alive thread looks once a second: one step of the clock per look.
  const auto timedOut = [&] { return Find(ipclient::kEventKeepAliveTimeout) != nullptr; };
  for (int step = 0; step < 10 && !timedOut(); ++step) {
    clock.AdvanceMillis(16'000);
    window_.PumpUntil(timedOut, 1500);
  }
  ASSERT_TRUE(timedOut());
  // The value is the time without traffic in milliseconds, so it must lie above the limit of 15
  // seconds.
  EXPECT_GT(Find(ipclient::kEventKeepAliveTimeout)->value1, 15'000);
  ASSERT_TRUE(window_.WaitForEvent(ipclient::kEventError));
}

TEST_F(FrClientApiTest, DataHeldBackByAStalledServerArrivesWholeLater) {
  MessageServerFixture::Options options;
  options.receiveBuffer = 4096;
  MessageServerFixture server(options);
  ConnectTo(server);
  // Scrambling off first, so that what arrives can be compared as sent.
  ASSERT_TRUE(server.SendFrame({ipclient::kControlScramblingOff}));
  ASSERT_TRUE(server.SendFrame(Text("off")));
  // The arrival of "off" shows that the 03 before it has taken effect, so that all the blocks
  // below go out plain.
  ASSERT_TRUE(window_.WaitForMessages(1));
  server.SetReading(false);
  std::vector<Bytes> sent;
  for (int i = 0; i < 600; ++i) {
    // Sizes run from 1000 to 1599 bytes, about 780 KB in all. The block's number is written into
    // it: block 300 starts with 1 and is filled with 44 (300 = 256 + 44). A lost, doubled, cut or
    // swapped block therefore breaks the comparison.
    Bytes block(1000 + static_cast<size_t>(i % 700), static_cast<uint8_t>(i));
    block[0] = static_cast<uint8_t>(i >> 8);
    sent.push_back(block);
    Send(block);
  }
  server.SetReading(true);
  ASSERT_TRUE(server.WaitForFrames(sent.size(), IsData, 30'000));
  std::vector<Bytes> got;
  for (const Bytes& f : server.Frames()) {
    if (IsData(f)) got.push_back(f);
  }
  EXPECT_EQ(got, sent);
}

TEST_F(FrClientApiTest, ThroughASocks4Proxy) {
  MessageServerFixture server;
  Socks4ProxyFixture proxy;
  // One value per line: proxy address, proxy port, user id. The lines end in CR LF here and in a
  // bare LF in the tests below, and both must be read.
  WriteProxyIni("127.0.0.1\r\n" + std::to_string(proxy.port()) + "\r\nstation7\r\n");
  ConnectTo(server);
  ASSERT_TRUE(proxy.WaitForRequests(1));
  const auto request = proxy.Requests()[0];
  // In SOCKS4, command 1 asks for a connection. Port and address must be those of the message
  // server, not of the proxy.
  EXPECT_EQ(request.version, 4);
  EXPECT_EQ(request.command, 1);
  EXPECT_EQ(request.port, server.port());
  EXPECT_EQ(request.address.s_addr, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(request.userId, "station7");
  Send(Text("via proxy"));
  ASSERT_TRUE(server.WaitForFrames(1, IsData));
  ASSERT_TRUE(server.SendFrame(Scrambled(Text("back"))));
  ASSERT_TRUE(window_.WaitForMessages(1));
  EXPECT_EQ(window_.messages[0], Text("back"));
}

// With the port line empty the address alone is not enough: the client reaches the server directly
// and the proxy sees no request.
TEST_F(FrClientApiTest, ProxyFileWithoutPortMeansDirect) {
  MessageServerFixture server;
  Socks4ProxyFixture proxy;
  WriteProxyIni("127.0.0.1\n\nuser\n");
  ConnectTo(server);
  EXPECT_TRUE(proxy.Requests().empty());
}

TEST_F(FrClientApiTest, ProxyThatRefusesOrAnswersShortFails) {
  for (auto mode : {Socks4ProxyFixture::Mode::kRefuse, Socks4ProxyFixture::Mode::kShortReply}) {
    MessageServerFixture server;
    Socks4ProxyFixture proxy(mode);
    WriteProxyIni("127.0.0.1\n" + std::to_string(proxy.port()) + "\n\n");
    // Each mode gets a client and window of its own, so that events[0] is the first event of that
    // attempt.
    ClientWindow window(lib());
    lib().init2(&window.handle, window.hwnd());
    lib().connect(&window.handle, "127.0.0.1", server.port());
    ASSERT_TRUE(window.WaitForEvent(ipclient::kEventError));
    // The error comes first, so the client did not report itself connected on reaching the proxy
    // alone.
    EXPECT_EQ(window.events[0].code, ipclient::kEventError);
    EXPECT_EQ(window.events[0].value1, 0);  // refused without a socket error
  }
}

TEST_F(FrClientApiTest, SilentProxyIsEndedByCloseAndByTheConnectTimeOut) {
  Socks4ProxyFixture proxy(Socks4ProxyFixture::Mode::kSilent);
  WriteProxyIni("127.0.0.1\n" + std::to_string(proxy.port()) + "\n\n");
  // The port is only named in the request to the proxy. The proxy never answers, so nothing has to
  // listen there.
  Connect(9);
  ASSERT_TRUE(proxy.WaitForRequests(1));
  lib().close(&window_.handle);  // returns: the exchange holds no lock the caller needs
  ASSERT_TRUE(proxy.WaitForClientGone());
  lib().destroy(&window_.handle);

  // The clock is replaced only for the second half, where the time-out has to end the exchange.
  // The first half needs no time to pass.
  testing_support::FakeClock clock;
  Socks4ProxyFixture again(Socks4ProxyFixture::Mode::kSilent);
  WriteProxyIni("127.0.0.1\n" + std::to_string(again.port()) + "\n\n");
  ClientWindow window(lib());
  lib().init2(&window.handle, window.hwnd());
  lib().setConnTimeout(&window.handle, 10);
  lib().connect(&window.handle, "127.0.0.1", 9);
  // The client must be waiting for the proxy's answer before the clock jumps, or the time-out
  // would not hit the exchange.
  ASSERT_TRUE(again.WaitForRequests(1));
  clock.AdvanceMillis(10'001);
  ASSERT_TRUE(window.WaitForEvent(ipclient::kEventError, 2));
  EXPECT_EQ(window.events[0].value1, ipclient::kErrorConnectTimeout);
  EXPECT_EQ(window.Count(ipclient::kEventConnected), 0u);
}

// The handle's address is valid but the handle is NULL. getEvent then leaves even the code
// untouched, while a live client with an empty queue sets it to 0.
TEST_F(FrClientApiTest, EmptyHandleDoesNothing) {
  void* none = nullptr;
  int code = 5, v1 = 6, v2 = 7;
  lib().getEvent(&none, &code, &v1, &v2);
  EXPECT_EQ(code, 5);
  EXPECT_EQ(v1, 6);
  EXPECT_EQ(v2, 7);
  char buffer[4] = {};
  EXPECT_EQ(lib().getDataSize(&none), 0);
  EXPECT_EQ(lib().getData(&none, buffer, 4), 0);
  EXPECT_EQ(lib().sendRegistration(&none, "SE2", buffer, 4), 0);
  lib().connect(&none, "127.0.0.1", 9);
  lib().close(&none);
  lib().destroy(&none);
  EXPECT_EQ(none, nullptr);
}

TEST_F(FrClientApiTest, DestroyStopsEveryThreadAndClearsTheHandle) {
  MessageServerFixture server;
  ConnectTo(server);
  lib().setKeepAliveFreq(&window_.handle, 15);
  // Queues 300,000 bytes and does not wait for them, so destroy may find the sending still under
  // way. Delivery is not checked, only that destroy returns and the connection ends.
  for (int i = 0; i < 100; ++i) Send(Bytes(3000, 0x11));
  lib().destroy(&window_.handle);
  EXPECT_EQ(window_.handle, nullptr);
  EXPECT_TRUE(server.WaitForDisconnect());
  lib().destroy(&window_.handle);  // the second call finds NULL
}

TEST_F(FrClientApiTest, UnloadingTheLibraryDestroysLiveClients) {
  // A copy of its own, so that this load is the last one.
  const std::string copy = station_.File("libFRClientAPIcopy.so");
  // dlopen counts references per file, and Library() keeps the original loaded. Only for a
  // separate file does dlclose bring the count to zero and unload the code.
  std::filesystem::copy_file(platform::JoinPath(platform::ProgramFolder(), "libFRClientAPI.so"), copy);
  void* module = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto init = reinterpret_cast<ipclient::FRClientInit2Fn>(dlsym(module, "FRClient_Init"));
  auto connect = reinterpret_cast<ipclient::FRClientConnectFn>(dlsym(module, "FRClient_Connect"));
  MessageServerFixture server;
  void* client = nullptr;
  // There is no window here, so the test follows the client from the server's side only.
  init(&client, nullptr);
  connect(&client, "127.0.0.1", server.port());
  ASSERT_TRUE(server.WaitForConnections(1));
  // The client is not destroyed first: unloading alone has to end its connection. From here on
  // init, connect and client point into unloaded code or freed data and must not be used.
  EXPECT_EQ(dlclose(module), 0);
  EXPECT_TRUE(server.WaitForDisconnect());
}

}  // namespace
