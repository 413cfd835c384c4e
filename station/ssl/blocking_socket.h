// Blocking TCP and UDP sockets for the station's worker threads (the REST
// server, the control-station link, the paging relay, the audio clients). Every
// failing call throws a CBlockingSocketException that names the operation;
// callers catch it, log its text and close the socket. Time-outs are whole
// seconds, enforced with poll before each plain send or receive. A socket
// may carry a TLS session; Write and Receive then go through it.
//
// Error codes are given as the Winsock numbers peers and logs expect
// ("CONNECT error #10061" for a refused connection): WSAGetLastError() maps
// the calling thread's last socket errno to them.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class SSL_SOCKET;

// The calling thread's last socket error as a Winsock number (0 after a
// wait time-out). Set by every operation below.
int32_t WSAGetLastError();
// Winsock's number for an errno value (10061 for ECONNREFUSED, ...); values
// without a Winsock twin are returned unchanged.
int32_t WinsockErrorFromErrno(int error);

// The exception every socket operation throws. Thrown by value; catch by
// const reference.
class CBlockingSocketException {
 public:
  // Copies at most 99 characters of the operation text and takes
  // WSAGetLastError() of this thread.
  explicit CBlockingSocketException(const char* operation);
  virtual ~CBlockingSocketException() = default;
  // "%s error #%d" (operation, code) when the code is not 0, else "%s error",
  // cut to size - 1 characters. Returns 1.
  virtual int32_t GetErrorMessage(char* text, size_t size, uint32_t* unused = nullptr) const;
  uint32_t ErrorCode() const { return error_; }

 private:
  uint32_t error_;
  char operation_[100];
};

// An IPv4 socket address, laid out as the platform's sockaddr_in.
class CSocketAddress : public sockaddr_in {
 public:
  CSocketAddress();
  // Address and port in host byte order.
  CSocketAddress(uint32_t address, uint16_t port);
  explicit CSocketAddress(const sockaddr& address);
  operator sockaddr*() { return reinterpret_cast<sockaddr*>(static_cast<sockaddr_in*>(this)); }
  operator const sockaddr*() const { return reinterpret_cast<const sockaddr*>(static_cast<const sockaddr_in*>(this)); }
  // Dotted-decimal text in a per-thread buffer, valid until the next call on this thread.
  const char* DottedDecimal() const;
  // The address in host byte order.
  uint32_t IPAddr() const;
  uint16_t Port() const;
};
static_assert(sizeof(CSocketAddress) == 16);

class CBlockingSocket {
 public:
  static constexpr int kNoSocket = -1;

  CBlockingSocket();
  // Does not close the handle: owners call Close.
  virtual ~CBlockingSocket();
  CBlockingSocket(const CBlockingSocket&) = delete;
  CBlockingSocket& operator=(const CBlockingSocket&) = delete;

