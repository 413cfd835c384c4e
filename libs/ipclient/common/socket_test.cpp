/*
 * Checks stream sockets over real descriptors: queueing and flushing, gathering waiting bytes,
 * closing from another thread, and connecting, accepting and failing. Several tests use a
 * connected local pair, in which one end is the Socket under test and the other a raw descriptor
 * driven as its peer; the connect tests use loopback TCP instead. Where progress depends on the
 * other side, a test waits with SocketWait first and only then flushes, reads, accepts or finishes
 * the connect.
 */
#include "libs/ipclient/common/socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "tests/support/loopback_socket.h"

namespace ipclient {
namespace {

using Bytes = std::vector<uint8_t>;

// A connected pair of stream sockets: the Socket under test and its peer.
struct Pair {
  Pair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    // The Socket takes over the first descriptor, while the second stays a plain one that the
    // destructor closes.
    socket = std::make_unique<Socket>(Socket::Adopt{}, fds[0]);
    peer = fds[1];
  }
  ~Pair() { testing_support::CloseSocket(peer); }

  Bytes ReadPeer(size_t n) {
    Bytes out(n);
    size_t got = 0;
    // A stream recv may return fewer bytes than asked for, so this repeats until n have come. End
    // of stream or an error stops it early, and the shorter result then fails the caller's
    // comparison.
    while (got < n) {
      const ssize_t r = ::recv(peer, out.data() + got, n - got, 0);
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    out.resize(got);
    return out;
  }

  std::unique_ptr<Socket> socket;
  int peer = -1;
};

TEST(SocketTest, QueueSendTakesOnlyBlocksSmallerThanTheFreeRoom) {
  Pair pair;
  // Leaves exactly 10 bytes free. A block of 10 is refused and one of 9 taken, so the queue can
  // reach its size less one but never be full.
  Bytes big(Socket::kSendBufferSize - 10, 1);
  ASSERT_TRUE(pair.socket->QueueSend(big.data(), big.size()));
  const uint8_t ten[10] = {};
  EXPECT_FALSE(pair.socket->QueueSend(ten, 10));  // exactly the free room: dropped
  EXPECT_TRUE(pair.socket->QueueSend(ten, 9));
  EXPECT_EQ(pair.socket->Pending(), Socket::kSendBufferSize - 1);
}

TEST(SocketTest, PartlyAcceptedFlushKeepsTheRestInOrder) {
  Pair pair;
  const int small = 4096;
  ::setsockopt(pair.socket->fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  Bytes data(600'000);
  // The i / 256 term shifts the pattern from one 256-byte block to the next, so a neighbouring
  // block that is lost, repeated or swapped shows in the comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 256);
  ASSERT_TRUE(pair.socket->QueueSend(data.data(), data.size()));
  pair.socket->FlushSend();
  const size_t left = pair.socket->Pending();
  // Both bounds matter: nothing left would mean the flush was not partial, and everything left
  // that no byte had been accepted.
  ASSERT_GT(left, 0u);
  ASSERT_LT(left, data.size());

  // The peer has to be drained while the loop below flushes; with nobody reading, the send side
  // would stay full and Pending would never reach 0.
  std::thread reader([&] { EXPECT_EQ(pair.ReadPeer(data.size()), data); });
  while (pair.socket->Pending() != 0) {
    SocketWait wait;
    wait.Wait(*pair.socket, nullptr, false);
    if (wait.CanWrite(*pair.socket)) pair.socket->FlushSend();
  }
  reader.join();
}

TEST(SocketTest, ReceiveAvailableGathersWaitingBytesAndIsEmptyOncePeerClosed) {
  Pair pair;
  Bytes data(3000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  ASSERT_TRUE(testing_support::SendAll(pair.peer, data.data(), data.size()));
  EXPECT_EQ(pair.socket->ReceiveAvailable(), data);
  testing_support::CloseSocket(pair.peer);
  SocketWait wait;
  wait.Wait(*pair.socket, nullptr, false);
  // A closed peer makes the socket readable with nothing to read, so readable plus an empty result
  // is how the end of the stream is recognised.
  EXPECT_TRUE(wait.CanRead(*pair.socket));
  EXPECT_TRUE(pair.socket->ReceiveAvailable().empty());
}

TEST(SocketTest, CloseFromAnotherThreadWakesABlockedReader) {
  Pair pair;
  // Starts at 1 so that the expected 0, recv's end-of-stream value, can only come from the thread.
  // A recv on an invalid descriptor would give -1 instead.
  std::atomic<ssize_t> result{1};
  std::thread blocked([&] {
    uint8_t byte = 0;
    result = ::recv(pair.socket->fd(), &byte, 1, 0);
  });
  // The reader may or may not be in recv yet; either way it returns.
  pair.socket->Close();
  blocked.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_TRUE(pair.socket->IsClosed());
  int on = 1;
  EXPECT_THROW(pair.socket->IoControl(FIONBIO, &on), SocketError);
  EXPECT_THROW(pair.socket->SetOption(SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on), SocketError);
}

TEST(SocketTest, SendToAResetPeerFailsWithoutSignal) {
  Pair pair;
  testing_support::CloseSocket(pair.peer, true);
  const uint8_t byte = 1;
  // An ordinary send here could raise SIGPIPE, whose default action ends the whole test process.
  EXPECT_EQ(SendNoSignal(pair.socket->fd(), &byte, 1), -1);
  EXPECT_EQ(errno, EPIPE);
}

TEST(SocketTest, ServerAcceptsOnLoopbackAndCopiesShareTheHandle) {
  // Port 0 lets the system choose a free port, which LocalPort then reports.
  SocketServer server(0, 4, 1, htonl(INADDR_LOOPBACK));
  ASSERT_NE(server.LocalPort(), 0);
  EXPECT_EQ(server.AcceptClient(), nullptr);  // non-blocking, none waiting

  Socket client(0);
  int on = 1;
  client.IoControl(FIONBIO, &on);
  client.ConnectTo("127.0.0.1", server.LocalPort());
  std::unique_ptr<Socket> accepted;
  // The bounded loop turns a connection that never arrives into a failed assertion rather than an
  // endless wait.
  for (int i = 0; i < 1000 && !accepted; ++i) {
    SocketWait wait;
    wait.Wait(server, nullptr, false);
    accepted = server.AcceptClient();
  }
  ASSERT_NE(accepted, nullptr);
  EXPECT_TRUE(accepted->WriteLine("hello"));

  Socket copy(client);
  EXPECT_EQ(copy.fd(), client.fd());
  int off = 0;
  // Blocking mode belongs to the shared handle, so switching it through the copy lets the read
  // below wait for the line.
  copy.IoControl(FIONBIO, &off);
  EXPECT_EQ(copy.ReadTextLine(), "hello\n");
  const uint8_t one = 1;
  EXPECT_FALSE(copy.QueueSend(&one, 1));  // only the original owns a send buffer
  copy.Close();
  EXPECT_TRUE(client.IsClosed());
}

TEST(SocketTest, UnresolvableHostAndRefusedConnectThrowTheirTexts) {
  Socket s(0);
  // The .invalid top-level domain is reserved and never resolves.
  EXPECT_THROW(s.ConnectTo("no-such-host.invalid", 1), SocketError);
  // A port nobody listens on: the refusal shows when the connect finishes.
  uint16_t port = 0;
  int fd = testing_support::BindLoopback(SOCK_STREAM, 0, 1, 0, &port);
  testing_support::CloseSocket(fd);
  int on = 1;
  s.IoControl(FIONBIO, &on);
  bool thrown = false;
  try {
    // The refusal may be thrown by ConnectTo at once or only by FinishConnect after the wait; the
    // one catch covers both.
    if (!s.ConnectTo("127.0.0.1", port)) {
      SocketWait wait;
      wait.Wait(s, nullptr, false);
      s.FinishConnect();
    }
  } catch (const SocketError& e) {
    thrown = true;
    EXPECT_STRNE(e.what(), "");
  }
  EXPECT_TRUE(thrown);
}

}  // namespace
}  // namespace ipclient
