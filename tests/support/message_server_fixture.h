// The message server's side of the IP client link, for the client libraries'
// tests and benchmark: listens on 127.0.0.1 (TCP, or UDP) at a port the system
// chooses (or at a given address and port), cuts what the client sends into frames, and sends frames or raw
// bytes when the test says so. Waits are real-time with a generous limit;
// nothing sleeps.
#pragma once

#include <netinet/in.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <thread>
#include <vector>

#include "tests/support/loopback_socket.h"

namespace testing_support {

using Bytes = std::vector<uint8_t>;

// A frame on the client link: 7E, length (32-bit little-endian), 7E, payload.
Bytes FrameBytes(const Bytes& payload);

// A loopback address of this process's own (127.x.y.z from the process id),
// for servers on fixed ports that run in parallel test processes.
std::string ProcessLoopbackAddress();

// An IpLinkMessage of these key and value pairs, in order: a u32 pair count,
// then each key and value as a u32 length and its bytes.
Bytes IpLinkMessageBytes(const std::vector<std::pair<std::string, Bytes>>& pairs);
Bytes TextBytes(std::string_view text);

// The plain payload of a frame the older client library scrambled with its
// default key (empty when the frame is too short to be scrambled).
Bytes UnscrambledPayload(const Bytes& payload);

class MessageServerFixture {
 public:
  enum class Transport { kTcp, kUdp };
  struct Options {
    Transport transport = Transport::kTcp;
    // Answer each keep-alive frame (payload 01) with a keep-alive answer (02).
    bool answerKeepAlives = false;
    // SO_RCVBUF of the accepted connections (0: the system's default).
    int receiveBuffer = 0;
    // Keep every payload (Frames); false: only count them (long runs).
    bool keepPayloads = true;
    // The address and port to listen on (TCP) or bind (UDP): a loopback
    // address of the test's own, so that a fixed port is free; empty:
    // 127.0.0.1 at a port the system chooses.
    std::string bindAddress;
    uint16_t bindPort = 0;
  };

  MessageServerFixture();
  explicit MessageServerFixture(Options options);
  ~MessageServerFixture();
  MessageServerFixture(const MessageServerFixture&) = delete;
  MessageServerFixture& operator=(const MessageServerFixture&) = delete;

  uint16_t port() const { return port_; }

  // Accepted connections (TCP) or distinct senders seen (UDP).
  bool WaitForConnections(int count, int timeoutMs = kFixtureWaitMs);
  // The client closed or reset the current connection (TCP).
  bool WaitForDisconnect(int timeoutMs = kFixtureWaitMs);
  bool WaitForBytes(size_t count, int timeoutMs = kFixtureWaitMs);
  // Frames whose payload matches (every frame when match is empty).
  bool WaitForFrames(size_t count, const std::function<bool(const Bytes&)>& match = {},
                     int timeoutMs = kFixtureWaitMs);

  // Frames received so far, kept or not. ReceivedBytes and Frames hold only
  // what was kept.
  size_t FrameCount();
  Bytes ReceivedBytes();
  std::vector<Bytes> Frames();
  size_t CountFrames(const std::function<bool(const Bytes&)>& match);
  // The client's address: the peer of the connection, or the datagrams' sender.
  sockaddr_in ClientAddress();

  // Stops or resumes reading the current TCP connection (the client's sends
  // then back up once the system's buffers are full).
  void SetReading(bool reading);
  void SetAnswerKeepAlives(bool answer);

  bool SendFrame(const Bytes& payload);
  bool SendRaw(const Bytes& bytes);
  // Ends the current connection: an orderly close, or a reset. UDP: closes
  // the server's socket, so that the client's next datagram is refused.
  void DropConnection(bool reset = false);

 private:
  void Run();
  void OnBytes(const uint8_t* data, size_t length);  // under mutex_
  bool SendLocked(const uint8_t* data, size_t length);
  template <class Pred>
  bool WaitLocked(int timeoutMs, Pred pred);

  Options options_;
  int listenFd_ = -1;  // TCP listener, or the UDP socket
  WakePipe wake_;
  uint16_t port_ = 0;
  std::thread thread_;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  bool reading_ = true;
  int clientFd_ = -1;
  bool clientGone_ = false;
  int connections_ = 0;
  sockaddr_in client_{};
  Bytes received_;
  Bytes unparsed_;
  std::vector<Bytes> frames_;
  size_t frameCount_ = 0;
};

// A TCP listener whose queue of pending connections is full, so that a
// further connect to it neither completes nor fails: the kernel drops its
// handshake and keeps retrying.
class StalledListener {
 public:
  StalledListener();
  ~StalledListener();
  StalledListener(const StalledListener&) = delete;
  StalledListener& operator=(const StalledListener&) = delete;
  uint16_t port() const { return port_; }

 private:
  int listenFd_ = -1;
  std::vector<int> fillers_;
  uint16_t port_ = 0;
};

// Reading the IpLinkMessages a server received, independently of the
// station's own reader: the value of the first pair whose key is key (whole
// keys only), or nullopt when it is absent or the message is cut short.
std::optional<Bytes> IpLinkMessageValue(const Bytes& message, std::string_view key);
// The u16 numbers of the message's "I" pair (empty without one).
std::vector<uint16_t> IpLinkMessageDestinations(const Bytes& message);

}  // namespace testing_support