  // SOCK_STREAM or SOCK_DGRAM; throws "Create".
  void Create(int type = SOCK_STREAM);
  // Runs a TLS handshake over the connected (client) or accepted (server)
  // socket. Throws "new SSL_SOCKET", "SSL ServerInit" or "SSL ClientInit".
  void AttachSsl(int32_t server, const char* host = nullptr);
  // Takes over a TLS session of the given role whose handshake was made
  // elsewhere on this socket (the REST server makes its handshakes without
  // waiting, before a worker takes the connection).
  void AttachSsl(std::unique_ptr<SSL_SOCKET> session, int32_t server);
  void Bind(const CSocketAddress& address);  // throws "Bind"
  void Listen(int backlog = 5);              // throws "Listen"
  // 1 with the connection in out; 0 when the listening socket was closed or
  // shut down by another thread; any other failure throws "Accept".
  int32_t Accept(CBlockingSocket& out, CSocketAddress* address);
  void Connect(const CSocketAddress& address);  // throws "CONNECT"
  // The same with a limit: a connect not done within timeoutSeconds throws
  // "CONNECT" (code 10060, WSAETIMEDOUT).
  void Connect(const CSocketAddress& address, int32_t timeoutSeconds);
  // Ends the TLS session, then closes the handle (throws "Close"). A
  // listening socket is shut down first, which wakes a thread blocked in
  // Accept on it. Nothing happens when there is no handle.
  void Close();
  // Takes over an open socket handle made elsewhere (one end of a socketpair).
  void Attach(int socket) { socket_ = socket; }
  // Forgets the handle without closing it.
  void Reset() { socket_ = kNoSocket; }
  // shutdown(how); nothing without a handle; a failure closes the handle and throws "Shutdown".
  void Shutdown(int how = SHUT_RDWR);
  // One send after waiting writable; may send fewer bytes. Plain only. Throws "Send".
  int32_t Send(const void* buffer, int32_t length, int32_t timeoutSeconds);
  // Every byte (through the TLS session when there is one). Throws "Write".
  int32_t Write(const void* buffer, int32_t length, int32_t timeoutSeconds);
  // One receive after waiting readable; 0 when the peer closed. Throws "Receive".
  int32_t Receive(void* buffer, int32_t size, int32_t timeoutSeconds);
  int32_t SendDatagram(const void* buffer, int32_t length, const CSocketAddress& address, int32_t timeoutSeconds);
  // 0 on a time-out (no throw).
  int32_t ReceiveDatagram(void* buffer, int32_t size, CSocketAddress* address, int32_t timeoutSeconds);
  void SetSockOpt(int level, int option, const void* value, socklen_t length);
  void GetSockOpt(int level, int option, void* value, socklen_t* length);
  void GetPeerName(CSocketAddress* address);
  void GetSockName(CSocketAddress* address);
  static void GetHostByName(CSocketAddress* address, const char* host, uint16_t port);
  // The host name of an IPv4 address (host byte order); throws "GetHostByAddr".
  static std::string GetHostByAddr(uint32_t address);

  operator int() const { return socket_; }
  bool IsOpen() const { return socket_ != kNoSocket; }
  bool HasSsl() const { return ssl_ != nullptr; }

 private:
  // Atomic: another thread may close a listening socket while Accept waits on it.
  std::atomic<int> socket_{kNoSocket};
  std::unique_ptr<SSL_SOCKET> ssl_;
  int32_t sslRole_ = 0;
  bool listening_ = false;
};

// A CBlockingSocket with a 1,000-byte read buffer for line reads and counted reads.
class CHttpSocket : public CBlockingSocket {
 public:
  static constexpr int32_t kReadBufferSize = 1000;

  CHttpSocket();
  ~CHttpSocket() override;

  // One line through its LF, cut to size - 1 characters (the whole line is
  // consumed), always NUL-terminated. Returns the length given. A line longer
  // than the read buffer, or a peer that closes first, throws "ReadHeaderLine".
  int32_t ReadHeaderLine(char* buffer, int32_t size, int32_t timeoutSeconds);
  // Buffered bytes first, then straight receives; the total obtained (less
  // than count when the peer closed).
  int32_t ReadResponse(char* buffer, int32_t count, int32_t timeoutSeconds);
  // The bytes through the first "END" of the stream (a link frame), cut to
  // size; exactly the returned bytes leave the buffer. No terminator. A peer
  // that closes first, or a frame longer than the buffer, throws "ReadFX25".
  int32_t ReadFX25(char* buffer, int32_t size, int32_t timeoutSeconds);
  // Counted read that ignores the read buffer: receives in pieces of at most
  // 1,000 bytes until count bytes arrived or the peer closed; the total.
  int32_t ReadBytes(void* buffer, int32_t count, int32_t timeoutSeconds);
  // One receive of a 32-byte LinkRequestHeader / 12-byte LinkReplyHeader;
  // fewer bytes or another magic throws "ReadHeaderLine".
  bool ReadLinkRequestHeader(void* header, int32_t timeoutSeconds);
  bool ReadLinkReplyHeader(void* header, int32_t timeoutSeconds);
  // Bytes held in the read buffer.
  int32_t Buffered() const { return count_; }

 private:
  std::unique_ptr<char[]> buffer_;
  int32_t count_ = 0;
};
