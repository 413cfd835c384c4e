/*
 * Wraps IPv4 sockets in calls that block up to a time limit and throw on failure, reporting errors
 * by their Winsock numbers. A failing call first stores its error in a per-thread variable and
 * then throws; the exception's constructor copies that value, so the order matters. Write and
 * Receive go through the SSL session once one is attached, and straight to the socket otherwise.
 * CHttpSocket adds a read-ahead buffer whose first count_ bytes are data received but not yet
 * handed out, and its line and block readers take from there before receiving more.
 */
#include "station/ssl/blocking_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <netdb.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "station/ssl/ssl_socket.h"

namespace {

// One value per thread, so a failure in one thread cannot change the number another is about to
// report. Zero means there is no socket error number, as after a time-out or an SSL failure.
thread_local int32_t t_lastError = 0;

// Call it right after the failing system call, before anything else can change errno.
void SetLastErrorFromErrno() { t_lastError = WinsockErrorFromErrno(errno); }

[[noreturn]] void Throw(const char* operation) { throw CBlockingSocketException(operation); }

// Waits until the socket is readable (or writable); false on a time-out. A
// poll failure is no time-out: the following call reports its own error.
// poll, not select: select cannot watch a descriptor past FD_SETSIZE, and a
// busy station may hold that many.
bool WaitReady(int socket, bool forWrite, int32_t timeoutSeconds) {
  if (socket < 0) return true;  // the call itself reports the missing handle
  pollfd p{socket, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
  // A negative limit becomes 0, a poll that returns at once. The product is taken in 64 bits and
  // capped below: 3,000,000 seconds would be 3,000,000,000 ms, more than an int holds, and becomes
  // INT32_MAX.
  const int64_t ms = timeoutSeconds < 0 ? 0 : static_cast<int64_t>(timeoutSeconds) * 1000;
  int n;
  do {
    n = ::poll(&p, 1, ms > INT32_MAX ? INT32_MAX : static_cast<int>(ms));
  } while (n < 0 && errno == EINTR);
  if (n == 0) {
    // Clears an older error, so a caller that throws on the time-out gives "Send error" without a
    // stale number.
    t_lastError = 0;
    return false;
  }
  return true;
}

}  // namespace

int32_t WSAGetLastError() { return t_lastError; }

// Turns ETIMEDOUT into 10060, for example. A value without a case is returned unchanged. EAGAIN
// needs no case of its own on Linux, where it equals EWOULDBLOCK; a second label with the same
// value would not compile.
int32_t WinsockErrorFromErrno(int error) {
  switch (error) {
    case 0: return 0;
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: return 10024;
    case EWOULDBLOCK: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    case EPIPE: return 10054;  // a send after the peer reset: Winsock reports the reset
    case ENOBUFS: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETOOMANYREFS: return 10059;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case ELOOP: return 10062;
    case ENAMETOOLONG: return 10063;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    default: return error;
  }
}

// ---- CBlockingSocketException ----

CBlockingSocketException::CBlockingSocketException(const char* operation)
    : error_(static_cast<uint32_t>(WSAGetLastError())) {
  // Cuts a name that is too long for the array and stores an empty one for null, so operation_ is
  // terminated in either case.
  std::snprintf(operation_, sizeof operation_, "%s", operation != nullptr ? operation : "");
}

// Gives for example "CONNECT error #10061", cut to fit size. The result is 1 even when there is no
// room to write, so it does not tell whether text was stored.
int32_t CBlockingSocketException::GetErrorMessage(char* text, size_t size, uint32_t*) const {
  if (text == nullptr || size == 0) return 1;
  if (error_ != 0) {
    std::snprintf(text, size, "%s error #%d", operation_, static_cast<int>(error_));
  } else {
    std::snprintf(text, size, "%s error", operation_);
  }
  return 1;
}

// ---- CSocketAddress ----

CSocketAddress::CSocketAddress() : sockaddr_in{} { sin_family = AF_INET; }

// Takes address and port in host byte order and stores them in network order: port 80 is kept as
// the bytes 00 50. IPAddr and Port turn them back.
CSocketAddress::CSocketAddress(uint32_t address, uint16_t port) : sockaddr_in{} {
  sin_family = AF_INET;
  sin_port = htons(port);
  sin_addr.s_addr = htonl(address);
}

// Copies the bytes without looking at the family, so the caller must pass an IPv4 address.
CSocketAddress::CSocketAddress(const sockaddr& address) : sockaddr_in{} {
  std::memcpy(static_cast<sockaddr_in*>(this), &address, sizeof(sockaddr_in));
}

// The text lives in a buffer of the calling thread, and the next call there overwrites it, for
// whatever object. Copy it before asking for a second address.
const char* CSocketAddress::DottedDecimal() const {
  thread_local char text[INET_ADDRSTRLEN];
  if (::inet_ntop(AF_INET, &sin_addr, text, sizeof text) == nullptr) text[0] = '\0';
  return text;
}

uint32_t CSocketAddress::IPAddr() const { return ntohl(sin_addr.s_addr); }
uint16_t CSocketAddress::Port() const { return ntohs(sin_port); }

// ---- CBlockingSocket ----

CBlockingSocket::CBlockingSocket() = default;
// Does not call Close; the owner has to do that before the object goes.
CBlockingSocket::~CBlockingSocket() = default;

void CBlockingSocket::Create(int type) {
  // SOCK_CLOEXEC keeps the descriptor out of programs the process starts with exec.
  const int s = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (s < 0) {
    SetLastErrorFromErrno();
    Throw("Create");
  }
  // Overwrites the descriptor held so far, so an object in use must be closed first.
  socket_ = s;
  listening_ = false;
}

// The socket must already be in place, since the session is built on its descriptor. The session
// stays in a local pointer until its init has succeeded: on failure it is destroyed and ssl_ keeps
// its former value, although sslRole_ has changed by then.
void CBlockingSocket::AttachSsl(int32_t server, const char* host) {
  sslRole_ = server != 0 ? 1 : 0;
  std::unique_ptr<SSL_SOCKET> session;
  try {
    session = std::make_unique<SSL_SOCKET>(socket_, sslRole_, 0);
  } catch (const std::bad_alloc&) {
    t_lastError = 0;
    Throw("new SSL_SOCKET");
  }
  const int32_t result = sslRole_ != 0 ? session->ServerInit(0) : session->ClientInit(0, host);
  if (result == -1) {
    t_lastError = 0;
    Throw(sslRole_ != 0 ? "SSL ServerInit" : "SSL ClientInit");
  }
  ssl_ = std::move(session);
}

// Takes over a session prepared elsewhere without any init call. A null one returns Write and
// Receive to the plain socket.
void CBlockingSocket::AttachSsl(std::unique_ptr<SSL_SOCKET> session, int32_t server) {
  sslRole_ = server != 0 ? 1 : 0;
  ssl_ = std::move(session);
}

void CBlockingSocket::Bind(const CSocketAddress& address) {
  // The option has to be set before bind to have an effect on it; its own result is not checked.
  const int one = 1;
  ::setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);  // a restart finds its port free
  if (::bind(socket_, address, sizeof(sockaddr_in)) != 0) {
    SetLastErrorFromErrno();
    Throw("Bind");
  }
}

