/*
 * Plays a message server over TCP or UDP for client tests and offers helpers that build and read
 * the same byte formats. One thread runs Run, which polls the wake pipe, the listening socket and
 * the TCP client, and passes what arrives to OnBytes to be cut into frames. Test threads send,
 * change settings and wait through the public methods; mutex_ guards the shared state and changed_
 * announces each round. A second type, StalledListener, needs no thread, for it is a listener that
 * never accepts. Lengths in both the frames and the key and value messages are four bytes, lowest
 * first.
 */
#include "tests/support/message_server_fixture.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libs/ipclient/common/scrambling.h"

namespace testing_support {

namespace {

uint32_t Le32(const uint8_t* p) {
  // Each byte is widened before the shift, since a byte of 0x80 or more shifted by 24 would not
  // fit a signed int.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

bool IsKeepAlive(const Bytes& payload) { return payload.size() == 1 && payload[0] == 0x01; }

// A UDP port P whose neighbour P + 1 is free as well, for the client binds
// its own socket to the server's port plus one.
int BindUdpWithFreeNeighbour(uint16_t* port) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    const int fd = BindLoopback(SOCK_DGRAM, 0, 0, 0, port);
    // Port 65535 has no neighbour: adding one and narrowing to 16 bits gives 0, which would ask
    // for any free port and make the probe succeed wrongly.
    if (fd < 0 || *port == 65535) {
      if (fd >= 0) ::close(fd);
      continue;
    }
    uint16_t neighbour = 0;
    const int probe = BindLoopback(SOCK_DGRAM, static_cast<uint16_t>(*port + 1), 0, 0, &neighbour);
    if (probe >= 0) {
      ::close(probe);
      // The probe is closed again, so the neighbour is free for the client, while the caller
      // receives the socket still bound to the lower port.
      return fd;
    }
    ::close(fd);
  }
  std::fprintf(stderr, "no UDP port with a free neighbour\n");
  std::abort();
}

void PutLength(Bytes& out, size_t n) {
  // Writes the lowest byte first and keeps 32 bits of the size: 300 becomes 2C 01 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
}

}  // namespace

std::string ProcessLoopbackAddress() {
  const auto pid = static_cast<uint32_t>(::getpid());
  return "127." + std::to_string(1 + ((pid >> 14) & 0x7F)) + "." + std::to_string((pid >> 6) & 0xFF) + "." +
         std::to_string(2 + (pid & 0x3F));
}

// The layout is the number of pairs, then for each pair the key length, key, value length and
// value. Order and duplicate keys are kept as given.
Bytes IpLinkMessageBytes(const std::vector<std::pair<std::string, Bytes>>& pairs) {
  Bytes out;
  PutLength(out, pairs.size());
  for (const auto& [key, value] : pairs) {
    PutLength(out, key.size());
    out.insert(out.end(), key.begin(), key.end());
    PutLength(out, value.size());
    out.insert(out.end(), value.begin(), value.end());
  }
  return out;
}

Bytes TextBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes UnscrambledPayload(const Bytes& payload) {
  static constexpr char kDefaultKey[] = "Fr7qLx2mVb9KcW4z";
  ipclient::ScrambleKey key{};
  std::memcpy(key.data(), kDefaultKey, key.size());
  Bytes plain = payload;
  // Works on a copy, so the recorded frame stays as received; the result of the call becomes the
  // new length.
  plain.resize(ipclient::UnscrambleInPlace(key, plain.data(), plain.size()));
  return plain;
}

Bytes FrameBytes(const Bytes& payload) {
  // A header of six bytes: a 7E mark, the payload length, and a second 7E. A payload of three
  // bytes is preceded by 7E 03 00 00 00 7E.
  Bytes out = {0x7E, 0, 0, 0, 0, 0x7E};
  const auto n = static_cast<uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) out[1 + i] = static_cast<uint8_t>(n >> (8 * i));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

MessageServerFixture::MessageServerFixture() : MessageServerFixture(Options{}) {}

