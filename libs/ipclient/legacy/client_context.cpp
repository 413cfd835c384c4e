/*
 * Carries framed messages over one TCP connection while the caller polls for results. Connect
 * closes what went before and starts a thread that connects, starts the send thread and then
 * becomes the receive loop; a keep-alive thread runs beside it. Outgoing data is scrambled, framed
 * and queued under the main lock, and the send thread drains the queue. Incoming bytes pass
 * through the frame reader into a message queue, with an event for each message. Closing the
 * shared socket handle is how one thread ends another's blocking call, and the joins follow with
 * the main lock released.
 */
#include "libs/ipclient/legacy/client_context.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <random>
#include <system_error>

#include "libs/ipclient/common/client_api.h"
#include "libs/ipclient/common/wire_format.h"
#include "libs/ipclient/legacy/client_settings.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/random.h"

namespace fr_client {

namespace {

// Multiplies in 64 bits and clamps, so a large value saturates instead of overflowing: 3,000,000
// seconds would be 3,000,000,000 ms and becomes 2,147,483,647.
int32_t Millis(int seconds) {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{seconds} * 1000, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Milliseconds from since to now on the wrapping 32-bit tick.
int64_t Since(uint32_t since, uint32_t now) { return static_cast<int64_t>(static_cast<uint32_t>(now - since)); }

ipclient::ScramblePrefix RandomPrefix() {
  ipclient::ScramblePrefix prefix{};
  if (!platform::RandomBytes(prefix.data(), prefix.size())) {
    // The server reads the prefix back from the wire, so any source serves.
    static std::minstd_rand fallback(GetTickCount());
    for (auto& b : prefix) b = static_cast<uint8_t>(fallback());
  }
  return prefix;
}

std::vector<uint8_t> ToVector(const uint8_t* bytes, size_t length) { return std::vector<uint8_t>(bytes, bytes + length); }

}  // namespace

ClientContext::ClientContext(HWND window) : window_(window), lastTraffic_(GetTickCount()) {}

ClientContext::~ClientContext() { Close(); }

// ---------------------------------------------------------------------------
// Events, frames and the send queue

void ClientContext::QueueEvent(int32_t code, int32_t value1) {
  {
    std::lock_guard<std::mutex> hold(eventLock_);
    events_.push_back(Event{code, value1, 0});
  }
  PostMessage(window_, WM_TIMER, 0, 0);
}

void ClientContext::QueueFrameLocked(std::vector<uint8_t> frame) {
  if (!SocketOpenLocked()) return;
  queuedBytes_ += frame.size();
  sendQueue_.push_back(SendBlock{std::move(frame), 0});
  sendEvent_.Set();
}

// Sends both values, whichever one changed. Without an open socket the frame is dropped, which is
// why ConnectThread queues it again once connected.
void ClientContext::QueueKeepAliveConfigLocked() {
  const auto frame = ipclient::ControlFrame(ipclient::KeepAliveConfigCode(keepAliveTimeoutMs_, keepAliveIntervalMs_));
  QueueFrameLocked(ToVector(frame.data(), frame.size()));
}

// ---------------------------------------------------------------------------
// Exported operations

void ClientContext::Connect(const char* host, int port) {
  // An earlier connection, or what is left of it, ends first.
  Close();
  {
    // Close has just set the flag; while it stays set, neither the keep-alive nor the send thread
    // would start.
    std::lock_guard<std::mutex> hold(threadsLock_);
    cancelled_ = false;
  }
  platform::CriticalSectionLock lock(mainLock_);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    const int error = errno;
    state_ = kStateFailed;
    lastError_ = error;
    QueueEvent(ipclient::kEventError, error);
    return;
  }
  socket_ = std::make_shared<ipclient::SocketHandle>(fd);
  host_ = host != nullptr ? host : "";
  port_ = static_cast<uint16_t>(port);
  state_ = kStateConnecting;
  // Scrambling is on for every new connection, before a byte can arrive.
  key_ = ReadScrambleKey();
  keyLength_ = ipclient::kScrambleKeySize;
  // Set before the thread starts, since that thread clears it at its end and KeepAliveThread
  // leaves as soon as it reads false.
  connectAlive_ = true;
  std::lock_guard<std::mutex> hold(threadsLock_);
  try {
    connectThread_ = std::thread(&ClientContext::ConnectThread, this, socket_);
  } catch (const std::system_error& e) {
    connectAlive_ = false;
    socket_->Close();
    state_ = kStateFailed;
    lastError_ = e.code().value();
    QueueEvent(ipclient::kEventError, lastError_);
  }
}

// Returns 0 only for bad arguments. A 1 does not mean that the frame was queued, as SendData drops
// it without an open socket. SendData takes the main lock again, so that lock must be re-entrant.
int ClientContext::SendRegistration(const char* deviceType, const void* identity, int identityLength) {
  if (identityLength < 0 || (identity == nullptr && identityLength > 0)) return 0;
  platform::CriticalSectionLock lock(mainLock_);
  const std::vector<uint8_t> message = ipclient::RegistrationMessage(
      deviceType, static_cast<const uint8_t*>(identity), static_cast<size_t>(identityLength));
  SendData(message.data(), static_cast<int>(message.size()));
  return 1;
}

void ClientContext::SendData(const void* data, int length) try {
  if (length < 1 || data == nullptr) return;
  platform::CriticalSectionLock lock(mainLock_);
  // Read once, because the receive thread can clear keyLength_ without the main lock; the frame's
  // size and its content must follow the same answer.
  const bool scrambling = keyLength_ > 0;
  const size_t payload = static_cast<size_t>(length) + (scrambling ? ipclient::kScramblePrefixSize : 0);
  // The server skips a longer frame, and what follows it would then be garbage.
  if (payload > ipclient::kLegacyMaxPayload) return;
  std::vector<uint8_t> frame(ipclient::kFrameHeaderSize + payload);
  uint8_t* out = frame.data() + ipclient::kFrameHeaderSize;
  if (scrambling) {
    ipclient::Scramble(key_, RandomPrefix(), static_cast<const uint8_t*>(data), static_cast<size_t>(length), out);
  } else {
    std::memcpy(out, data, static_cast<size_t>(length));
  }
  ipclient::WriteFrameHeader(frame.data(), static_cast<uint32_t>(payload));
  QueueFrameLocked(std::move(frame));
} catch (const std::bad_alloc&) {
  // No memory for the frame: it is dropped, as a frame queued without a socket.
}

void ClientContext::GetEvent(int* code, int* value1, int* value2) {
  platform::CriticalSectionLock lock(mainLock_);
  std::lock_guard<std::mutex> hold(eventLock_);
  // With no event waiting only code is written; value1 and value2 keep what the caller had in
  // them.
  if (events_.empty()) {
    if (code != nullptr) *code = ipclient::kEventNone;
    return;
  }
  const Event e = events_.front();
  events_.pop_front();
  if (code != nullptr) *code = e.code;
  if (value1 != nullptr) *value1 = e.value1;
  if (value2 != nullptr) *value2 = e.value2;
}

int ClientContext::GetDataSize() {
  platform::CriticalSectionLock lock(mainLock_);
  platform::CriticalSectionLock receive(receiveLock_);
  // While scrambling is on, this length includes the prefix: it is the buffer size GetData asks
  // for, not the size of the plain data.
  return messages_.empty() ? 0 : static_cast<int>(messages_.front().length);
}

// Returns the byte count, 0 when there is nothing to deliver, or -1 when a message waits but the
// buffer is null or too small. The fragments are joined in the caller's buffer and unscrambled
// there.
int ClientContext::GetData(void* buffer, int size) {
  platform::CriticalSectionLock lock(mainLock_);
  platform::CriticalSectionLock receive(receiveLock_);
  if (messages_.empty()) return 0;
  const uint32_t length = messages_.front().length;
  // Too small a buffer keeps the message for a call with a larger one.
  if (buffer == nullptr || size < 0 || static_cast<uint32_t>(size) < length) return -1;
  auto* out = static_cast<uint8_t*>(buffer);
  size_t at = 0;
  for (const ipclient::Fragment& f : messages_.front().fragments) {
    std::memcpy(out + at, f.data(), f.size());
    at += f.size();
  }
  messages_.pop_front();
  if (keyLength_ == 0) return static_cast<int>(length);
  // While scrambling is on, a message shorter than its prefix cannot be
  // unscrambled: it is dropped.
  if (length < ipclient::kScramblePrefixSize) return 0;
  return static_cast<int>(ipclient::UnscrambleInPlace(key_, out, length));
}

void ClientContext::SetConnTimeout(int seconds) {
  platform::CriticalSectionLock lock(mainLock_);
  connectTimeoutMs_ = Millis(seconds);
}

void ClientContext::SetKeepAliveTimeout(int seconds) {
  platform::CriticalSectionLock lock(mainLock_);
  keepAliveTimeoutMs_ = Millis(seconds);
  QueueKeepAliveConfigLocked();
}

void ClientContext::SetKeepAliveFreq(int seconds) {
  platform::CriticalSectionLock lock(mainLock_);
  // At zero or less, KeepAliveThread sends no keep-alive frames and applies no keep-alive
  // time-out.
  keepAliveIntervalMs_ = Millis(seconds);
  QueueKeepAliveConfigLocked();
}

void ClientContext::SetTypeOfService(int value) {
  platform::CriticalSectionLock lock(mainLock_);
  const int tos = value & 0xFF;
  if (SocketOpenLocked()) (void)::setsockopt(socket_->fd(), IPPROTO_IP, IP_TOS, &tos, sizeof tos);
  const auto frame = ipclient::TypeOfServiceFrame(static_cast<uint8_t>(tos));
  QueueFrameLocked(ToVector(frame.data(), frame.size()));
}

// Joins the connect thread first, since it starts the other two. Must not run on one of the
// client's own threads, which would then join itself, nor with the main lock held, which those
// threads need to finish.
void ClientContext::Close() {
  {
    std::lock_guard<std::mutex> hold(threadsLock_);
    cancelled_ = true;
  }
  {
    platform::CriticalSectionLock lock(mainLock_);
    if (socket_) socket_->Close();
    keepAliveRun_ = false;
    keepAliveWake_.Set();
  }
  // The closed socket wakes the connect thread in its connect, proxy exchange
  // or receive; once it has ended no other thread can start.
  JoinConnectThread();
  StopKeepAlive();
  running_ = 0;
  state_ = kStateIdle;
  StopSendThread();
}

// ---------------------------------------------------------------------------
// Threads

void ClientContext::JoinConnectThread() {
  // The handle is moved out under the lock and joined outside it, because the connect thread takes
  // threadsLock_ itself to start and stop the others.
  std::thread t;
  {
    std::lock_guard<std::mutex> hold(threadsLock_);
    t = std::move(connectThread_);
  }
  if (t.joinable()) t.join();
}

void ClientContext::StartKeepAlive() {
  StopKeepAlive();
  std::lock_guard<std::mutex> hold(threadsLock_);
  if (cancelled_) return;
  // StopKeepAlive has just set this event; left set, it would cut the first one-second wait short.
  keepAliveWake_.Reset();
  keepAliveRun_ = true;
  try {
    keepAliveThread_ = std::thread(&ClientContext::KeepAliveThread, this);
  } catch (const std::system_error&) {
    keepAliveRun_ = false;  // no connect time-out and no keep-alive for this connection
  }
}

void ClientContext::StopKeepAlive() {
  std::thread t;
  {
    std::lock_guard<std::mutex> hold(threadsLock_);
    keepAliveRun_ = false;
    keepAliveWake_.Set();
    t = std::move(keepAliveThread_);
  }
  if (t.joinable()) t.join();
}

// The send thread looks at running_ between waits, so this join can last about a second while it
// sits in poll. The main lock must be free, because the thread needs it to finish a pass.
void ClientContext::StopSendThread() {
  running_ = 0;
  sendEvent_.Set();
  std::thread t;
  {
    std::lock_guard<std::mutex> hold(threadsLock_);
    t = std::move(sendThread_);
  }
  if (t.joinable()) t.join();
  platform::CriticalSectionLock lock(mainLock_);
  // Cleared only after the join. The rest of a half-sent block would break the framing of the next
  // connection.
  sendQueue_.clear();
  staging_.clear();
  queuedBytes_ = 0;
}

// connectThread: connects (through the proxy when proxy.ini names one), then
// serves the connection as the receive loop until it ends.
void ClientContext::ConnectThread(std::shared_ptr<ipclient::SocketHandle> socket) {
  const ProxySettings proxy = ReadProxySettings();
  std::string host;
  uint16_t port = 0;
  {
    platform::CriticalSectionLock lock(mainLock_);
    host = host_;
    port = port_;
    // Time spent on name resolution counts towards the connect time-out: with a limit of 5
    // seconds, a lookup of 3 leaves about 2 for the connect and the proxy exchange.
    connectStart_ = GetTickCount();
  }
  // Name resolution runs without the main lock: it may take long, and the
  // caller's calls must not wait for it.
  in_addr server{};
  // An unresolved name does not end the attempt here; INADDR_NONE stands in for it, so the failure
  // is left to the connect or the proxy's answer.
  if (!ipclient::ResolveIpv4(host, &server)) server.s_addr = htonl(INADDR_NONE);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr = server;
  target.sin_port = htons(port);
  const int fd = socket->fd();
  if (proxy.use) {
    in_addr proxyAddress{};
    if (!ipclient::ResolveIpv4(proxy.host, &proxyAddress)) proxyAddress.s_addr = htonl(INADDR_NONE);
    target.sin_addr = proxyAddress;
    target.sin_port = htons(proxy.port);
  } else {
    const int on = 1;
    const int sendBuffer = 16384;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
  }

  // Started before the blocking connect, since this thread enforces the time-out by closing the
  // socket.
  StartKeepAlive();
  int error = 0;
  bool ok = false;
  if (socket->IsClosed()) {
    error = ECONNABORTED;
  } else if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
    error = errno;
  } else if (socket->IsClosed()) {
    error = ECONNABORTED;  // closed while the connect went through
  } else {
    ok = true;
  }
  if (ok && proxy.use) ok = Socks4Handshake(fd, server, port, proxy.userId, &error);

