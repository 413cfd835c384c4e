/*
 * Plays the server side of the link on its own thread. The Script methods queue replies under
 * mutex_; Run reads a request, then records it and takes the front reply in one locked step, and
 * sends that reply with the lock released. A reply has to be queued before its request has been
 * read, as a request that finds the queue empty gets its connection closed.
 */
#include "tests/support/link_server_fake.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "platform/compression.h"
#include "tests/support/loopback_socket.h"

namespace testing_support {

namespace {

// Reads count bytes (less when the peer closes or nothing comes for the fixture's wait).
size_t ReadUpTo(int fd, void* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    // The wait starts anew for each piece received, so it limits the silence between pieces and
    // not the whole read.
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kFixtureWaitMs) <= 0) break;
    const ssize_t n = ::recv(fd, static_cast<char*>(buffer) + done, count - done, 0);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

}  // namespace

LinkServerFake::LinkServerFake() {
  listener_ = BindLoopback(SOCK_STREAM, 0, 5, 0, &port_);
  thread_ = std::thread([this] { Run(); });
}

LinkServerFake::~LinkServerFake() {
  ::shutdown(listener_, SHUT_RDWR);
  // The shutdown makes accept fail, which ends Run. The descriptor is closed after the join
  // because the thread uses it until then.
  thread_.join();
  CloseSocket(listener_);
}

void LinkServerFake::Script(LinkFakeReply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_.push_back(std::move(reply));
}

void LinkServerFake::ScriptAck(uint32_t code) {
  std::string ack(kLinkAckLength, '\0');
  std::memcpy(ack.data(), "ack", 3);
  ScriptRaw(code, ack);
}

void LinkServerFake::ScriptCompressed(uint32_t code, const std::string& bytes) { ScriptRaw(code, Compress(bytes)); }

void LinkServerFake::ScriptRaw(uint32_t code, const std::string& bytes) {
  LinkFakeReply reply;
  reply.code = code;
  reply.payload = bytes;
  Script(std::move(reply));
}

void LinkServerFake::ScriptClose() {
  LinkFakeReply reply;
  reply.closeOnly = true;
  Script(std::move(reply));
}

std::vector<LinkFakeRequest> LinkServerFake::Requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::string LinkServerFake::Compress(const std::string& bytes) {
  // Room for data that grows when compressed: 8,000 bytes get 8,000 + 1,000 + 4,096 = 13,096. The
  // result is then cut to the length the compressor returned.
  std::string out(bytes.size() + bytes.size() / 8 + 4096, '\0');
  const uint32_t n = platform::CompressBuffer(bytes.data(), out.data(), static_cast<uint32_t>(bytes.size()),
                                              static_cast<uint32_t>(out.size()));
  out.resize(n);
  return out;
}

void LinkServerFake::Run() {
  for (;;) {
    int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;  // shut down
    LinkFakeRequest request;
    const bool whole = ReadUpTo(fd, &request.head, sizeof request.head) == sizeof request.head;
    // A head announcing more than this gets no payload read, but it is still recorded and
    // answered.
    if (whole && request.head.length <= 200'000'000u) {
      request.payload.resize(request.head.length);
      // The second resize trims the payload to what arrived, so a client that stops early leaves a
      // shorter string than head.length.
      request.payload.resize(ReadUpTo(fd, request.payload.data(), request.head.length));
    }
    LinkFakeReply reply;
    reply.closeOnly = true;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A connection that ends before a whole head is neither recorded nor uses up a reply.
      if (whole) requests_.push_back(request);
      if (whole && !replies_.empty()) {
        reply = std::move(replies_.front());
        replies_.pop_front();
      }
    }
    if (!reply.closeOnly) {
      // An announced length of 0 or more replaces the real one: announced 100 with a 10-byte
      // payload looks to the client like a reply cut short.
      LinkReplyHeader head{kLinkMagic, reply.code,
                           static_cast<uint32_t>(reply.announced >= 0 ? reply.announced : reply.payload.size())};
      SendAll(fd, &head, sizeof head);
      if (!reply.payload.empty()) SendAll(fd, reply.payload.data(), reply.payload.size());
      ::shutdown(fd, SHUT_WR);
      // Sending is already shut down, so the client sees the end of the reply. Waiting for its
      // close first avoids closing over unread bytes, which can reset a TCP connection and lose
      // the reply.
      char drain[256];
      ReadUpTo(fd, drain, sizeof drain);  // until the client closes
    }
    CloseSocket(fd);
  }
}

uint16_t UnusedLoopbackPort() {
  uint16_t port = 0;
  int fd = BindLoopback(SOCK_STREAM, 0, 1, 0, &port);
  // Once closed, the port refuses connections for as long as nothing else binds it.
  CloseSocket(fd);
  return port;
}

}  // namespace testing_support
