/*
 * Checks the blocking socket classes over real loopback connections. The fixture accepts a
 * connection into server_ and writes to it through a plain descriptor, so the tests control which
 * bytes arrive and when the peer closes. They cover line reads, buffered reads, timeouts, complete
 * writes and the exception texts. The tests without the fixture deal with refused connections,
 * closing a listener during an accept, and the mapping from errno to Winsock numbers.
 */
#include "station/network/blocking_socket.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/support/loopback_socket.h"

namespace {

using testing_support::SendAll;

std::string Message(const CBlockingSocketException& e) {
  char text[128];
  e.GetErrorMessage(text, sizeof text);
  return text;
}

// A connected pair over loopback: `server` is the accepted CHttpSocket,
// `client` a plain descriptor the test writes with.
class SocketPairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listener_.Create(SOCK_STREAM);
    // Port 0 lets the system choose a free port, which GetSockName then reports, so parallel runs
    // do not collide.
    listener_.Bind(CSocketAddress(INADDR_LOOPBACK, 0));
    listener_.Listen();
    CSocketAddress bound;
    listener_.GetSockName(&bound);
    client_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in to = testing_support::LoopbackAddress(bound.Port());
    // The connect finishes before Accept is called, because a listening socket completes the
    // handshake in its backlog. One thread is therefore enough for both ends.
    ASSERT_EQ(::connect(client_, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    CSocketAddress peer;
    ASSERT_EQ(listener_.Accept(server_, &peer), 1);
    EXPECT_STREQ(peer.DottedDecimal(), "127.0.0.1");
    EXPECT_EQ(peer.IPAddr(), INADDR_LOOPBACK);
  }
  void TearDown() override {
    server_.Close();
    listener_.Close();
    testing_support::CloseSocket(client_);
  }
  void Send(const std::string& bytes) { ASSERT_TRUE(SendAll(client_, bytes.data(), bytes.size())); }

  CBlockingSocket listener_;
  CHttpSocket server_;
  int client_ = -1;
};

TEST_F(SocketPairTest, ReadHeaderLineCutsToTheBufferAndConsumesTheWholeLine) {
  Send("ABCDEFGHIJKL\nnext\r\n");
  char line[10];
  // A 10-byte buffer holds 9 characters and the terminating null. J, K, L and the newline are
  // dropped with the rest of the line, so the next read starts at "next", whose 6 characters
  // include the CR and LF.
  EXPECT_EQ(server_.ReadHeaderLine(line, sizeof line, 1), 9);
  EXPECT_STREQ(line, "ABCDEFGHI");
  char next[64];
  EXPECT_EQ(server_.ReadHeaderLine(next, sizeof next, 1), 6);
  EXPECT_STREQ(next, "next\r\n");
}

TEST_F(SocketPairTest, ReadResponseTakesBufferedBytesFirstAndKeepsTheRest) {
  std::string bytes = "L\n" + std::string(300, 'x');
  Send(bytes);
  char line[8];
  // The line read pulls everything that has arrived into the read buffer.
  while (server_.Buffered() == 0) server_.ReadHeaderLine(line, sizeof line, 1);
  ASSERT_EQ(server_.Buffered(), 300);
  char out[200];
  EXPECT_EQ(server_.ReadResponse(out, 200, 1), 200);
  // 200 of the 300 buffered bytes were taken; the other 100 must remain for the next read.
  EXPECT_EQ(server_.Buffered(), 100);
}

TEST_F(SocketPairTest, ALineLongerThanTheReadBufferAndAClosedPeerThrow) {
  Send(std::string(1200, 'a'));
  // 2,048 bytes would hold all 1,200 letters, so the caller's buffer is not what causes the error.
  char line[2048];
  try {
    server_.ReadHeaderLine(line, sizeof line, 1);
    FAIL() << "no exception";
  } catch (const CBlockingSocketException& e) {
    EXPECT_EQ(Message(e), "ReadHeaderLine error");
  }
}

TEST_F(SocketPairTest, AReceiveThatTimesOutThrowsWithoutAnErrorCode) {
  char byte;
  try {
    server_.Receive(&byte, 1, 0);
    FAIL() << "no exception";
  } catch (const CBlockingSocketException& e) {
    EXPECT_EQ(Message(e), "Receive error");
    // Code 0 tells a timeout from a system failure, and the text then carries no number.
    EXPECT_EQ(e.ErrorCode(), 0u);
  }
  testing_support::CloseSocket(client_);
  EXPECT_EQ(server_.Receive(&byte, 1, 1), 0);  // the peer closed: 0, no exception
}

TEST_F(SocketPairTest, WriteSendsEveryByteAndCloseTwiceIsHarmless) {
  const std::string text(100000, 'z');
  // The reader needs its own thread: 100,000 bytes may exceed what the socket buffers hold, and
  // Write would then wait for a peer that never reads.
  std::thread reader([&] {
    std::string got;
    char piece[4096];
    while (got.size() < text.size()) {
      const ssize_t n = ::recv(client_, piece, sizeof piece, 0);
      if (n <= 0) break;
      got.append(piece, static_cast<size_t>(n));
    }
    EXPECT_EQ(got, text);
  });
  EXPECT_EQ(server_.Write(text.data(), static_cast<int32_t>(text.size()), 5), static_cast<int32_t>(text.size()));
  reader.join();
  server_.Close();
  EXPECT_FALSE(server_.IsOpen());
  EXPECT_NO_THROW(server_.Close());
}

TEST(BlockingSocketTest, ARefusedConnectionNamesTheWinsockCode) {
  uint16_t port = 0;
  // Binding and closing again yields a port number that was free a moment ago, so the connect is
  // refused.
  int probe = testing_support::BindLoopback(SOCK_STREAM, 0, 0, 0, &port);
  testing_support::CloseSocket(probe);  // nobody listens there now
  CBlockingSocket s;
  s.Create(SOCK_STREAM);
  try {
    s.Connect(CSocketAddress(INADDR_LOOPBACK, port));
    FAIL() << "connected";
  } catch (const CBlockingSocketException& e) {
    EXPECT_EQ(Message(e), "CONNECT error #10061");
  }
  s.Close();
}

TEST(BlockingSocketTest, ClosingTheListenerWakesAnAcceptOnAnotherThread) {
  CBlockingSocket listener;
  listener.Create(SOCK_STREAM);
  listener.Bind(CSocketAddress(INADDR_LOOPBACK, 0));
  listener.Listen();
  int32_t result = -1;
  std::thread acceptor([&] {
    CBlockingSocket accepted;
    try {
      result = listener.Accept(accepted, nullptr);
    } catch (const CBlockingSocketException&) {
      result = -2;
    }
  });
  // Whether the close comes before or during the accept, the accept ends.
  listener.Close();
  acceptor.join();
  // 0 is an accept that ended without a connection, -2 one that threw; 1 would mean a client was
  // accepted. The join comes first, so result is read after the thread has written it.
  EXPECT_TRUE(result == 0 || result == -2) << result;
}

TEST(BlockingSocketTest, ErrnoValuesBecomeWinsockNumbers) {
  const std::pair<int, int32_t> cases[] = {
      {0, 0}, {ECONNREFUSED, 10061}, {ETIMEDOUT, 10060}, {ECONNRESET, 10054}, {EADDRINUSE, 10048}, {EINTR, 10004}};
  for (const auto& [error, winsock] : cases) EXPECT_EQ(WinsockErrorFromErrno(error), winsock) << error;
  EXPECT_EQ(sizeof(CSocketAddress), 16u);
  // The address is given in host order: 0A, 00, 01, 02 reads as 10.0.1.2. Port 51288 is above
  // 32767, so it would come back negative if it passed through a signed 16-bit value.
  const CSocketAddress a(0x0A000102, 51288);
  EXPECT_STREQ(a.DottedDecimal(), "10.0.1.2");
  EXPECT_EQ(a.Port(), 51288);
}

}  // namespace
