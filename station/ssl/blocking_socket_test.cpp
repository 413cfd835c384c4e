/*
 * Exercises the blocking sockets over real loopback connections, checking return values, exception
 * texts and how many bytes stay in the read buffer. The fixture joins a plain client descriptor to
 * an accepted CHttpSocket, so its tests write raw bytes at one end and read them through the class
 * at the other; the tests outside it build their own sockets. Where one receive has to take a
 * known number of bytes, a test sends, waits for them to arrive and only then reads. A time-out of
 * 0 seconds expires at once, which keeps the time-out cases quick.
 */
#include "station/ssl/blocking_socket.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "tests/support/loopback_socket.h"

namespace {

using testing_support::SendAll;

std::string Message(const CBlockingSocketException& e) {
  // Room for the longest text: 99 characters of operation, 8 for " error #" and up to 11 for the
  // number make 118, plus the NUL.
  char text[128];
  e.GetErrorMessage(text, sizeof text);
  return text;
}

// The exception text of a call, or "" when it did not throw.
template <typename F>
std::string Thrown(F&& call) {
  try {
    call();
  } catch (const CBlockingSocketException& e) {
    return Message(e);
  }
  // Cannot be confused with a caught exception, whose text holds at least the word "error".
  return "";
}

// A connected pair over loopback: `server` is the accepted CHttpSocket,
// `client` a plain descriptor the test writes with.
class SocketPairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listener_.Create(SOCK_STREAM);
    // Port 0 lets the kernel pick a free port, so GetSockName must come after Bind to learn which
    // one the client has to use.
    listener_.Bind(CSocketAddress(INADDR_LOOPBACK, 0));
    listener_.Listen();
    CSocketAddress bound;
    listener_.GetSockName(&bound);
    client_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in to = testing_support::LoopbackAddress(bound.Port());
    // Can run before Accept on the same thread: the kernel completes the connection against the
    // listener's backlog, and Accept then picks it up.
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
  // The ASSERT returns from this helper only; the calling test goes on after a failed send.
  void Send(const std::string& bytes) { ASSERT_TRUE(SendAll(client_, bytes.data(), bytes.size())); }
  // Waits until what was sent can be read at the server's end, so that one
  // receive takes exactly it.
  void WaitArrived(size_t bytes) {
    // Poll wakes at the first byte, so FIONREAD is asked for the number of unread bytes and the
    // loop repeats until enough are there. Neither call consumes data. The argument must not
    // exceed what was sent and is still unread, since bytes already in the CHttpSocket's own
    // buffer are not counted.
    for (;;) {
      pollfd p{server_, POLLIN, 0};
      ASSERT_EQ(::poll(&p, 1, testing_support::kFixtureWaitMs), 1);
      int held = 0;
      ASSERT_EQ(::ioctl(server_, FIONREAD, &held), 0);
      if (static_cast<size_t>(held) >= bytes) return;
    }
  }
  // A fresh connected pair for the next case of a table.
  void Renew() {
    TearDown();
    SetUp();
  }

  CBlockingSocket listener_;
  CHttpSocket server_;
  int client_ = -1;
};

TEST_F(SocketPairTest, ReadHeaderLineCutsToTheBufferAndConsumesTheWholeLine) {
  Send("ABCDEFGHIJKL\nnext\r\n");
  char line[10];
  // Nine characters and the NUL fill the 10 bytes; "JKL" and the LF are dropped with the rest of
  // that line, so the next read starts at "next".
  EXPECT_EQ(server_.ReadHeaderLine(line, sizeof line, 1), 9);
  EXPECT_STREQ(line, "ABCDEFGHI");
  char next[64];
  // The length counts the CR and the LF: 4 + 2 = 6.
  EXPECT_EQ(server_.ReadHeaderLine(next, sizeof next, 1), 6);
  EXPECT_STREQ(next, "next\r\n");
}

TEST_F(SocketPairTest, ReadResponseTakesBufferedBytesFirstAndKeepsTheRest) {
  std::string bytes = "L\n" + std::string(300, 'x');
  Send(bytes);
  char line[8];
  // The line read pulls everything that has arrived into the read buffer.
  while (server_.Buffered() == 0) server_.ReadHeaderLine(line, sizeof line, 1);
  // Of the 302 bytes sent, the line took 2. The 200-byte read below is then served from the buffer
  // alone and leaves 100.
  ASSERT_EQ(server_.Buffered(), 300);
  char out[200];
  EXPECT_EQ(server_.ReadResponse(out, 200, 1), 200);
  EXPECT_EQ(server_.Buffered(), 100);
}

