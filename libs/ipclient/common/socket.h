// Socket classes of the IP client libraries: a socket with a large send
// buffer, a listening socket, and a wait on one or two sockets.
//
// Failures of construction, options and waits are thrown as SocketError with
// a text; reads and sends report failure by returning less and never throw.
//
// Closing from another thread is safe: Close shuts the connection down, which
// wakes every thread blocked on it, and marks the socket closed; the
// descriptor itself is released only when the last object that shares it is
// destroyed, so a thread still waiting on it never meets a reused number.
// Sends never raise SIGPIPE.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sync.h"
#include "platform/win_types.h"

namespace ipclient {

class SocketError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The text of a system error number.
std::string ErrorText(int error);

// The first IPv4 address of a dotted address or a host name; false (with the
// resolver's text in *errorText when given) when there is none.
bool ResolveIpv4(const std::string& host, in_addr* out, std::string* errorText = nullptr);

// Sends without SIGPIPE and without blocking; retries an interrupted call.
// Returns the bytes accepted, or -1 (errno set).
ssize_t SendNoSignal(int fd, const void* data, size_t length);

// A socket descriptor that one thread may close while others wait on it.
class SocketHandle {
 public:
  explicit SocketHandle(int fd) : fd_(fd), open_(fd >= 0) {}
  ~SocketHandle();
  SocketHandle(const SocketHandle&) = delete;
  SocketHandle& operator=(const SocketHandle&) = delete;

  int fd() const { return fd_; }
  bool IsClosed() const { return !open_.load(); }
  // Shuts both directions down (waking blocked reads, writes and connects) and
  // marks the handle closed; later calls do nothing.
  void Close();

 private:
  const int fd_;
  std::atomic<bool> open_;
};

class Socket {
 public:
  static constexpr size_t kSendBufferSize = 5'000'000;
  // Largest block one receive call gathers; the rest waits in the system for
  // the next call, so a peer that streams without pause cannot grow it.
  static constexpr size_t kMaxReceivePerCall = 256 * 1024;
  // Largest datagram one flush sends; longer pending data goes out in several.
  static constexpr size_t kMaxDatagram = 1472;

  // A new IPv4 socket: UDP when datagram is non-zero, else TCP. Throws
  // "INVALID_SOCKET" or "malloc fails".
  explicit Socket(int datagram);
  // Takes over an existing descriptor (an accepted TCP connection).
  struct Adopt {};
  Socket(Adopt, int fd);
  // Copies share the descriptor; only the original owns a send buffer.
  Socket(const Socket& other);
  Socket& operator=(const Socket& other);
  virtual ~Socket();

  // Fields of the client connection this socket carries.
  HWND hostWindow = nullptr;
  std::atomic<int32_t> state{0};
  int32_t connectTimeout = 0;
  int32_t keepAliveTimeout = 0;
  int32_t keepAliveInterval = 0;
  int32_t datagram = 0;
  std::string host;
  uint16_t port = 0;
  sockaddr_in serverAddress{};

  void Close();
  bool IsClosed() const;
  int fd() const { return handle_->fd(); }

  // ioctl on the socket; throws an empty text on failure (or once closed).
  void IoControl(unsigned long command, int* argument);
  // setsockopt; throws "setsockopt" on failure (or once closed).
  void SetOption(int level, int option, const void* value, socklen_t length);

  // Resolves host and connects to its first address at port without waiting
  // for TCP to complete; a UDP socket first binds local port = port + 1 on
  // every interface (a failed bind is ignored). Throws the resolver's or the
  // system's error text. True when the connection is complete at once.
  bool ConnectTo(const std::string& hostText, uint16_t portNumber);
  // True while a TCP connect started by ConnectTo has not completed.
  bool Connecting() const { return connecting_; }
  // After the socket became writable while connecting: the connect's outcome.
  // Throws its error text when it failed.
  void FinishConnect();

  // TCP: every byte waiting, in reads of at most 1,024 bytes (empty when none
  // or when the peer closed).
  std::vector<uint8_t> ReceiveAvailable();
  // UDP: every datagram waiting, joined.
  std::vector<uint8_t> ReceiveDatagrams();

  // Appends to the send buffer when length is less than the free room; a
  // block that does not fit is dropped whole (false).
  bool QueueSend(const uint8_t* data, size_t length);
  // Sends what is pending (TCP: one send; UDP: datagrams of at most
  // kMaxDatagram bytes until one is refused); what was accepted leaves the
  // front of the buffer. beforeSend, when given, sees the pending bytes first.
  void FlushSend(const std::function<void(const uint8_t*, size_t)>& beforeSend = {});
  size_t Pending();

  // Carried for servers and line protocols; the client does not use them.
  int AvailableBytes();
  std::vector<uint8_t> ReceiveUpTo(size_t chunkSize);
  std::vector<uint8_t> ReceiveFrom(sockaddr_in* sender);
  std::string ReadTextLine();
  bool WriteLine(const std::string& text);
  bool WriteText(const std::string& text);
  bool WriteRaw(const uint8_t* data, size_t length);
  bool WriteTo(const uint8_t* data, size_t length);

 protected:
  std::shared_ptr<SocketHandle> handle_;

 private:
  void AllocateSendBuffer();

  std::unique_ptr<uint8_t[]> sendBuffer_;
  size_t pending_ = 0;
  std::unique_ptr<platform::CriticalSection> sendLock_;
  bool connecting_ = false;
};

class SocketServer : public Socket {
 public:
  // A TCP socket listening on port (0: any free port) at bindAddress (network
  // order; every interface by default); non-blocking when nonBlocking is 1.
  // Throws "INVALID_SOCKET".
  SocketServer(uint16_t portNumber, int backlog, int nonBlocking, uint32_t bindAddress = htonl(INADDR_ANY));
  // The port actually bound.
  uint16_t LocalPort() const;
  // One accepted connection (owned by the caller); nullptr when a
  // non-blocking accept finds none. Throws "Invalid Socket" on other failures.
  std::unique_ptr<Socket> AcceptClient();
};

// A wait until one of one or two sockets is ready.
class SocketWait {
 public:
  // Waits for the socket (and the second one, when given) to be readable, and
  // for the socket to be writable while it has pending bytes or a connect in
  // progress; at most 100 microseconds when timed, else without limit.
  // Throws "Error in select".
  void Wait(Socket& socket, Socket* second, bool timed);
  bool CanRead(const Socket& socket) const;
  bool CanWrite(const Socket& socket) const;

 private:
  short Events(const Socket& socket) const;
  pollfd fds_[2]{};
  int count_ = 0;
};

}  // namespace ipclient
