/*
 * Implements the TCP and UDP sockets on POSIX calls, with buffered sending and a poll-based wait.
 * Outgoing bytes pass from QueueSend into a buffer; SocketWait asks for writability while any are
 * pending, and FlushSend then hands them to the system. A connect follows the same path: ConnectTo
 * starts it, the wait reports the socket writable, and FinishConnect fetches the outcome. Copies
 * share one SocketHandle, so closing through one of them closes the connection for all.
 */
#include "libs/ipclient/common/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace ipclient {

std::string ErrorText(int error) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in buf.
  return std::string(strerror_r(error, buf, sizeof buf));
}

bool ResolveIpv4(const std::string& host, in_addr* out, std::string* errorText) {
  if (inet_pton(AF_INET, host.c_str(), out) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0 || found == nullptr) {
    // EAI_SYSTEM means the real cause is in errno; other codes have their own resolver text.
    if (errorText != nullptr) *errorText = rc == EAI_SYSTEM ? ErrorText(errno) : gai_strerror(rc);
    return false;
  }
  *out = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

ssize_t SendNoSignal(int fd, const void* data, size_t length) {
  for (;;) {
    // With a full system buffer this returns -1 with EAGAIN at once, and FlushSend keeps the bytes
    // for a later try.
    const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0 || errno != EINTR) return n;
  }
}

SocketHandle::~SocketHandle() {
  if (fd_ >= 0) ::close(fd_);
}

