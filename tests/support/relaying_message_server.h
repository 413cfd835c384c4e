// A message server for several stations at once, over TCP: it accepts any
// number of connections, learns each station's number from its registration
// ("~C" "REG", the u16 of "ID"), answers it with "~RSP" and the keep-alives
// with their answer, and relays every other message whole to each registered
// station whose number its "I" list names (the sender too, when it names
// itself). Messages to numbers nobody registered are dropped, as a server
// drops them. Waits are real-time with a
// limit; nothing sleeps.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/loopback_socket.h"

namespace testing_support {

class RelayingMessageServer {
 public:
  using Bytes = std::vector<uint8_t>;
  // Listens on address:port (a loopback address of the test's own when the
  // port is fixed, see ProcessLoopbackAddress); port 0: one the system chooses.
  RelayingMessageServer(const std::string& address, uint16_t port);
  ~RelayingMessageServer();
  RelayingMessageServer(const RelayingMessageServer&) = delete;
  RelayingMessageServer& operator=(const RelayingMessageServer&) = delete;

  uint16_t port() const { return port_; }

  // A connection has registered with that station number.
  bool WaitForStation(uint16_t number, int timeoutMs = kFixtureWaitMs);
  // Messages of that "~C" type relayed to the station so far.
  size_t Relayed(uint16_t number, const std::string& type);
  bool WaitForRelayed(uint16_t number, const std::string& type, size_t count, int timeoutMs = kFixtureWaitMs);
  // Messages of that type that named a number nobody had registered.
  size_t Dropped(const std::string& type);

  // The registration of that station is not answered until released, so
  // that a station started with others goes online only after them.
  void HoldRegistration(uint16_t number);
  void ReleaseRegistration(uint16_t number);

  // Sends a message (IpLinkMessageBytes) to the registered station as the
  // server would; false when it is not connected.
  bool SendTo(uint16_t number, const Bytes& message);

 private:
  struct Connection {
    int fd = -1;
    uint16_t number = 0;  // 0 until registered
    bool answerHeld = false;
    Bytes unparsed;
  };
  void Run();
  void OnBytes(Connection& c, const uint8_t* data, size_t length);  // under mutex_
  void OnMessage(Connection& c, const Bytes& message);               // under mutex_
  bool SendFrameLocked(int fd, const Bytes& payload);

  int listenFd_ = -1;
  uint16_t port_ = 0;
  WakePipe wake_;
  std::thread thread_;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  std::vector<Connection> connections_;
  std::map<std::pair<uint16_t, std::string>, size_t> relayed_;
  std::map<std::string, size_t> dropped_;
  std::vector<uint16_t> held_;
};

}  // namespace testing_support
