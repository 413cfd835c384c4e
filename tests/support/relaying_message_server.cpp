/*
 * Accepts TCP clients on one thread, cuts their byte streams into frames and passes messages
 * between them by number. Run polls and reads, OnBytes finds the frames, and OnMessage either ties
 * a number to its connection (REG) or sends the message on to the connections holding the listed
 * numbers. The test's calls share the connections, held numbers and counters with that thread
 * under mutex_. A number can be reached only after its REG was handled, so a test should wait for
 * the station before it expects a relay.
 */
#include "tests/support/relaying_message_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "tests/support/message_server_fixture.h"

namespace testing_support {

namespace {

// Shifts make the result independent of the host's byte order and of p's alignment: 2C 01 00 00
// gives 300.
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

using Pairs = std::vector<std::pair<std::string, RelayingMessageServer::Bytes>>;

// The key and value pairs of a message, or nothing when its lengths overrun it.
std::optional<Pairs> ParsePairs(const RelayingMessageServer::Bytes& m) {
  if (m.size() < 4) return std::nullopt;
  const uint32_t count = Le32(m.data());
  size_t p = 4;
  // Reads one length-prefixed element at p and moves p past it. p never passes the end, so the
  // subtractions cannot wrap, and comparing n with what is left avoids a sum that might overflow.
  auto element = [&](RelayingMessageServer::Bytes* out) {
    if (m.size() - p < 4) return false;
    const uint32_t n = Le32(m.data() + p);
    p += 4;
    if (m.size() - p < n) return false;
    out->assign(m.begin() + static_cast<std::ptrdiff_t>(p), m.begin() + static_cast<std::ptrdiff_t>(p + n));
    p += n;
    return true;
  };
  Pairs pairs;
  // The count is not used to reserve memory: one that is too large just fails at the first missing
  // element.
  for (uint32_t i = 0; i < count; ++i) {
    RelayingMessageServer::Bytes key, value;
    if (!element(&key) || !element(&value)) return std::nullopt;
    pairs.emplace_back(std::string(key.begin(), key.end()), std::move(value));
  }
  return pairs;
}

// The first pair with the key wins. The result points into pairs, so it must not outlive them.
const RelayingMessageServer::Bytes* Find(const Pairs& pairs, std::string_view key) {
  for (const auto& [k, v] : pairs) {
    if (k == key) return &v;
  }
  return nullptr;
}

// "~RSP" with result code 0.
RelayingMessageServer::Bytes RegistrationAnswer() {
  return IpLinkMessageBytes({{"~C", TextBytes("~RSP")}, {"E", RelayingMessageServer::Bytes{0}}});
}

}  // namespace

RelayingMessageServer::RelayingMessageServer(const std::string& address, uint16_t port) {
  listenFd_ = ListenAt(address, port, 16, &port_);
  if (listenFd_ < 0) {
    std::perror("relaying message server");
    std::abort();
  }
  thread_ = std::thread([this] { Run(); });
}

RelayingMessageServer::~RelayingMessageServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  // stop_ is already set, so the poll that this ends leads Run to return; the sockets are closed
  // only after the join, as Run polls them without the lock.
  wake_.Wake();
  thread_.join();
  for (Connection& c : connections_) CloseSocket(c.fd);
  CloseSocket(listenFd_);
}

// A station whose answer is held counts as well, since OnMessage sets the number before it decides
// about the answer.
bool RelayingMessageServer::WaitForStation(uint16_t number, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    for (const Connection& c : connections_) {
      if (c.number == number) return true;
    }
    return false;
  });
}

size_t RelayingMessageServer::Relayed(uint16_t number, const std::string& type) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = relayed_.find({number, type});
  return it != relayed_.end() ? it->second : 0;
}

bool RelayingMessageServer::WaitForRelayed(uint16_t number, const std::string& type, size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    const auto it = relayed_.find({number, type});
    return it != relayed_.end() && it->second >= count;
  });
}

size_t RelayingMessageServer::Dropped(const std::string& type) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = dropped_.find(type);
  return it != dropped_.end() ? it->second : 0;
}

void RelayingMessageServer::HoldRegistration(uint16_t number) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Affects only a REG handled from now on; an answer already sent stays sent.
  held_.push_back(number);
}

void RelayingMessageServer::ReleaseRegistration(uint16_t number) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase(held_, number);
  for (Connection& c : connections_) {
    // Only a connection that registered while held is owed an answer, and clearing the flag keeps
    // a second release from sending another.
    if (c.number != number || !c.answerHeld) continue;
    c.answerHeld = false;
    SendFrameLocked(c.fd, RegistrationAnswer());
  }
}

bool RelayingMessageServer::SendTo(uint16_t number, const Bytes& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Connection& c : connections_) {
    // Only the first connection with the number gets it, whereas relaying tries each one that
    // holds the number.
    if (c.number == number) return SendFrameLocked(c.fd, message);
  }
  return false;
}