  if (ok) {
    // Blocks queued before the connection are dropped.
    StopSendThread();
    {
      platform::CriticalSectionLock lock(mainLock_);
      state_ = kStateConnected;
      QueueEvent(ipclient::kEventConnected, 0);
      // Must be 1 before the send thread starts, which returns at once otherwise.
      running_ = 1;
      {
        std::lock_guard<std::mutex> hold(threadsLock_);
        try {
          if (!cancelled_) sendThread_ = std::thread(&ClientContext::SendThread, this, socket);
        } catch (const std::system_error&) {
          socket->Close();  // a connection that cannot send ends at once
        }
      }
      QueueKeepAliveConfigLocked();
    }
    ReceiveLoop(socket);
    StopKeepAlive();
    state_ = kStateIdle;
  } else {
    StopKeepAlive();
    socket->Close();
    {
      platform::CriticalSectionLock lock(mainLock_);
      state_ = kStateFailed;
      lastError_ = error;
    }
    QueueEvent(ipclient::kEventError, error);
  }
  connectAlive_ = false;
}

// The SOCKS4 connect request and its 8-byte reply. It runs without the main
// lock, so that Close and the connect time-out can end a proxy that never
// answers by closing the socket.
bool ClientContext::Socks4Handshake(int fd, const in_addr& server, uint16_t serverPort, const std::string& userId,
                                    int* error) {
  // Version 4, command 1 (connect), the port with its high byte first, the address, the user id
  // and a closing zero. Port 8080 is 0x1F90 and goes out as 0x1F, 0x90.
  std::vector<uint8_t> request = {4, 1, static_cast<uint8_t>(serverPort >> 8), static_cast<uint8_t>(serverPort & 0xFF)};
  const auto* address = reinterpret_cast<const uint8_t*>(&server.s_addr);
  request.insert(request.end(), address, address + 4);
  request.insert(request.end(), userId.begin(), userId.end());
  request.push_back(0);
  size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = n < 0 ? errno : 0;
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  uint8_t reply[8] = {};
  ssize_t n = 0;
  do {
    // MSG_WAITALL gathers a reply that arrives in pieces. Asking for exactly 8 bytes leaves
    // anything after them for ReceiveLoop.
    n = ::recv(fd, reply, sizeof reply, MSG_WAITALL);
  } while (n < 0 && errno == EINTR);
  // 90 is the SOCKS4 code for a granted request. A refusal or a short reply returns false with
  // error 0, as errno says nothing about it.
  if (n == static_cast<ssize_t>(sizeof reply) && reply[1] == 90) return true;
  *error = n < 0 ? errno : 0;
  return false;
}