MessageServerFixture::MessageServerFixture(Options options) : options_(options) {
  const bool udp = options_.transport == Transport::kUdp;
  // An explicit address takes precedence for both transports. receiveBuffer reaches the socket in
  // the last branch alone, and the free neighbour is looked for in the middle one alone.
  if (!options_.bindAddress.empty()) {
    listenFd_ = ListenAt(options_.bindAddress, options_.bindPort, 8, &port_, udp ? SOCK_DGRAM : SOCK_STREAM);
  } else if (udp) {
    listenFd_ = BindUdpWithFreeNeighbour(&port_);
  } else {
    listenFd_ = BindLoopback(SOCK_STREAM, 0, 8, options_.receiveBuffer, &port_);
  }
  if (listenFd_ < 0) {
    std::perror("message server fixture");
    std::abort();
  }
  // The thread starts when listenFd_ and port_ have their final values, because Run reads the
  // listener in its first round.
  thread_ = std::thread([this] { Run(); });
}

MessageServerFixture::~MessageServerFixture() {
  {
    // The lock ends before the join, as Run must take it to see stop_; the sockets are closed when
    // the thread is gone.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.Wake();
  thread_.join();
  CloseSocket(clientFd_);
  CloseSocket(listenFd_);
}

template <class Pred>
bool MessageServerFixture::WaitLocked(int timeoutMs, Pred pred) {
  // The predicate runs with mutex_ held, so it may read the shared fields directly but must not
  // call a public method that locks again. A condition that already holds returns without waiting.
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), pred);
}

bool MessageServerFixture::WaitForConnections(int count, int timeoutMs) {
  return WaitLocked(timeoutMs, [&] { return connections_ >= count; });
}

bool MessageServerFixture::WaitForDisconnect(int timeoutMs) {
  return WaitLocked(timeoutMs, [&] { return clientGone_; });
}

bool MessageServerFixture::WaitForBytes(size_t count, int timeoutMs) {
  // received_ grows only while keepPayloads is set; without it, a wait for one byte or more runs
  // into its time limit.
  return WaitLocked(timeoutMs, [&] { return received_.size() >= count; });
}

bool MessageServerFixture::WaitForFrames(size_t count, const std::function<bool(const Bytes&)>& match, int timeoutMs) {
  return WaitLocked(timeoutMs, [&] {
    // Without a match the plain counter decides, which also works when payloads are not kept. With
    // one, the stored frames are examined, so keepPayloads must be set.
    if (!match) return frameCount_ >= count;
    size_t n = 0;
    for (const Bytes& f : frames_) n += (!match || match(f)) ? 1 : 0;
    return n >= count;
  });
}

size_t MessageServerFixture::FrameCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return frameCount_;
}

Bytes MessageServerFixture::ReceivedBytes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

std::vector<Bytes> MessageServerFixture::Frames() {
  std::lock_guard<std::mutex> lock(mutex_);
  return frames_;
}

size_t MessageServerFixture::CountFrames(const std::function<bool(const Bytes&)>& match) {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const Bytes& f : frames_) n += match(f) ? 1 : 0;
  return n;
}

sockaddr_in MessageServerFixture::ClientAddress() {
  std::lock_guard<std::mutex> lock(mutex_);
  return client_;
}

void MessageServerFixture::SetReading(bool reading) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // While reading is off, Run leaves the TCP client out of its poll, so unread bytes pile up in
    // the system's buffers until the client's sends stall. UDP arrives on the listener and is not
    // held back. The wake makes a blocked poll take up the new setting.
    reading_ = reading;
  }
  wake_.Wake();
}

void MessageServerFixture::SetAnswerKeepAlives(bool answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  options_.answerKeepAlives = answer;
}

// The caller holds mutex_. OnBytes uses this instead of SendRaw, which would lock the same mutex a
// second time.
bool MessageServerFixture::SendLocked(const uint8_t* data, size_t length) {
  if (options_.transport == Transport::kUdp) {
    // No datagram has come in yet, so there is no address to send to.
    if (client_.sin_port == 0) return false;
    return ::sendto(listenFd_, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&client_),
                    sizeof client_) == static_cast<ssize_t>(length);
  }
  return clientFd_ >= 0 && SendAll(clientFd_, data, length);
}

