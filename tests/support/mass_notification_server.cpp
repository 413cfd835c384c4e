/*
 * Plays the server side of an XML request and reply exchange on one background thread. Run polls
 * the wake pipe, the listener and the current client, and hands received bytes to OnBytes, which
 * cuts out whole requests, records them and sends the scripted replies. Test threads script
 * answers, send bytes and wait for progress through the public methods. The state both sides touch
 * is guarded by mutex_, and Run signals changed_ after each round so that waiting tests look
 * again. Answers must be scripted before the request arrives, since a request is answered once, on
 * arrival.
 */
#include "tests/support/mass_notification_server.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "tests/support/message_server_fixture.h"

namespace testing_support {

std::string PlexnoteReply(std::string_view rid, std::string_view fields) {
  return "<XML><DATA><SCMD><RSP><RID>" + std::string(rid) + "</RID>" + std::string(fields) +
         "</RSP></SCMD></DATA></XML>";
}

std::optional<std::string> RequestElement(std::string_view request, std::string_view name) {
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  const size_t at = request.find(open);
  if (at == std::string_view::npos) return std::nullopt;
  // Searching from behind the opening tag skips a closing tag that stands earlier. For a RID
  // element holding 7, the text starts at offset 5 and the closing tag at 6, so one character is
  // returned.
  const size_t end = request.find(close, at + open.size());
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(request.substr(at + open.size(), end - at - open.size()));
}

MassNotificationServer::MassNotificationServer() : address_(ProcessLoopbackAddress()) {
  uint16_t port = 0;
  listenFd_ = ListenAt(address_, kPort, 8, &port);
  if (listenFd_ < 0) {
    std::perror("mass-notification server");
    std::abort();
  }
  // Started last, when the listener is open and all members are constructed, since Run uses them
  // at once.
  thread_ = std::thread([this] { Run(); });
}

MassNotificationServer::~MassNotificationServer() {
  {
    // The lock is given up before the join, because Run needs it to see stop_. The descriptors are
    // closed after the join, when the thread can no longer use them.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.Wake();
  thread_.join();
  CloseSocket(clientFd_);
  CloseSocket(listenFd_);
}

// The search begins at the SCMD element, so a RID in front of it does not count. RID wins over
// CMD; a request with neither, or without SCMD, has the empty key.
std::string MassNotificationServer::KeyOf(const std::string& request) {
  const size_t scmd = request.find("<SCMD>");
  const std::string_view body = scmd == std::string::npos ? std::string_view() : std::string_view(request).substr(scmd);
  if (auto rid = RequestElement(body, "RID")) return *rid;
  return RequestElement(body, "CMD").value_or(std::string());
}

void MassNotificationServer::Answer(const std::string& rid, std::vector<std::string> replies) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_[rid] = std::move(replies);
}

void MassNotificationServer::ClearAnswers() {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_.clear();
}

bool MassNotificationServer::WaitForConnections(int count, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return connections_ >= count; });
}

bool MassNotificationServer::WaitForDisconnect(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return clientGone_; });
}

bool MassNotificationServer::WaitForRequests(size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return requests_.size() >= count; });
}

std::optional<std::string> MassNotificationServer::WaitForRequest(const std::string& rid, size_t skip, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  std::optional<std::string> found;
  changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    size_t seen = 0;
    for (const std::string& r : requests_) {
      // The counter moves only on a matching key. With skip 1 the first match compares 0 with 1
      // and is passed over, and the second compares 1 with 1 and is taken. Each wake-up scans
      // again from the first request.
      if (KeyOf(r) == rid && seen++ == skip) {
        found = r;
        return true;
      }
    }
    return false;
  });
  return found;
}

std::vector<std::string> MassNotificationServer::Requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

size_t MassNotificationServer::CountRequests(const std::string& rid) {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const std::string& r : requests_) n += KeyOf(r) == rid ? 1 : 0;
  return n;
}

std::string MassNotificationServer::ReceivedBytes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

std::string MassNotificationServer::ClientAddress() {
  std::lock_guard<std::mutex> lock(mutex_);
  return clientAddress_;
}

bool MassNotificationServer::SendRaw(std::string_view bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The lock is held through the send, so the thread cannot replace or close the descriptor
  // midway.
  return clientFd_ >= 0 && SendAll(clientFd_, bytes.data(), bytes.size());
}

void MassNotificationServer::DropConnection() {
  std::lock_guard<std::mutex> lock(mutex_);
  CloseSocket(clientFd_);
  // Run may be blocked in poll with the closed descriptor in its set; waking it makes it build a
  // new set.
  wake_.Wake();
}

void MassNotificationServer::OnBytes(const char* data, size_t length) {
  // received_ keeps the whole stream across connections, while unparsed_ holds just what has not
  // yet been cut into requests.
  received_.append(data, length);
  unparsed_.append(data, length);
  for (;;) {
    const size_t open = unparsed_.find("<XML>");
    if (open == std::string::npos) break;
    const size_t close = unparsed_.find("</XML>", open);
    if (close == std::string::npos) break;
    // The 6 is the length of the closing tag. If two stray bytes precede a 12-byte document, open
    // is 2 and close is 8, so 12 bytes are copied and 14 erased, the stray ones included.
    std::string request = unparsed_.substr(open, close + 6 - open);
    unparsed_.erase(0, close + 6);
    // The key is taken before the request is moved into the record, which leaves the string
    // without its text.
    const auto answer = answers_.find(KeyOf(request));
    requests_.push_back(std::move(request));
    if (answer != answers_.end() && clientFd_ >= 0) {
      for (const std::string& reply : answer->second) SendAll(clientFd_, reply.data(), reply.size());
    }
  }
}

void MassNotificationServer::Run() {
  std::vector<char> buffer(65536);
  for (;;) {
    int client = -1;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
      // A client that has hung up is left out, because its socket stays readable and poll would
      // return at once, over and over.
      if (clientFd_ >= 0 && !clientGone_) client = clientFd_;
    }
    pollfd fds[3] = {{wake_.readFd(), POLLIN, 0}, {listenFd_, POLLIN, 0}, {client, POLLIN, 0}};
    const nfds_t count = client >= 0 ? 3 : 2;
    if (::poll(fds, count, -1) < 0) continue;
    if (fds[0].revents != 0) wake_.Drain();
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) return;
    if ((fds[1].revents & POLLIN) != 0) {
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      const int accepted = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&from), &fromLength, SOCK_CLOEXEC);
      if (accepted >= 0) {
        if (clientFd_ >= 0) clientGone_ = true;
        CloseSocket(clientFd_);
        clientFd_ = accepted;
        clientGone_ = false;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        clientAddress_ = text;
        // The unfinished rest of the previous connection must not be joined to the first bytes of
        // the new one.
        unparsed_.clear();
        ++connections_;
      }
    }
    // The client may have been dropped after the poll or replaced by the accept above; the result
    // of the poll then belongs to a closed descriptor.
    if (client >= 0 && client == clientFd_ && count == 3 && fds[2].revents != 0) {
      // Not waiting matters when a drop and an accept reuse the same descriptor number: the poll
      // result is then stale, and a blocking read would hang while holding the lock.
      const ssize_t n = ::recv(clientFd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n > 0) {
        OnBytes(buffer.data(), static_cast<size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        clientGone_ = true;
      }
    }
    changed_.notify_all();
  }
}

}  // namespace testing_support
