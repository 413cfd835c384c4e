/*
 * Runs the SDS gateway over real loopback sockets: a shared HTTP test peer plays the gateway for
 * outgoing frames, and a small client plays it, or a stranger, for requests coming in. The fixture
 * gives the station a group number and a TETRA channel, and each test that uses the network sets
 * the gateway's address and port before it sends or starts the listener. Results are read from
 * three places: what the peer received, what the client was answered, and the station's http.log
 * and receive rings. Sending happens on another thread, so tests wait for the peer or for the
 * pending count before they read the trace.
 */
#include "station/integrations/sds_gateway.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "station/api/http_date.h"
#include "station/core/stored_secrets.h"
#include "station/integrations/gateway_test_station.h"
#include "tests/support/https_test_peer.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/rtu_simulator.h"
#include "tests/support/scripted_ui.h"

namespace gateway_test {
namespace {

using Peer = testing_support::HttpsTestPeer;

class SdsTest : public GatewayStation {
 protected:
  // The base fixture comes first because the settings record and channels changed here belong to
  // it. Channel 0 is serial and channel 2 is TETRA, so text that went to the first channel instead
  // of the first TETRA channel would show up in the wrong ring.
  void SetUp() override {
    GatewayStation::SetUp();
    ProtectStoredSecrets();  // the master key that seals the gateway password
    std::strcpy(base_->rtuGroupSsi, "1234");
    SetChannel(0, kChannelSerial);
    SetChannel(2, kChannelTetra1);
    Peer::Shared().Clear();
  }
  // The listener and sender threads are joined before the peer is cleared and the station is taken
  // down, so no late frame can reach the next test's request list or use a station that is gone.
  void TearDown() override {
    StopSdsListener();
    Peer::Shared().Clear();
    GatewayStation::TearDown();
  }
  void Gateway(const char* host, uint16_t port) {
    std::strcpy(base_->sdsGateway, host);
    base_->sdsPort = port;
  }
  // One request from a client bound to the address; everything the listener
  // answered before it closed.
  static std::string Ask(const char* from, const std::string& request, uint16_t port) {
    // Binding to a chosen 127.x.x.x address with port 0 makes that address the peer the listener
    // sees, while the system picks a free port. This is how one machine plays both the gateway and
    // a stranger.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    const sockaddr_in remote = testing_support::LoopbackAddress(port);
    EXPECT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote), 0);
    testing_support::SendAll(fd, request.data(), request.size());
    std::string reply;
    char buffer[4096];
    pollfd p{fd, POLLIN, 0};
    // Reads until the listener closes the connection, since under HTTP/1.0 the close ends the
    // reply. The wait limit applies to each read, not to the whole reply.
    while (poll(&p, 1, testing_support::kFixtureWaitMs) > 0) {
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      reply.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return reply;
  }
  // Takes the unread bytes as one straight run from readIndex to writeIndex, without consuming
  // them. That holds while the text does not wrap round the end of the ring, which is why the
  // listener test resets the rings before each request.
  std::string RingText(uint32_t channel) {
    const ReceiveRing& r = ReceiveRings[channel];
    return std::string(reinterpret_cast<const char*>(r.bytes) + r.readIndex.load(),
                       r.writeIndex.load() - r.readIndex.load());
  }
};

// For the first time, 3 << 16 is 30000 hex, 3 << 11 is 1800, 14 << 6 is 380 and the minute is 5,
// together 31B85, padded to six digits. The second time has the highest month, day, hour and
// minute, which shows that no field spills into its neighbour; its 59 seconds leave no mark.
TEST_F(SdsTest, TimeTagPacksMonthDayHourAndMinute) {
  clock_.SetUtc(1772546700);  // 2026-03-03 14:05:00 UTC
  char tag[7];
  SdsTimeTag(tag);
  EXPECT_STREQ(tag, "031B85");
  clock_.SetUtc(1798761599);  // 2026-12-31 23:59:59 UTC
  SdsTimeTag(tag);
  EXPECT_STREQ(tag, "0CFDFB");
}

TEST_F(SdsTest, RequestLinesSplitAtTheirFirstTwoSpaces) {
  struct Case {
    const char* line;
    uint32_t result;
    const char* method;
    const char* url;
  };
  // A line with a single space fails even though its URL is complete, because the second space is
  // what ends the URL. Two spaces in a row are not merged, so the last case succeeds with an empty
  // URL.
  const Case cases[] = {{"GET / HTTP/1.0", 1, "GET", "/"},
                        {"POST /a?b=c HTTP/1.1", 1, "POST", "/a?b=c"},
                        {"GET /only", 0, nullptr, nullptr},
                        {"GET", 0, nullptr, nullptr},
                        {"GET  HTTP/1.0", 1, "GET", ""}};
  for (const Case& c : cases) {
    // The line is copied into a string because the split writes into its buffer; a string literal
    // must not be changed.
    std::string line = c.line;
    char* method = nullptr;
    char* url = nullptr;
    EXPECT_EQ(SplitRequestLine(line.data(), &method, &url), c.result) << c.line;
    if (c.result == 1) {
      EXPECT_STREQ(method, c.method);
      EXPECT_STREQ(url, c.url);
    }
  }
}

TEST_F(SdsTest, FramesGoToTheGatewayInOrderWithTheirValuesEncoded) {
  Peer& peer = Peer::Shared();
  Gateway("127.0.0.1", peer.Port(Peer::Listener::kPlain));
  // The password holds an ampersand and a space, which would end the parameter or the request line
  // if they were sent unencoded.
  ASSERT_TRUE(StoreSettingsSecret(*base_, SettingsSecret::kSdsPassword, "p&ss w"));
  SetIni("tetra", "sds_user", "Ops Team");
  clock_.SetUtc(1772546700);  // 2026-03-03 14:05:00 UTC
  const uint8_t first[] = {0x42, 0x0A};
  const uint8_t second[] = {0xFF};
  SendSdsOverHttp(first, 2);
  SendSdsOverHttp(second, 1);
  ASSERT_TRUE(peer.WaitForRequests(2));
  auto requests = peer.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // Each frame has its own connection, which the gateway may serve in either
  // order; the order they left in is the station's trace below.
  if (requests[0].line.find("&text=8202AA81031B85FF ") != std::string::npos) std::swap(requests[0], requests[1]);
  EXPECT_EQ(requests[0].line,
            "GET /intercept/sendsds?to=1234&user=Ops%20Team&pass=p%26ss%20w&text=8202AA81031B85420A HTTP/1.0\r\n");
  // Both searches count from the start of the same line, so the "&text=" offset found in the full
  // line is also right for the copy cut before " HTTP".
  EXPECT_EQ(requests[1].line.substr(0, requests[1].line.find(" HTTP")).substr(requests[1].line.find("&text=")),
            "&text=8202AA81031B85FF");
  EXPECT_EQ(requests[0].head, (std::vector<std::string>{"User-Agent: Mozilla/1.22 (Windows; U; 32bit)", "Accept: */*",
                                                        "Accept: image/gif", "Accept: image/x-xbitmap",
                                                        "Accept: image/jpeg"}));
  // The peer can have both requests before the station has finished with them, so the trace is
  // read only once the pending count is back to zero.
  ASSERT_TRUE(testing_support::Eventually([] { return SdsFramesPending() == 0; }));
  const std::string trace = Trace("http.log");
  EXPECT_NE(trace.find("\r\n[TX 03/03/26  14:05:00] GET /intercept/sendsds?to=1234&user=Ops%20Team&pass=*****&text="),
            std::string::npos);
  EXPECT_EQ(trace.find("p%26ss"), std::string::npos);
  // The space after the hexadecimal text belongs to the search: it proves that the text ends there
  // and not partway through a longer frame.
  const size_t firstSent = trace.find("&text=8202AA81031B85420A ");
  ASSERT_NE(firstSent, std::string::npos) << trace;
  EXPECT_LT(firstSent, trace.find("&text=8202AA81031B85FF ")) << trace;
}

// A failed connection must also lower the pending count, or this wait would run out. The trace
// gives the refusal under its Winsock number, 10061.
TEST_F(SdsTest, AnUnreachableGatewayIsTraced) {
  Gateway("127.0.0.1", testing_support::FreeLoopbackPort(SOCK_STREAM));  // nobody listens
  const uint8_t frame[] = {1, 2, 3};
  SendSdsOverHttp(frame, 3);
  ASSERT_TRUE(testing_support::Eventually([] { return SdsFramesPending() == 0; }));
  const std::string trace = Trace("http.log");
  EXPECT_NE(trace.find("[ERROR "), std::string::npos);
  EXPECT_NE(trace.find("CONNECT error #10061"), std::string::npos);
}

TEST_F(SdsTest, AFrameTooLongForAnSdsIsNotSentAndTheUserHasItsDefault) {
  Peer& peer = Peer::Shared();
  Gateway("127.0.0.1", peer.Port(Peer::Listener::kPlain));
  const std::vector<uint8_t> frame(512, 0x11);
  SendSdsOverHttp(frame.data(), 512);
  // The refusal happens inside the call, so the count and the trace can be checked at once,
  // without waiting for the sender.
  EXPECT_EQ(SdsFramesPending(), 0u);
  EXPECT_NE(Trace("http.log").find("frame of 512 bytes not sent"), std::string::npos);
  SendSdsOverHttp(frame.data(), 511);
  ASSERT_TRUE(peer.WaitForRequests(1));
  const auto requests = peer.Requests();
  // One request after two calls shows that the 512-byte frame never left; the 511-byte one is the
  // longest allowed. With no user or password set, the user takes its default and "pass" stays
  // empty.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].line.rfind("GET /intercept/sendsds?to=1234&user=Varnett&pass=&text=8202AA81", 0), 0u);
  // The text adds 14 characters for the header and time tag (8 + 6) and 1022 for the frame, two
  // digits for each of its 511 bytes.
  EXPECT_EQ(requests[0].line.size(), std::string("GET /intercept/sendsds?to=1234&user=Varnett&pass=&text= HTTP/1.0\r\n").size() + 14 + 1022);
}

TEST_F(SdsTest, ListenerAnswersEachRequestByPathAndPeer) {
  const uint16_t port = testing_support::FreeLoopbackPort(SOCK_STREAM);
  Gateway("127.0.0.2", port);
  ASSERT_TRUE(platform::WriteFileAtomic(data_.File("default.htm"), "<html>station</html>"));
  // This file really exists in the data folder, so the 404 for it below shows a refusal and not a
  // missing file.
  ASSERT_TRUE(platform::WriteFileAtomic(data_.File("base.dat"), "secret settings"));
  StartSdsListener(MainWindow);
  ASSERT_TRUE(SdsListenerRunning());
  char date[32];
  // The date is formatted once and compared with later replies, so the clock must stand still
  // while the cases run.
  FormatHttpDate(date);
  const std::string ok = std::string("HTTP/1.0 200 OK\r\nServer: Varnett SOCK01\r\nDate: ") + date +
                         "\r\nContent-Type: text/html\r\nAccept-Ranges: bytes\r\nContent-Length: ";
  const std::string page = ok + "20\r\n\r\n<html>station</html>";
  struct Case {
    const char* from;
    const char* request;
    std::string reply;
    const char* ring;  // the TETRA channel's unread text afterwards
  };
  const Case cases[] = {
      {"127.0.0.2", "GET /sdsService?from=1&text=424547 HTTP/1.0\r\nHost: x\r\n\r\n", ok + "0\r\n\r\n", "424547"},
      {"127.0.0.3", "GET /sdsService?from=1&text=454E44 HTTP/1.0\r\n\r\n", kSdsNotFoundReply, ""},
      {"127.0.0.2", "GET /sdsService?from=1 HTTP/1.0\r\n\r\n", "", ""},
      {"127.0.0.2", "GET /sdsService?from=1&text= HTTP/1.0\r\n\r\n", "", ""},
      {"127.0.0.2", "POST / HTTP/1.0\r\nContent-Length: 0\r\n\r\n", kSdsNotFoundReply, ""},
      {"127.0.0.2", "GET /intercept/sendsds?to=1&text=42 HTTP/1.0\r\n\r\n", kSdsNotFoundReply, ""},
      {"127.0.0.3", "GET / HTTP/1.0\r\n\r\n", page, ""},
      {"127.0.0.3", "GET /x HTTP/1.0\r\n\r\n", page, ""},
      {"127.0.0.3", "get /default.htm HTTP/1.0\r\n\r\n", page, ""},
      {"127.0.0.3", "GET /base.dat HTTP/1.0\r\n\r\n", kSdsNotFoundReply, ""},
      {"127.0.0.3", "GET /master.key HTTP/1.0\r\n\r\n", kSdsNotFoundReply, ""},
      {"127.0.0.3", "GET /../varnett.ini HTTP/1.0\r\n\r\n", kSdsNotFoundReply, ""},
      {"127.0.0.3", "GARBAGE\r\n\r\n", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    ResetReceiveRings();
    EXPECT_EQ(Ask(c.from, c.request, port), c.reply);
    // The ring is read as soon as the connection has closed, so the text must have been appended
    // by then. The serial channel's ring has to stay empty throughout.
    EXPECT_EQ(RingText(2), c.ring);
    EXPECT_EQ(RingText(0), "");
  }
  EXPECT_NE(Trace("http.log").find("request from 127.0.0.3 refused"), std::string::npos);
  StopSdsListener();
  EXPECT_FALSE(SdsListenerRunning());
}

TEST_F(SdsTest, ListenerThatCannotBindSaysSoAndDoesNotStart) {
  uint16_t port = 0;
  // Port 0 lets the system choose, and the chosen port comes back in the last argument. The socket
  // stays open until the end of the test, so the listener's own bind to that port must fail.
  int taken = testing_support::ListenAt("0.0.0.0", 0, 1, &port);
  ASSERT_GE(taken, 0);
  Gateway("127.0.0.2", port);
  testing_support::ScriptedUi ui;
  StartSdsListener(MainWindow);
  EXPECT_FALSE(SdsListenerRunning());
  const auto questions = ui.Questions();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].caption, u"Server Error");
  // Only the start of the message is compared, because the error number after it depends on the
  // system.
  EXPECT_EQ(questions[0].text.rfind(u"Bind error #", 0), 0u);
  testing_support::CloseSocket(taken);
}

TEST_F(SdsTest, TheTraceIsEmptiedPastItsLimit) {
  // The whole file is compared afterwards, so the old content must be dropped before the new entry
  // is written, not trimmed. The date 03/15/26 also shows that the trace puts the month first.
  ASSERT_TRUE(platform::WriteFileAtomic(traces_.File("http.log"), std::string(2'000'000, 'x')));
  LogHttpTraffic(reinterpret_cast<const uint8_t*>("hello"), 5, 0);
  EXPECT_EQ(Trace("http.log"), "\r\n[RX 03/15/26  12:00:00] hello");
}

}  // namespace
}  // namespace gateway_test