void CBlockingSocket::Listen(int backlog) {
  if (::listen(socket_, backlog) != 0) {
    SetLastErrorFromErrno();
    Throw("Listen");
  }
  // Tells Close to shut the socket down first.
  listening_ = true;
}

// Gives 1 with a connection in out, 0 when the listening socket was shut down or closed, and
// throws otherwise. Only the descriptor and listening flag of out are set, so out should be a
// fresh or closed object.
int32_t CBlockingSocket::Accept(CBlockingSocket& out, CSocketAddress* address) {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  int s;
  // A client that gives up before it is accepted yields ECONNABORTED; that concerns this one
  // client, so the wait goes on.
  do {
    s = ::accept4(socket_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
  } while (s < 0 && (errno == EINTR || errno == ECONNABORTED));
  if (s < 0) {
    SetLastErrorFromErrno();
    // A listening socket shut down or closed by another thread: the end of the loop.
    if (errno == EINVAL || errno == EBADF) return 0;
    Throw("Accept");
  }
  out.socket_ = s;
  out.listening_ = false;
  if (address != nullptr) *address = CSocketAddress(*reinterpret_cast<sockaddr*>(&peer));
  return 1;
}

void CBlockingSocket::Connect(const CSocketAddress& address) {
  int r;
  do {
    r = ::connect(socket_, address, sizeof(sockaddr_in));
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    SetLastErrorFromErrno();
    Throw("CONNECT");
  }
}

// Limits the wait by making the socket non-blocking for the length of the call, then polling until
// the connection attempt ends. With a limit of 5 and no reply, poll gives 0 after 5000 ms and the
// exception carries 10060. A negative limit makes poll wait without end, unlike in WaitReady.
void CBlockingSocket::Connect(const CSocketAddress& address, int32_t timeoutSeconds) {
  const int flags = ::fcntl(socket_, F_GETFL, 0);
  if (flags < 0 || ::fcntl(socket_, F_SETFL, flags | O_NONBLOCK) != 0) {
    SetLastErrorFromErrno();
    Throw("CONNECT");
  }
  int r = ::connect(socket_, address, sizeof(sockaddr_in));
  int error = r == 0 ? 0 : errno;
  if (r != 0 && (error == EINPROGRESS || error == EINTR)) {
    pollfd p{socket_, POLLOUT, 0};
    int ready;
    do {
      ready = ::poll(&p, 1, timeoutSeconds * 1000);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) {
      error = ETIMEDOUT;
    } else if (ready < 0) {
      error = errno;
    } else {
      // Writable means the attempt is over, not that it succeeded. SO_ERROR replaces EINPROGRESS
      // in error with the outcome: 0 when connected, or for example ECONNREFUSED, reported as
      // 10061.
      socklen_t length = sizeof error;
      if (::getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    }
  }
  ::fcntl(socket_, F_SETFL, flags);
  if (error != 0) {
    // The result was kept in a local because restoring the flags may change errno. The flags are
    // put back before the throw, so the socket blocks again on either outcome.
    errno = error;
    SetLastErrorFromErrno();
    Throw("CONNECT");
  }
}

void CBlockingSocket::Close() {
  ssl_.reset();  // its destructor sends the close notification of its role
  // The exchange hands the descriptor to one caller only. A second thread closing at the same time
  // gets kNoSocket and leaves, and so cannot close a number the system has since given to another
  // socket.
  const int s = socket_.exchange(kNoSocket);
  if (s == kNoSocket) return;
  if (listening_) ::shutdown(s, SHUT_RDWR);  // wakes a thread blocked in accept
  listening_ = false;
  // On Linux the descriptor is gone even when close reports EINTR, so that is no failure and must
  // not be retried.
  if (::close(s) != 0 && errno != EINTR) {
    SetLastErrorFromErrno();
    Throw("Close");
  }
}

// Does nothing without a socket. On failure the error is saved before the descriptor is closed, as
// close may change errno, and the object holds no socket afterwards.
void CBlockingSocket::Shutdown(int how) {
  if (socket_ == kNoSocket) return;
  if (::shutdown(socket_, how) != 0) {
    SetLastErrorFromErrno();
    ::close(socket_.exchange(kNoSocket));
    Throw("Shutdown");
  }
}

// Makes one send and may take fewer bytes than length; Write repeats it for the rest. It uses the
// socket directly even when an SSL session is attached. MSG_NOSIGNAL turns a lost peer into EPIPE,
// where the default would be a SIGPIPE that ends the process.
int32_t CBlockingSocket::Send(const void* buffer, int32_t length, int32_t timeoutSeconds) {
  if (!WaitReady(socket_, true, timeoutSeconds)) Throw("Send");
  ssize_t n;
  do {
    n = ::send(socket_, buffer, static_cast<size_t>(length), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    SetLastErrorFromErrno();
    Throw("Send");
  }
  return static_cast<int32_t>(n);
}

// On a plain socket it returns only when everything is sent: if 4096 of 10000 bytes go out first,
// the next Send gets the other 5904. timeoutSeconds applies to each piece, not to the total, and
// is not used with SSL.
int32_t CBlockingSocket::Write(const void* buffer, int32_t length, int32_t timeoutSeconds) {
  if (ssl_ != nullptr) {
    const int32_t n = ssl_->Send(buffer, length);
    if (n == -1) {
      t_lastError = 0;
      Throw("Write");
    }
    return n;
  }
  int32_t total = 0;
  const auto* bytes = static_cast<const char*>(buffer);
  while (total < length) total += Send(bytes + total, length - total, timeoutSeconds);
  return total;
}

// Makes one read and may give less than size. On a plain socket 0 means the peer has closed its
// side, while a time-out throws with error 0. With SSL, timeoutSeconds is not used.
int32_t CBlockingSocket::Receive(void* buffer, int32_t size, int32_t timeoutSeconds) {
  if (ssl_ != nullptr) {
    const int32_t n = ssl_->Receive(buffer, size);
    if (n == -1) {
      t_lastError = 0;
      Throw("Receive");
    }
    return n;
  }
  if (!WaitReady(socket_, false, timeoutSeconds)) Throw("Receive");
  ssize_t n;
  do {
    n = ::recv(socket_, buffer, static_cast<size_t>(size < 0 ? 0 : size), 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    SetLastErrorFromErrno();
    Throw("Receive");
  }
  return static_cast<int32_t>(n);
}

int32_t CBlockingSocket::SendDatagram(const void* buffer, int32_t length, const CSocketAddress& address,
                                      int32_t timeoutSeconds) {
  if (!WaitReady(socket_, true, timeoutSeconds)) Throw("Send Datagram");
  const ssize_t n = ::sendto(socket_, buffer, static_cast<size_t>(length), MSG_NOSIGNAL, address, sizeof(sockaddr_in));
  if (n < 0) {
    SetLastErrorFromErrno();
    Throw("Send Datagram");
  }
  return static_cast<int32_t>(n);
}

// Gives 0 on a time-out, where Receive throws; an empty datagram gives 0 as well. A datagram
// longer than size loses its tail, as the system drops what does not fit.
int32_t CBlockingSocket::ReceiveDatagram(void* buffer, int32_t size, CSocketAddress* address, int32_t timeoutSeconds) {
  if (!WaitReady(socket_, false, timeoutSeconds)) return 0;
  sockaddr_in from{};
  socklen_t length = sizeof from;
  const ssize_t n = ::recvfrom(socket_, buffer, static_cast<size_t>(size), 0, reinterpret_cast<sockaddr*>(&from), &length);
  if (n < 0) {
    SetLastErrorFromErrno();
    Throw("Receive Datagram");
  }
  if (address != nullptr) *address = CSocketAddress(*reinterpret_cast<sockaddr*>(&from));
  return static_cast<int32_t>(n);
}

void CBlockingSocket::SetSockOpt(int level, int option, const void* value, socklen_t length) {
  if (::setsockopt(socket_, level, option, value, length) != 0) {
    SetLastErrorFromErrno();
    Throw("setsockopt");
  }
}

// length goes in as the room at value and comes back as the size written.
void CBlockingSocket::GetSockOpt(int level, int option, void* value, socklen_t* length) {
  if (::getsockopt(socket_, level, option, value, length) != 0) {
    SetLastErrorFromErrno();
    Throw("getsockopt");
  }
}

void CBlockingSocket::GetPeerName(CSocketAddress* address) {
  socklen_t length = sizeof(sockaddr_in);
  if (::getpeername(socket_, *address, &length) != 0) {
    SetLastErrorFromErrno();
    Throw("GetPeerName");
  }
}

void CBlockingSocket::GetSockName(CSocketAddress* address) {
  socklen_t length = sizeof(sockaddr_in);
  if (::getsockname(socket_, *address, &length) != 0) {
    SetLastErrorFromErrno();
    Throw("GetSockName");
  }
}

void CBlockingSocket::GetHostByName(CSocketAddress* address, const char* host, uint16_t port) {
  addrinfo hints{};
  // Limits the lookup to IPv4, the only kind CSocketAddress holds; the first address found is
  // used.
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (host == nullptr || ::getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) {
    // The resolver reports through its return value rather than errno, so a fixed number is set.
    t_lastError = 11001;  // WSAHOST_NOT_FOUND
    Throw("GetHostByName");
  }
  *address = CSocketAddress(*found->ai_addr);
  // Has to follow the copy above, which overwrites the whole address, port included.
  address->sin_port = htons(port);
  ::freeaddrinfo(found);
}

std::string CBlockingSocket::GetHostByAddr(uint32_t address) {
  const CSocketAddress peer(address, 0);
  char host[NI_MAXHOST];
  // NI_NAMEREQD makes a host without a name an error; otherwise the address would come back as
  // digits.
  if (::getnameinfo(peer, sizeof(sockaddr_in), host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0) {
    t_lastError = 11004;  // WSANO_DATA
    Throw("GetHostByAddr");
  }
  return host;
}

// ---- CHttpSocket ----

CHttpSocket::CHttpSocket() : buffer_(new char[kReadBufferSize]) {}
CHttpSocket::~CHttpSocket() = default;

// Returns a line with its line feed. From "HTTP/1.1 200 OK\r\nHost" it takes 17 characters and
// leaves "Host" buffered. With a size of 10 the caller gets 9 characters and a terminator, yet all
// 17 leave the buffer, so the next call starts on the next line.
int32_t CHttpSocket::ReadHeaderLine(char* buffer, int32_t size, int32_t timeoutSeconds) {
  int32_t searched = 0;
  const char* lf = nullptr;
  while ((lf = static_cast<const char*>(std::memchr(buffer_.get() + searched, '\n',
                                                    static_cast<size_t>(count_ - searched)))) == nullptr) {
    // The bytes so far hold no line feed, so the next search starts at the new ones.
    searched = count_;
    // A full buffer is treated like the end of the connection: a line, line feed included, must
    // fit in kReadBufferSize.
    const int32_t n = count_ < kReadBufferSize ? Receive(buffer_.get() + count_, kReadBufferSize - count_, timeoutSeconds) : 0;
    if (n < 1) Throw("ReadHeaderLine");
    count_ += n;
  }
  const int32_t lineLength = static_cast<int32_t>(lf - buffer_.get()) + 1;
  int32_t given = lineLength;
  if (size <= 0) {
    given = 0;
  } else {
    if (given >= size) given = size - 1;
    std::memcpy(buffer, buffer_.get(), static_cast<size_t>(given));
    buffer[given] = '\0';
  }
  std::memmove(buffer_.get(), buffer_.get() + lineLength, static_cast<size_t>(count_ - lineLength));
  count_ -= lineLength;
  return given;
}

// Hands out what the header reads left in the buffer, then receives straight into the caller's
// memory. With 300 bytes buffered and a count of 1000, 700 are still received. A result below
// count means the peer closed early. No terminator is added, and count must not be negative.
int32_t CHttpSocket::ReadResponse(char* buffer, int32_t count, int32_t timeoutSeconds) {
  int32_t total = count_ < count ? count_ : count;
  std::memcpy(buffer, buffer_.get(), static_cast<size_t>(total));
  std::memmove(buffer_.get(), buffer_.get() + total, static_cast<size_t>(count_ - total));
  count_ -= total;
  while (total < count) {
    const int32_t piece = count - total < kReadBufferSize ? count - total : kReadBufferSize;
    const int32_t n = Receive(buffer + total, piece, timeoutSeconds);
    if (n < 1) break;
    total += n;
  }
  return total;
}

// Returns everything up to and including the first "END": from "abcEND12" it gives 6 characters
// and keeps "12". Unlike in ReadHeaderLine, what does not fit in size stays buffered, and no
// terminator is written.
int32_t CHttpSocket::ReadFX25(char* buffer, int32_t size, int32_t timeoutSeconds) {
  const char* end = nullptr;
  for (;;) {
    // Searches from the start after each receive, so a marker split between two receives is found.
    // The bound keeps the three-byte compare inside the received data.
    for (int32_t i = 0; i + 3 <= count_; ++i) {
      if (std::memcmp(buffer_.get() + i, "END", 3) == 0) {
        end = buffer_.get() + i;
        break;
      }
    }
    if (end != nullptr) break;
    const int32_t n = count_ < kReadBufferSize ? Receive(buffer_.get() + count_, kReadBufferSize - count_, timeoutSeconds) : 0;
    if (n < 1) Throw("ReadFX25");
    count_ += n;
  }
  int32_t length = static_cast<int32_t>(end - buffer_.get()) + 3;
  if (size <= 0) return 0;
  if (length >= size) length = size;
  std::memcpy(buffer, buffer_.get(), static_cast<size_t>(length));
  std::memmove(buffer_.get(), buffer_.get() + length, static_cast<size_t>(count_ - length));
  count_ -= length;
  return length;
}

// Receives directly and does not look at buffer_, so bytes a line read has fetched ahead are not
// returned here; ReadResponse returns those.
int32_t CHttpSocket::ReadBytes(void* buffer, int32_t count, int32_t timeoutSeconds) {
  char* out = static_cast<char*>(buffer);
  int32_t total = 0;
  while (total < count) {
    const int32_t piece = count - total < kReadBufferSize ? count - total : kReadBufferSize;
    const int32_t n = Receive(out + total, piece, timeoutSeconds);
    if (n < 1) break;
    total += n;
  }
  return total;
}

namespace {
// Compares byte by byte, so neither the alignment of header nor the machine's byte order matters.
bool HasLinkMagic(const void* header) {
  const auto* b = static_cast<const uint8_t*>(header);
  return b[0] == 0x55 && b[1] == 0xAA && b[2] == 0x55 && b[3] == 0xAA;
}
}  // namespace

// Needs room for 32 bytes at header, which is written before it is checked, so its content means
// nothing after an exception.
bool CHttpSocket::ReadLinkRequestHeader(void* header, int32_t timeoutSeconds) {
  if (Receive(header, 32, timeoutSeconds) != 32 || !HasLinkMagic(header)) Throw("ReadHeaderLine");
  return true;
}

bool CHttpSocket::ReadLinkReplyHeader(void* header, int32_t timeoutSeconds) {
  // The length is tested first, so the magic is not looked for in bytes that were never received.
  if (Receive(header, 12, timeoutSeconds) != 12 || !HasLinkMagic(header)) Throw("ReadHeaderLine");
  return true;
}