// Callers hold mutex_, which keeps frames from the test's thread and from Run from mixing on one
// socket.
bool RelayingMessageServer::SendFrameLocked(int fd, const Bytes& payload) {
  const Bytes frame = FrameBytes(payload);
  return fd >= 0 && SendAll(fd, frame.data(), frame.size());
}

void RelayingMessageServer::OnMessage(Connection& c, const Bytes& message) {
  const std::optional<Pairs> pairs = ParsePairs(message);
  if (!pairs) return;
  const Bytes* typeValue = Find(*pairs, "~C");
  if (typeValue == nullptr) return;
  const std::string type(typeValue->begin(), typeValue->end());
  if (type == "REG") {
    const Bytes* id = Find(*pairs, "ID");
    if (id == nullptr || id->size() < 2) return;
    // Low byte first: 2C 01 registers number 300. A later REG on the same connection replaces the
    // number.
    c.number = static_cast<uint16_t>((*id)[0] | ((*id)[1] << 8));
    c.answerHeld = std::find(held_.begin(), held_.end(), c.number) != held_.end();
    if (!c.answerHeld) SendFrameLocked(c.fd, RegistrationAnswer());
    return;
  }
  const Bytes* to = Find(*pairs, "I");
  if (to == nullptr) return;
  // Two bytes per number; an odd last byte is ignored. The sender gets its own message back if its
  // number is listed.
  for (size_t i = 0; i + 1 < to->size(); i += 2) {
    const auto number = static_cast<uint16_t>((*to)[i] | ((*to)[i + 1] << 8));
    bool delivered = false;
    for (Connection& other : connections_) {
      if (other.number != number) continue;
      // The send stands left of the || so that it still runs after an earlier connection has
      // succeeded.
      delivered = SendFrameLocked(other.fd, message) || delivered;
    }
    // Counted once per listed number, however many connections share it: a message to 5 and 7 with
    // only 5 connected adds one to relayed_ for 5 and one to dropped_ for its type.
    if (delivered) {
      ++relayed_[{number, type}];
    } else {
      ++dropped_[type];
    }
  }
}

void RelayingMessageServer::OnBytes(Connection& c, const uint8_t* data, size_t length) {
  c.unparsed.insert(c.unparsed.end(), data, data + length);
  size_t p = 0;
  while (c.unparsed.size() - p >= 6) {
    const uint8_t* h = c.unparsed.data() + p;
    if (h[0] != 0x7E || h[5] != 0x7E) {
      ++p;  // not a header: the server skips it
      continue;
    }
    const uint32_t n = Le32(h + 1);
    // The payload is not complete yet, so the header stays for the next call. For 7E 01 00 00 00
    // 7E, n is 1 with 0 bytes left; once 01 follows, p moves on by 7 and 02 is sent.
    if (c.unparsed.size() - p - 6 < n) break;
    const Bytes payload(h + 6, h + 6 + n);
    p += 6 + n;
    if (payload.size() == 1) {
      // Control codes: a keep-alive is answered, the others need nothing.
      if (payload[0] == 0x01) SendFrameLocked(c.fd, Bytes{0x02});
    } else if (!(payload.size() == 2 && payload[0] == 0x04)) {  // type of service
      OnMessage(c, payload);
    }
  }
  c.unparsed.erase(c.unparsed.begin(), c.unparsed.begin() + static_cast<std::ptrdiff_t>(p));
}

void RelayingMessageServer::Run() {
  std::vector<uint8_t> buffer(65536);
  for (;;) {
    std::vector<pollfd> fds;
    {
      // The lock covers building the list but not the poll, so the test's calls are not held up
      // while the sockets are quiet.
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
      fds.push_back(pollfd{wake_.readFd(), POLLIN, 0});
      fds.push_back(pollfd{listenFd_, POLLIN, 0});
      for (const Connection& c : connections_) fds.push_back(pollfd{c.fd, POLLIN, 0});
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents != 0) wake_.Drain();
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) return;
    // Connections are only added below, after the reads, so fds[2 + i] is
    // still connection i.
    for (size_t i = 0; i + 2 < fds.size(); ++i) {
      if (fds[i + 2].revents == 0) continue;
      Connection& c = connections_[i];
      // mutex_ is held here, so the read must not block.
      const ssize_t n = ::recv(c.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n > 0) {
        OnBytes(c, buffer.data(), static_cast<size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        CloseSocket(c.fd);
        c.number = 0;
      }
    }
    // Erasing inside the loop would shift the indexes that fds relies on.
    std::erase_if(connections_, [](const Connection& c) { return c.fd < 0; });
    if ((fds[1].revents & POLLIN) != 0) {
      const int accepted = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (accepted >= 0) connections_.push_back(Connection{accepted, 0, false, {}});
    }
    // Signalled in each round, changed or not; the waiters check their own conditions.
    changed_.notify_all();
  }
}

}  // namespace testing_support