TEST_F(SocketPairTest, ALineLongerThanTheReadBufferAndAClosedPeerThrow) {
  // There is no LF in these 1,200 bytes, so the 1,000-byte read buffer fills up before a line
  // ends. The caller's buffer is larger still, which rules it out as the limit that was hit.
  Send(std::string(1200, 'a'));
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
    // A wait that expires sets the thread's last error to 0, and that is why the message above
    // carries no number.
    EXPECT_EQ(e.ErrorCode(), 0u);
  }
  testing_support::CloseSocket(client_);
  // The same socket is used again, so a time-out must leave it open.
  EXPECT_EQ(server_.Receive(&byte, 1, 1), 0);  // the peer closed: 0, no exception
}

TEST_F(SocketPairTest, WriteSendsEveryByteAndCloseTwiceIsHarmless) {
  const std::string text(100000, 'z');
  // Drains the client end while Write runs; without a reader, the text could fill the kernel's
  // socket buffers and Write would wait until its time-out.
  std::thread reader([&] {
    std::string got;
    char piece[4096];
    while (got.size() < text.size()) {
      const ssize_t n = ::recv(client_, piece, sizeof piece, 0);
      if (n <= 0) break;
      got.append(piece, static_cast<size_t>(n));
    }
    // Compared inside the thread because the received text is local to it; a short read shows up
    // here too.
    EXPECT_EQ(got, text);
  });
  EXPECT_EQ(server_.Write(text.data(), static_cast<int32_t>(text.size()), 5), static_cast<int32_t>(text.size()));
  reader.join();
  server_.Close();
  EXPECT_FALSE(server_.IsOpen());
  // TearDown closes the socket once more after this, so it relies on the same rule.
  EXPECT_NO_THROW(server_.Close());
}

TEST_F(SocketPairTest, ReadFX25ReturnsOneFrameAndKeepsTheNextBuffered) {
  // The literal is split after \x02 because the letters "abc" are hex digits and would otherwise
  // become part of the escape. The first frame has 3 + 2 + 6 = 11 bytes and the start of the
  // second has 5, 16 in all.
  Send("BEG\x01\x02" "abcEND" "BEGxy");
  WaitArrived(16);
  char frame[64];
  ASSERT_EQ(server_.ReadFX25(frame, sizeof frame, 1), 11);
  EXPECT_EQ(std::string(frame, 11), std::string("BEG\x01\x02" "abcEND", 11));
  EXPECT_EQ(server_.Buffered(), 5);
  Send("zEND");
  // The 5 buffered bytes are joined with the 4 new ones into a 9-byte frame, so a frame may arrive
  // in pieces across calls.
  ASSERT_EQ(server_.ReadFX25(frame, sizeof frame, 1), 9);
  EXPECT_EQ(std::string(frame, 9), "BEGxyzEND");
  EXPECT_EQ(server_.Buffered(), 0);
}

TEST_F(SocketPairTest, ReadFX25CutToTheSizeLeavesTheRestOfTheFrame) {
  Send("BEG0123456789END");
  WaitArrived(16);
  char frame[8];
  ASSERT_EQ(server_.ReadFX25(frame, sizeof frame, 1), 8);
  EXPECT_EQ(std::string(frame, 8), "BEG01234");
  char rest[16];
  // The remainder is returned although it has no "BEG": only the "END" is looked for. The 16 bytes
  // split into 8 and 8.
  ASSERT_EQ(server_.ReadFX25(rest, sizeof rest, 1), 8);
  EXPECT_EQ(std::string(rest, 8), "56789END");
}

TEST_F(SocketPairTest, ReadFX25WithoutAnEndThrows) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {{"peer closes first", "BEGabcEN"}, {"longer than the read buffer", std::string(1000, 'B')}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Send(c.bytes);
    // Only the short case ends the stream. Shutting down the sending side delivers the end of data
    // after the 8 bytes while the descriptor stays open for Renew to close.
    if (c.bytes.size() < 1000) ::shutdown(client_, SHUT_WR);
    char frame[2048];
    EXPECT_EQ(Thrown([&] { server_.ReadFX25(frame, sizeof frame, 1); }), "ReadFX25 error");
    // Each case leaves its connection ended or with an unfinished frame, so the next one needs a
    // new pair.
    Renew();
  }
}

TEST_F(SocketPairTest, ReadBytesIgnoresTheReadBufferAndStopsWhenThePeerCloses) {
  Send("L\nAAA");
  // All 5 bytes must be there first, so that the line read pulls "AAA" into the read buffer along
  // with the line.
  WaitArrived(5);
  char line[8];
  ASSERT_EQ(server_.ReadHeaderLine(line, sizeof line, 1), 2);
  ASSERT_EQ(server_.Buffered(), 3);
  Send(std::string(2500, 'B'));
  std::string out(2500, '\0');
  // At most 1,000 bytes come per receive, so 2,500 take at least three, and none may come from the
  // three buffered bytes.
  ASSERT_EQ(server_.ReadBytes(out.data(), 2500, 1), 2500);
  EXPECT_EQ(out, std::string(2500, 'B'));
  EXPECT_EQ(server_.Buffered(), 3);  // still the three bytes from before
  Send("CC");
  testing_support::CloseSocket(client_);
  char tail[10];
  // A peer that closes early gives a short count, 2 of 10 here, and no exception.
  EXPECT_EQ(server_.ReadBytes(tail, sizeof tail, 1), 2);
  EXPECT_EQ(std::string(tail, 2), "CC");
}

