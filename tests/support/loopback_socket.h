// Small socket helpers for the loopback servers of the tests: every socket is
// bound to 127.0.0.1 at a port the system chooses.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace testing_support {

// Real-time limit of the fixtures' waits: generous, since nothing sleeps.
constexpr int kFixtureWaitMs = 10'000;

// A socket of the given type (SOCK_STREAM listening with backlog, or
// SOCK_DGRAM) bound to 127.0.0.1:port (0: any free port); receiveBuffer > 0
// sets SO_RCVBUF first. Returns the descriptor and the bound port in
// *boundPort; -1 when the address is taken (the test program stops when no
// socket can be made at all).
int BindLoopback(int type, uint16_t port, int backlog, int receiveBuffer, uint16_t* boundPort);

// A TCP listener (or, with SOCK_DGRAM, a UDP socket; backlog unused) on
// address:port (any loopback address; the address is reused, as fixed ports
// of earlier runs may linger in TIME_WAIT); the descriptor and the bound port,
// or -1.
int ListenAt(const std::string& address, uint16_t port, int backlog, uint16_t* boundPort, int type = SOCK_STREAM);

// 127.0.0.1:port.
sockaddr_in LoopbackAddress(uint16_t port);

// A port of 127.0.0.1 of the given type that was free a moment ago, for a
// program under test that must bind a configured port itself. It lies below
// the system's ephemeral range, where no socket bound to port 0 and no
// outgoing connection of a test running beside it can take it meanwhile.
uint16_t FreeLoopbackPort(int type = SOCK_STREAM);

// Sends every byte (blocking, without SIGPIPE); false when the peer is gone.
bool SendAll(int fd, const void* data, size_t length);

// Closes fd when it is open and sets it to -1; with reset, the peer gets a
// connection reset instead of an orderly close.
void CloseSocket(int& fd, bool reset = false);

// A pipe that wakes a fixture's thread out of its poll.
class WakePipe {
 public:
  WakePipe();  // stops the test program when no pipe can be made
  ~WakePipe();
  WakePipe(const WakePipe&) = delete;
  WakePipe& operator=(const WakePipe&) = delete;

  int readFd() const { return read_; }
  // Makes readFd readable until Drain.
  void Wake();
  void Drain();

 private:
  int read_ = -1;
  int write_ = -1;
};

}  // namespace testing_support