void SocketHandle::Close() {
  // The exchange lets just the first of several closing threads call shutdown.
  if (open_.exchange(false) && fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

// ---------------------------------------------------------------------------

Socket::Socket(int datagramFlag) : datagram(datagramFlag) {
  const int fd = ::socket(AF_INET, (datagramFlag != 0 ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
  if (fd < 0) throw SocketError("INVALID_SOCKET");
  // The handle owns the descriptor before the buffer is allocated, so a throw from
  // AllocateSendBuffer still closes it.
  handle_ = std::make_shared<SocketHandle>(fd);
  AllocateSendBuffer();
}

Socket::Socket(Adopt, int fd) {
  handle_ = std::make_shared<SocketHandle>(fd);
  AllocateSendBuffer();
}

void Socket::AllocateSendBuffer() {
  sendLock_ = std::make_unique<platform::CriticalSection>();
  // The nothrow form turns a failed allocation into a SocketError instead of std::bad_alloc.
  sendBuffer_.reset(new (std::nothrow) uint8_t[kSendBufferSize]);
  if (!sendBuffer_) throw SocketError("malloc fails");
}

Socket::Socket(const Socket& other) { *this = other; }

// The target loses its own send buffer with any bytes queued in it, and its former descriptor is
// closed if no other object shares it. Without a buffer, QueueSend returns false, FlushSend does
// nothing and Pending returns 0.
Socket& Socket::operator=(const Socket& other) {
  if (this == &other) return *this;
  hostWindow = other.hostWindow;
  state.store(other.state.load());
  connectTimeout = other.connectTimeout;
  keepAliveTimeout = other.keepAliveTimeout;
  keepAliveInterval = other.keepAliveInterval;
  datagram = other.datagram;
  host = other.host;
  port = other.port;
  serverAddress = other.serverAddress;
  handle_ = other.handle_;
  sendBuffer_.reset();
  sendLock_.reset();
  pending_ = 0;
  connecting_ = other.connecting_;
  return *this;
}

Socket::~Socket() = default;

void Socket::Close() { handle_->Close(); }

bool Socket::IsClosed() const { return handle_->IsClosed(); }

void Socket::IoControl(unsigned long command, int* argument) {
  // The closed flag has to be tested separately, because the descriptor stays valid after Close
  // and ioctl could still succeed.
  if (IsClosed() || ::ioctl(fd(), command, argument) != 0) throw SocketError("");
}

void Socket::SetOption(int level, int option, const void* value, socklen_t length) {
  if (IsClosed() || ::setsockopt(fd(), level, option, value, length) != 0) throw SocketError("setsockopt");
}

bool Socket::ConnectTo(const std::string& hostText, uint16_t portNumber) {
  in_addr address{};
  std::string why;
  if (!ResolveIpv4(hostText, &address, &why)) throw SocketError(why);
  if (datagram != 0) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    // Port 65535 wraps to 0 here, which lets the system choose the local port.
    local.sin_port = htons(static_cast<uint16_t>(portNumber + 1));
    (void)::bind(fd(), reinterpret_cast<const sockaddr*>(&local), sizeof local);
  }
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_addr = address;
  remote.sin_port = htons(portNumber);
  serverAddress = remote;
  // Tested after the name lookup, which can take long enough for another thread to close the
  // socket meanwhile.
  if (IsClosed()) throw SocketError(ErrorText(EBADF));
  if (::connect(fd(), reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0) {
    connecting_ = false;
    return true;
  }
  // EINPROGRESS needs a non-blocking socket. The constructor does not set that mode, so the caller
  // does it beforehand, for example through IoControl with FIONBIO; otherwise connect waits for
  // the result.
  if (errno != EINPROGRESS) throw SocketError(ErrorText(errno));
  connecting_ = true;
  return false;
}

void Socket::FinishConnect() {
  int error = 0;
  socklen_t length = sizeof error;
  // A failed connect also makes the socket writable, so only SO_ERROR tells the two outcomes
  // apart.
  if (::getsockopt(fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  // Cleared before the throw so that later waits stop asking for writability on account of the
  // connect.
  connecting_ = false;
  if (error != 0) throw SocketError(ErrorText(error));
}

std::vector<uint8_t> Socket::ReceiveAvailable() {
  std::vector<uint8_t> out;
  uint8_t chunk[1024];
  while (out.size() < kMaxReceivePerCall) {
    int waiting = 0;
    if (::ioctl(fd(), FIONREAD, &waiting) != 0 || waiting <= 0) break;
    // The third bound trims the last read so the result never passes kMaxReceivePerCall.
    const size_t want = std::min<size_t>({static_cast<size_t>(waiting), sizeof chunk, kMaxReceivePerCall - out.size()});
    const ssize_t n = ::recv(fd(), chunk, want, MSG_DONTWAIT);
    if (n < 1) break;
    out.insert(out.end(), chunk, chunk + n);
  }
  return out;
}

std::vector<uint8_t> Socket::ReceiveDatagrams() {
  std::vector<uint8_t> out;
  while (out.size() < kMaxReceivePerCall) {
    int waiting = 0;
    if (::ioctl(fd(), FIONREAD, &waiting) != 0 || waiting <= 0 || waiting > 65535) break;
    // For UDP, FIONREAD gives the size of the next datagram, so the buffer takes it uncut. The
    // limit is tested before each datagram, so the result can exceed kMaxReceivePerCall by part of
    // the last one.
    std::vector<uint8_t> datagramBytes(static_cast<size_t>(waiting));
    const ssize_t n = ::recv(fd(), datagramBytes.data(), datagramBytes.size(), MSG_DONTWAIT);
    if (n < 1) break;
    out.insert(out.end(), datagramBytes.begin(), datagramBytes.begin() + n);
  }
  return out;
}

bool Socket::QueueSend(const uint8_t* data, size_t length) {
  // Copies have neither buffer nor lock, so this test must come before sendLock_ is dereferenced.
  if (!sendBuffer_) return false;
  platform::CriticalSectionLock lock(*sendLock_);
  // Keeps pending_ below kSendBufferSize, so the subtraction cannot wrap. An empty buffer takes at
  // most 4,999,999 bytes.
  if (length >= kSendBufferSize - pending_) return false;
  std::memcpy(sendBuffer_.get() + pending_, data, length);
  pending_ += length;
  return true;
}

void Socket::FlushSend(const std::function<void(const uint8_t*, size_t)>& beforeSend) {
  if (!sendBuffer_) return;
  platform::CriticalSectionLock lock(*sendLock_);
  if (pending_ == 0) return;
  // Runs with the send lock held. Bytes the system refused earlier are still pending and are shown
  // again.
  if (beforeSend) beforeSend(sendBuffer_.get(), pending_);
  size_t sent = 0;
  if (datagram != 0) {
    while (sent < pending_) {
      // Datagrams are cut by size, not by the blocks that were queued: 3,000 pending bytes leave
      // as 1,472, 1,472 and 56.
      const size_t size = std::min(kMaxDatagram, pending_ - sent);
      const ssize_t n = SendNoSignal(fd(), sendBuffer_.get() + sent, size);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
  } else {
    const ssize_t n = SendNoSignal(fd(), sendBuffer_.get(), pending_);
    if (n > 0) sent = static_cast<size_t>(n);
  }
  if (sent == 0) return;
  // The ranges can overlap after a partial send, which memcpy does not allow.
  std::memmove(sendBuffer_.get(), sendBuffer_.get() + sent, pending_ - sent);
  pending_ -= sent;
}

size_t Socket::Pending() {
  if (!sendBuffer_) return 0;
  platform::CriticalSectionLock lock(*sendLock_);
  return pending_;
}

int Socket::AvailableBytes() {
  int waiting = 0;
  if (::ioctl(fd(), FIONREAD, &waiting) != 0) return 0;
  return waiting;
}

std::vector<uint8_t> Socket::ReceiveUpTo(size_t chunkSize) {
  std::vector<uint8_t> out;
  if (chunkSize == 0) return out;
  std::vector<uint8_t> chunk(chunkSize);
  while (out.size() < kMaxReceivePerCall) {
    const int waiting = AvailableBytes();
    if (waiting <= 0) break;
    // Reads are not trimmed to the limit, so the result may pass kMaxReceivePerCall by up to
    // chunkSize - 1 bytes.
    const ssize_t n = ::recv(fd(), chunk.data(), std::min(chunkSize, static_cast<size_t>(waiting)), MSG_DONTWAIT);
    if (n < 1) break;
    out.insert(out.end(), chunk.begin(), chunk.begin() + n);
  }
  return out;
}

std::vector<uint8_t> Socket::ReceiveFrom(sockaddr_in* sender) {
  std::vector<uint8_t> out;
  while (out.size() < kMaxReceivePerCall) {
    const int waiting = AvailableBytes();
    if (waiting <= 0 || waiting > 65535) break;
    std::vector<uint8_t> datagramBytes(static_cast<size_t>(waiting));
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n = ::recvfrom(fd(), datagramBytes.data(), datagramBytes.size(), MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 1) break;
    // After several datagrams this holds the sender of the last one; with none it is left
    // unchanged.
    if (sender != nullptr) *sender = from;
    out.insert(out.end(), datagramBytes.begin(), datagramBytes.begin() + n);
  }
  return out;
}

std::string Socket::ReadTextLine() {
  std::string line;
  for (;;) {
    char c = 0;
    // Reading single bytes leaves everything after the newline for the next call. An error drops
    // the part already read, while the end of the stream returns it without a newline.
    const ssize_t n = ::recv(fd(), &c, 1, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::string();
    }
    if (n == 0) return line;
    line.push_back(c);
    if (c == '\n') return line;
  }
}

bool Socket::WriteLine(const std::string& text) { return WriteText(text + "\n"); }

bool Socket::WriteText(const std::string& text) {
  return WriteRaw(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Bypasses the send buffer, so these bytes can overtake queued ones. After false, part of the data
// may already have been sent.
bool Socket::WriteRaw(const uint8_t* data, size_t length) {
  for (;;) {
    const ssize_t n = ::send(fd(), data, length, MSG_NOSIGNAL);
    if (n >= 0) return static_cast<size_t>(n) == length;
    if (errno != EINTR) return false;
  }
}

bool Socket::WriteTo(const uint8_t* data, size_t length) {
  const ssize_t n = ::sendto(fd(), data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&serverAddress),
                             sizeof serverAddress);
  return n >= 0 && static_cast<size_t>(n) == length;
}

// ---------------------------------------------------------------------------

SocketServer::SocketServer(uint16_t portNumber, int backlog, int nonBlocking, uint32_t bindAddress) : Socket(0) {
  if (nonBlocking == 1) {
    int on = 1;
    ::ioctl(fd(), FIONBIO, &on);
  }
  // Has to be set before bind to take effect; it allows binding while old connections on the port
  // are in TIME_WAIT.
  int reuse = 1;
  ::setsockopt(fd(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = bindAddress;
  local.sin_port = htons(portNumber);
  if (::bind(fd(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 || ::listen(fd(), backlog) != 0) {
    Close();
    throw SocketError("INVALID_SOCKET");
  }
  // Read back from the system because portNumber may be 0.
  port = LocalPort();
}

uint16_t SocketServer::LocalPort() const {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(fd(), reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return ntohs(local.sin_port);
}

std::unique_ptr<Socket> SocketServer::AcceptClient() {
  for (;;) {
    // On Linux the accepted socket does not inherit the listener's non-blocking mode.
    const int fd = ::accept4(this->fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return std::make_unique<Socket>(Socket::Adopt{}, fd);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return nullptr;
    throw SocketError("Invalid Socket");
  }
}

// ---------------------------------------------------------------------------

short SocketWait::Events(const Socket& socket) const {
  for (int i = 0; i < count_; ++i) {
    // Matching by descriptor means a copy of a waited socket gets the same answer; a socket not in
    // the last wait gets 0.
    if (fds_[i].fd == socket.fd()) return fds_[i].revents;
  }
  return 0;
}

void SocketWait::Wait(Socket& socket, Socket* second, bool timed) {
  count_ = 0;
  // An idle socket is nearly always writable, so asking for POLLOUT without need would end every
  // wait at once.
  fds_[count_++] = pollfd{socket.fd(), static_cast<short>(POLLIN | ((socket.Pending() != 0 || socket.Connecting()) ? POLLOUT : 0)), 0};
  if (second != nullptr) fds_[count_++] = pollfd{second->fd(), POLLIN, 0};
  const timespec limit{0, 100'000};
  // ppoll is used because poll counts its timeout in whole milliseconds.
  const int rc = ::ppoll(fds_, static_cast<nfds_t>(count_), timed ? &limit : nullptr, nullptr);
  if (rc < 0) {
    // An interrupted wait returns normally, and the cleared results make it look as if nothing was
    // ready.
    for (int i = 0; i < count_; ++i) fds_[i].revents = 0;
    if (errno != EINTR) throw SocketError("Error in select");
  }
}

// Hang-ups and errors count as readable so that the caller goes on to read and notices them.
bool SocketWait::CanRead(const Socket& socket) const { return (Events(socket) & (POLLIN | POLLHUP | POLLERR)) != 0; }

// POLLERR counts as writable so that a failed connect reaches FinishConnect.
bool SocketWait::CanWrite(const Socket& socket) const { return (Events(socket) & (POLLOUT | POLLERR)) != 0; }

}  // namespace ipclient