void ClientContext::ReceiveLoop(const std::shared_ptr<ipclient::SocketHandle>& socket) {
  {
    platform::CriticalSectionLock receive(receiveLock_);
    running_ = 1;
    receiving_ = 1;
  }
  std::vector<uint8_t> buffer(kReadSize);
  // Both sinks run inside Feed with the receive lock held. They must not take the main lock,
  // because GetData takes the main lock first and the receive lock second.
  const ipclient::StrictFrameReader::ControlSink onControl = [this](uint8_t code) {
    if (code == ipclient::kControlScramblingOff) keyLength_ = 0;
  };
  const ipclient::StrictFrameReader::MessageSink onMessage = [this](ipclient::FragmentedMessage&& message) {
    const auto length = static_cast<int32_t>(message.length);
    // Stored before its event is queued, so a caller that sees the event finds the message.
    messages_.push_back(std::move(message));
    QueueEvent(ipclient::kEventMessage, length);
  };
  ssize_t n = 0;
  int error = 0;
  for (;;) {
    n = ::recv(socket->fd(), buffer.data(), buffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || receiving_ == 0) {
      error = n < 0 ? errno : 0;
      break;
    }
    platform::CriticalSectionLock receive(receiveLock_);
    lastTraffic_ = GetTickCount();
    if (reader_.Feed(buffer.data(), static_cast<size_t>(n), onControl, onMessage) ==
        ipclient::StrictFrameReader::Result::kFramingError) {
      // The loop is not left here: the next recv on the closed socket ends it.
      socket->Close();
      QueueEvent(ipclient::kEventFramingError, 1);
    }
  }
  {
    // Complete messages stay readable until the caller takes them or
    // destroys the client; only the frame being collected is dropped.
    platform::CriticalSectionLock receive(receiveLock_);
    socket->Close();
    reader_.Reset();
  }
  if (n < 0 && running_ == 1) {
    state_ = kStateFailed;
    QueueEvent(ipclient::kEventError, error);
    running_ = 0;
    receiving_ = 0;
  } else {
    running_ = 0;
    receiving_ = 0;
    state_ = kStateIdle;
    QueueEvent(ipclient::kEventError, ipclient::kErrorEndedNormally);
  }
}