bool MessageServerFixture::SendFrame(const Bytes& payload) { return SendRaw(FrameBytes(payload)); }

bool MessageServerFixture::SendRaw(const Bytes& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  return SendLocked(bytes.data(), bytes.size());
}

void MessageServerFixture::DropConnection(bool reset) {
  std::lock_guard<std::mutex> lock(mutex_);
  // UDP has no connection to close, so the server socket itself goes. listenFd_ becomes -1, and
  // later sends and polls find no socket.
  if (options_.transport == Transport::kUdp) CloseSocket(listenFd_);
  CloseSocket(clientFd_, reset);
  wake_.Wake();
}

// The caller holds mutex_. A frame may arrive in pieces or several at once, so bytes collect in
// unparsed_ and p marks how far they have been used. With 00 7E 01 00 00 00 7E 01, the first byte
// is skipped, the header is found at offset 1, and the payload is the single byte 01.
void MessageServerFixture::OnBytes(const uint8_t* data, size_t length) {
  if (options_.keepPayloads) received_.insert(received_.end(), data, data + length);
  unparsed_.insert(unparsed_.end(), data, data + length);
  size_t p = 0;
  while (unparsed_.size() - p >= 6) {
    const uint8_t* h = unparsed_.data() + p;
    if (h[0] != 0x7E || h[5] != 0x7E) {
      ++p;  // not a header: the server skips it
      continue;
    }
    const uint32_t n = Le32(h + 1);
    // The loop condition guarantees at least six bytes after p, so this subtraction cannot wrap.
    // An incomplete payload stays in the buffer, header included, and is parsed again when more
    // arrives.
    if (unparsed_.size() - p - 6 < n) break;
    Bytes payload(h + 6, h + 6 + n);
    p += 6 + n;
    if (options_.answerKeepAlives && IsKeepAlive(payload)) {
      const Bytes answer = FrameBytes({0x02});
      SendLocked(answer.data(), answer.size());
    }
    // Counted even when the payload is not stored, so FrameCount works without keepPayloads.
    ++frameCount_;
    if (options_.keepPayloads) frames_.push_back(std::move(payload));
  }
  // Removed once after the loop, because h points into this buffer while frames are being cut.
  unparsed_.erase(unparsed_.begin(), unparsed_.begin() + static_cast<std::ptrdiff_t>(p));
}

void MessageServerFixture::Run() {
  std::vector<uint8_t> buffer(65536);
  for (;;) {
    pollfd fds[3];
    nfds_t count = 0;
    int client = -1;
    int listener = -1;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
      // The client is polled only while reading is on and it has not hung up; a closed peer stays
      // readable and would keep the loop spinning.
      if (clientFd_ >= 0 && reading_ && !clientGone_) client = clientFd_;
      listener = listenFd_;  // -1 once a UDP drop closed it: poll skips it
    }
    fds[count++] = pollfd{wake_.readFd(), POLLIN, 0};
    fds[count++] = pollfd{listener, POLLIN, 0};
    if (client >= 0) fds[count++] = pollfd{client, POLLIN, 0};
    if (::poll(fds, count, -1) < 0) continue;
    if (fds[0].revents != 0) wake_.Drain();
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) return;
    // A drop may have closed the listener between the poll and the lock, in which case the result
    // no longer applies.
    if ((fds[1].revents & POLLIN) != 0 && listener == listenFd_) {
      if (options_.transport == Transport::kUdp) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(listenFd_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n >= 0) {
          // For UDP a change of sender counts as a connection. The first datagram differs from the
          // zeroed address and counts as one, further ones from the same port add nothing, and a
          // sender that returns after another counts again.
          if (from.sin_port != client_.sin_port || from.sin_addr.s_addr != client_.sin_addr.s_addr) ++connections_;
          client_ = from;
          OnBytes(buffer.data(), static_cast<size_t>(n));
        }
      } else {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const int accepted = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&from), &fromLength, SOCK_CLOEXEC);
        if (accepted >= 0) {
          // One client is served at a time, so a newcomer displaces the earlier connection.
          CloseSocket(clientFd_);
          clientFd_ = accepted;
          clientGone_ = false;
          client_ = from;
          // A frame cut off by the old connection must not be completed with bytes of the new one.
          unparsed_.clear();
          ++connections_;
        }
      }
    }
    // The descriptor polled is still the current connection only if no
    // accept or drop replaced it meanwhile.
    if (client >= 0 && client == clientFd_ && count == 3 && fds[2].revents != 0) {
      // Does not wait, since the lock is held here and a stale poll result on a reused descriptor
      // number would otherwise block every test thread.
      const ssize_t n = ::recv(clientFd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n > 0) {
        OnBytes(buffer.data(), static_cast<size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        // The descriptor stays open and is merely marked, which ends WaitForDisconnect; a later
        // accept, a drop or the destructor closes it.
        clientGone_ = true;
      }
    }
    changed_.notify_all();
  }
}

