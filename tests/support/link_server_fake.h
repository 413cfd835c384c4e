// A scripted server station on loopback for tests of the control-station
// link's client side: a thread accepts one connection at a time, reads the
// request head and its announced payload, records them and answers with the
// next scripted reply (or closes without a reply when none is left).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "station/network/link_protocol.h"

namespace testing_support {

struct LinkFakeRequest {
  LinkRequestHeader head{};
  std::string payload;  // the bytes the head announced (fewer when the client stopped)
};

struct LinkFakeReply {
  bool closeOnly = false;  // close the connection without a reply head
  uint32_t code = 0;
  std::string payload;
  int64_t announced = -1;  // the head's length; -1: payload.size()
};

class LinkServerFake {
 public:
  LinkServerFake();
  ~LinkServerFake();
  LinkServerFake(const LinkServerFake&) = delete;
  LinkServerFake& operator=(const LinkServerFake&) = delete;

  uint16_t Port() const { return port_; }

  // Appends a reply; requests take them in order.
  void Script(LinkFakeReply reply);
  // Shorthands: the "ack" payload (512 bytes), a compressed payload, raw bytes.
  void ScriptAck(uint32_t code);
  void ScriptCompressed(uint32_t code, const std::string& bytes);
  void ScriptRaw(uint32_t code, const std::string& bytes);
  void ScriptClose();

  // The requests served so far.
  std::vector<LinkFakeRequest> Requests();

  // The compressed form of bytes, as a server would send it.
  static std::string Compress(const std::string& bytes);

 private:
  void Run();

  int listener_ = -1;
  uint16_t port_ = 0;
  std::mutex mutex_;
  std::deque<LinkFakeReply> replies_;
  std::vector<LinkFakeRequest> requests_;
  std::thread thread_;
};

// A loopback port with nobody listening (bound once, then released).
uint16_t UnusedLoopbackPort();

}  // namespace testing_support