// failed is set but never cleared here, so the caller starts it at false. A full socket buffer
// (EAGAIN) is no failure: sent stays 0 and the same bytes are tried again on a later pass.
bool ClientContext::SendCounted(int fd, const uint8_t* data, size_t length, size_t* sent, bool* failed) {
  const ssize_t n = ipclient::SendNoSignal(fd, data, length);
  *sent = 0;
  if (n > 0) {
    // Only what the system accepted counts as sent.
    *sent = static_cast<size_t>(n);
    queuedBytes_ -= *sent;
    lastTraffic_ = GetTickCount();
    return true;
  }
  if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) *failed = true;
  return false;
}

// Does at most one send of up to 1500 bytes per call, so the main lock is released between chunks.
// A lone block of 4000 bytes goes out as 1500, 1500 and 1000 if each send is accepted whole.
// Blocks of 100 and 200 are gathered: the first call stages 100, the second adds 200, finds the
// queue empty and sends 300 together.
bool ClientContext::ServeSendQueueLocked(int fd, bool* failed) {
  size_t sent = 0;
  if (staging_.empty()) {
    if (sendQueue_.empty()) return false;
    SendBlock& block = sendQueue_.front();
    const size_t remaining = block.data.size() - block.sent;
    if (remaining > kChunkSize) {
      SendCounted(fd, block.data.data() + block.sent, kChunkSize, &sent, failed);
      block.sent += sent;
    } else if (remaining < kChunkSize && sendQueue_.size() > 1) {
      // Nothing is sent here: marking the block as sent hands its bytes to staging_ and lets it be
      // popped below. queuedBytes_ keeps counting them until the socket accepts them.
      staging_.assign(block.data.begin() + static_cast<std::ptrdiff_t>(block.sent), block.data.end());
      block.sent = block.data.size();
    } else {
      SendCounted(fd, block.data.data() + block.sent, remaining, &sent, failed);
      block.sent += sent;
    }
    if (block.sent == block.data.size()) sendQueue_.pop_front();
  } else {
    if (!sendQueue_.empty()) {
      SendBlock& block = sendQueue_.front();
      // staging_ never exceeds kChunkSize, so the subtraction cannot wrap. With 1400 bytes staged
      // and a block of 300, 100 are taken and 200 wait for the next chunk.
      const size_t take = std::min(kChunkSize - staging_.size(), block.data.size() - block.sent);
      const auto from = block.data.begin() + static_cast<std::ptrdiff_t>(block.sent);
      staging_.insert(staging_.end(), from, from + static_cast<std::ptrdiff_t>(take));
      block.sent += take;
      if (block.sent == block.data.size()) sendQueue_.pop_front();
    }
    // Small blocks gather into one chunk while more blocks follow.
    if (staging_.size() >= kChunkSize || sendQueue_.empty()) {
      SendCounted(fd, staging_.data(), staging_.size(), &sent, failed);
      // Bytes not accepted stay at the front, ahead of what is appended later, which keeps the
      // stream in order.
      staging_.erase(staging_.begin(), staging_.begin() + static_cast<std::ptrdiff_t>(sent));
    }
  }
  return !staging_.empty() || !sendQueue_.empty();
}