// ---------------------------------------------------------------------------

StalledListener::StalledListener() {
  listenFd_ = BindLoopback(SOCK_STREAM, 0, 0, 0, &port_);
  if (listenFd_ < 0) std::abort();
  // With a backlog of 0 one completed connection fills the queue; nobody
  // accepts it, so every later handshake is dropped.
  const sockaddr_in address = LoopbackAddress(port_);
  const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (filler < 0 || ::connect(filler, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    std::perror("stalled listener");
    std::abort();
  }
  // Kept open for the life of the object, so that its connection goes on occupying the queue.
  fillers_.push_back(filler);
}

StalledListener::~StalledListener() {
  for (int& fd : fillers_) CloseSocket(fd);
  CloseSocket(listenFd_);
}

namespace {

// Expects at to lie within the message, so the subtraction cannot wrap. It moves at past the four
// length bytes and succeeds only if that many bytes follow, so callers may then read length bytes
// from at.
bool TakeLength(const Bytes& message, size_t& at, uint32_t& length) {
  if (message.size() - at < 4) return false;
  length = 0;
  for (int i = 0; i < 4; ++i) length |= static_cast<uint32_t>(message[at + i]) << (8 * i);
  at += 4;
  return message.size() - at >= length;
}

}  // namespace

std::optional<Bytes> IpLinkMessageValue(const Bytes& message, std::string_view key) {
  if (message.size() < 4) return std::nullopt;
  const uint32_t pairs = static_cast<uint32_t>(message[0] | (message[1] << 8) | (message[2] << 16)) |
                         (static_cast<uint32_t>(message[3]) << 24);
  size_t at = 4;
  // The announced number of pairs may exceed what is there, since TakeLength ends the walk at the
  // first missing byte.
  for (uint32_t p = 0; p < pairs; ++p) {
    uint32_t keyLength = 0;
    if (!TakeLength(message, at, keyLength)) return std::nullopt;
    const std::string_view name(reinterpret_cast<const char*>(message.data() + at), keyLength);
    at += keyLength;
    uint32_t valueLength = 0;
    if (!TakeLength(message, at, valueLength)) return std::nullopt;
    if (name == key) return Bytes(message.begin() + static_cast<std::ptrdiff_t>(at),
                                  message.begin() + static_cast<std::ptrdiff_t>(at + valueLength));
    at += valueLength;
  }
  return std::nullopt;
}

std::vector<uint16_t> IpLinkMessageDestinations(const Bytes& message) {
  std::vector<uint16_t> numbers;
  const std::optional<Bytes> value = IpLinkMessageValue(message, "I");
  if (!value) return numbers;
  // Reads two bytes per number, lowest first, and ignores an odd byte at the end: 05 00 2C 01 09
  // gives 5 and 300.
  for (size_t i = 0; i + 1 < value->size(); i += 2) {
    numbers.push_back(static_cast<uint16_t>((*value)[i] | ((*value)[i + 1] << 8)));
  }
  return numbers;
}

}  // namespace testing_support