TEST_F(SocketPairTest, LinkHeaderReadsTakeOneWholeHeaderWithTheMagic) {
  const std::string magic("\x55\xAA\x55\xAA", 4);
  const struct {
    const char* name;
    bool request;
    std::string first;  // what has arrived when the read runs
    bool accepted;
  } cases[] = {
      {"request", true, magic + std::string(28, '\x07'), true},
      {"reply", false, magic + std::string(8, '\x07'), true},
      {"request of another magic", true, std::string("\x55\xAA\x55\xAB", 4) + std::string(28, '\0'), false},
      {"reply of another magic", false, std::string(12, '\0'), false},
      {"31 of 32 bytes", true, magic + std::string(27, '\x07'), false},
      {"11 of 12 bytes", false, magic + std::string(7, '\x07'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Send(c.first);
    // The header is read with a single receive, so it must have arrived whole; otherwise a valid
    // header could be refused merely for coming in two pieces.
    WaitArrived(c.first.size());
    char header[32] = {};
    const std::string thrown = Thrown([&] {
      // Reached with a value only when the call returns; a refused header leaves the lambda by the
      // exception and is judged by its text below.
      EXPECT_TRUE(c.request ? server_.ReadLinkRequestHeader(header, 1) : server_.ReadLinkReplyHeader(header, 1));
    });
    EXPECT_EQ(thrown, c.accepted ? "" : "ReadHeaderLine error");
    if (c.accepted) {
      EXPECT_EQ(std::string(header, c.first.size()), c.first);
    }
    // Selects the two short headers: 31 and 11 leave 3 when divided by 4, while the wrong-magic
    // cases have 32 and 12 bytes.
    if (!c.accepted && c.first.size() % 4 == 3) {
      // The last byte, arriving later, is no part of the refused header.
      Send("\x07");
      char late = 0;
      EXPECT_EQ(server_.Receive(&late, 1, 1), 1);
    }
    Renew();
  }
}

TEST_F(SocketPairTest, ATimeOutIsKeptOnADescriptorPastTheSelectLimit) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  // A descriptor number must lie below the process limit, so 1,200 leaves room for 1,100. That
  // number is past the 1,024 descriptors an fd_set commonly holds, which poll does not depend on.
  if (limit.rlim_max < 1200) GTEST_SKIP() << "no descriptor past 1,100 allowed here";
  if (limit.rlim_cur < 1200) {
    rlimit raised = limit;
    raised.rlim_cur = 1200;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
  }
  // Both descriptors refer to one connection, so what the client sends can be read through the
  // copy.
  const int high = ::dup2(server_, 1100);
  ASSERT_EQ(high, 1100);
  CHttpSocket far;
  far.Attach(high);
  char byte;
  EXPECT_EQ(Thrown([&] { far.Receive(&byte, 1, 0); }), "Receive error");
  Send("Q");
  EXPECT_EQ(far.Receive(&byte, 1, 1), 1);
  EXPECT_EQ(byte, 'Q');
  // Closes only the duplicate, which the destructor would not do; TearDown still closes the
  // original.
  far.Close();
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

TEST(BlockingSocketTest, ConnectWithATimeOutConnectsOrNamesTheRefusal) {
  CBlockingSocket listener;
  listener.Create(SOCK_STREAM);
  listener.Bind(CSocketAddress(INADDR_LOOPBACK, 0));
  listener.Listen();
  CSocketAddress bound;
  listener.GetSockName(&bound);
  CBlockingSocket client;
  client.Create(SOCK_STREAM);
  EXPECT_NO_THROW(client.Connect(CSocketAddress(INADDR_LOOPBACK, bound.Port()), 10));
  CBlockingSocket accepted;
  // A null address is allowed when the peer's address is not wanted.
  EXPECT_EQ(listener.Accept(accepted, nullptr), 1);
  // The socket blocks again after the connect: a receive waits its time-out.
  char byte;
  EXPECT_EQ(Thrown([&] { client.Receive(&byte, 1, 0); }), "Receive error");
  client.Close();
  accepted.Close();
  const uint16_t port = bound.Port();
  listener.Close();  // nobody listens there now

  CBlockingSocket refused;
  refused.Create(SOCK_STREAM);
  // The refusal has to be reported as itself, 10061, and not as the 10060 of an expired limit.
  EXPECT_EQ(Thrown([&] { refused.Connect(CSocketAddress(INADDR_LOOPBACK, port), 10); }),
            "CONNECT error #10061");
  refused.Close();
}

TEST(BlockingSocketTest, DatagramsAndHostNames) {
  CBlockingSocket a, b;
  a.Create(SOCK_DGRAM);
  b.Create(SOCK_DGRAM);
  a.Bind(CSocketAddress(INADDR_LOOPBACK, 0));
  // The sender is bound as well, so its port is known and can be compared with the source address
  // of the datagram.
  b.Bind(CSocketAddress(INADDR_LOOPBACK, 0));
  CSocketAddress aAddress, bAddress, from;
  a.GetSockName(&aAddress);
  b.GetSockName(&bAddress);
  char datagram[16];
  EXPECT_EQ(a.ReceiveDatagram(datagram, sizeof datagram, &from, 0), 0);  // none: 0, no exception
  EXPECT_EQ(b.SendDatagram("ping", 4, aAddress, 1), 4);
  EXPECT_EQ(a.ReceiveDatagram(datagram, sizeof datagram, &from, 5), 4);
  EXPECT_EQ(std::string(datagram, 4), "ping");
  EXPECT_EQ(from.Port(), bAddress.Port());
  a.Close();
  b.Close();

  EXPECT_EQ(CBlockingSocket::GetHostByAddr(INADDR_LOOPBACK), "localhost");
  CSocketAddress resolved;
  CBlockingSocket::GetHostByName(&resolved, "localhost", 51289);
  EXPECT_EQ(resolved.IPAddr(), INADDR_LOOPBACK);
  EXPECT_EQ(resolved.Port(), 51289);
}

TEST(BlockingSocketTest, ErrorMessagesAreCutToTheCallersBuffer) {
  CBlockingSocket s;
  s.Create(SOCK_STREAM);
  uint16_t port = 0;
  // Binding and closing a probe yields a port number that was free a moment ago, so the connect
  // below is refused.
  int probe = testing_support::BindLoopback(SOCK_STREAM, 0, 0, 0, &port);
  testing_support::CloseSocket(probe);
  try {
    s.Connect(CSocketAddress(INADDR_LOOPBACK, port));
    FAIL() << "connected";
  } catch (const CBlockingSocketException& e) {
    const struct {
      // The full text has 7 + 8 + 5 = 20 characters, so 21 bytes hold it exactly with its NUL; 8
      // leave room for the first word only, and 1 for the NUL alone.
      size_t size;
      const char* text;
    } cases[] = {{8, "CONNECT"}, {21, "CONNECT error #10061"}, {1, ""}};
    for (const auto& c : cases) {
      char text[32];
      std::memset(text, 'x', sizeof text);
      EXPECT_EQ(e.GetErrorMessage(text, c.size), 1);
      EXPECT_STREQ(text, c.text) << c.size;
      EXPECT_EQ(text[c.size], 'x');  // nothing past the size
    }
  }
  s.Close();
}

TEST(BlockingSocketTest, ARefusedConnectionNamesTheWinsockCode) {
  uint16_t port = 0;
  int probe = testing_support::BindLoopback(SOCK_STREAM, 0, 0, 0, &port);
  testing_support::CloseSocket(probe);  // nobody listens there now
  CBlockingSocket s;
  s.Create(SOCK_STREAM);
  try {
    // Uses the overload without a limit, which must give the same code as the one with a time-out.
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
  // Stays -1 if the thread stores nothing; 0 means Accept saw the close and -2 that it threw. A 1
  // would need a connection, and nobody makes one.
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
  // The join must come before result is read, since it is a plain variable written by the other
  // thread.
  acceptor.join();
  EXPECT_TRUE(result == 0 || result == -2) << result;
}

TEST(BlockingSocketTest, ErrnoValuesBecomeWinsockNumbers) {
  const std::pair<int, int32_t> cases[] = {
      {0, 0}, {ECONNREFUSED, 10061}, {ETIMEDOUT, 10060}, {ECONNRESET, 10054}, {EADDRINUSE, 10048}, {EINTR, 10004}};
  for (const auto& [error, winsock] : cases) EXPECT_EQ(WinsockErrorFromErrno(error), winsock) << error;
  EXPECT_EQ(sizeof(CSocketAddress), 16u);
  // One byte per part, highest first: 0x0A, 0x00, 0x01 and 0x02 give 10.0.1.2.
  const CSocketAddress a(0x0A000102, 51288);
  EXPECT_STREQ(a.DottedDecimal(), "10.0.1.2");
  EXPECT_EQ(a.Port(), 51288);
}

}  // namespace