// sendThread: drains the send queue while the connection is up.
void ClientContext::SendThread(std::shared_ptr<ipclient::SocketHandle> socket) {
  for (;;) {
    if (running_ != 1) return;
    sendEvent_.Wait();
    for (;;) {
      if (running_ != 1) return;
      // Waits for room outside the main lock; the one-second limit lets a stop be noticed.
      pollfd writable{socket->fd(), POLLOUT, 0};
      if (::poll(&writable, 1, 1000) <= 0) continue;
      bool failed = false;
      bool more = false;
      {
        platform::CriticalSectionLock lock(mainLock_);
        more = ServeSendQueueLocked(socket->fd(), &failed);
      }
      if (!more) break;
      // A broken connection: wait for the stop instead of spinning.
      if (failed) sendEvent_.Wait(1000);
    }
  }
}

// keepAliveThread: the connect time-out while connecting, then the keep-alive
// frames and their time-out while connected; one pass a second.
void ClientContext::KeepAliveThread() {
  // Phase 1 waits until the next keep-alive is due, phase 2 for traffic after one was queued. With
  // lastSent at 0 the elapsed time is the whole tick count, so the first frame normally goes out
  // on the first connected pass.
  uint32_t lastSent = 0;
  int phase = 1;
  for (;;) {
    bool end = false;
    {
      platform::CriticalSectionLock lock(mainLock_);
      if (!connectAlive_ || !keepAliveRun_) break;
      const uint32_t now = GetTickCount();
      if (state_ == kStateConnecting) {
        phase = 1;
        lastSent = 0;
        if (connectTimeoutMs_ > 0 && Since(connectStart_, now) > connectTimeoutMs_) {
          connectStart_ = now;
          if (socket_) socket_->Close();
          state_ = kStateFailed;
          lastError_ = ipclient::kErrorConnectTimeout;
          QueueEvent(ipclient::kEventError, ipclient::kErrorConnectTimeout);
          end = true;
        }
      } else if (state_ == kStateConnected && keepAliveIntervalMs_ > 0) {
        if (phase == 2) {
          // Bytes sent or received since the keep-alive have moved lastTraffic_, so the wait is
          // over. lastSent stays, and the next frame falls due one interval after the last one.
          if (lastTraffic_ != lastSent) {
            phase = 1;
          } else if (Since(lastSent, now) > keepAliveTimeoutMs_) {
            QueueEvent(ipclient::kEventKeepAliveTimeout, static_cast<int32_t>(Since(lastSent, now)));
            if (socket_) socket_->Close();
            end = true;
          }
        }
        if (!end && phase == 1 && Since(lastSent, now) > keepAliveIntervalMs_) {
          // One tick back, so that traffic in this very millisecond still differs from the mark:
          // at 5000 both values become 4999, and bytes that move at 5000 count as new.
          lastSent = now - 1;
          lastTraffic_ = lastSent;
          const auto frame = ipclient::ControlFrame(ipclient::kControlKeepAlive);
          QueueFrameLocked(ToVector(frame.data(), frame.size()));
          phase = 2;
        }
      }
    }
    if (end) break;
    // Waits with the main lock released; StopKeepAlive and Close cut the wait short by setting the
    // event.
    keepAliveWake_.Wait(1000);
  }
  keepAliveRun_ = false;
}

}  // namespace fr_client
